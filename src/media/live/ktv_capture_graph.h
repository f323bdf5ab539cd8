#pragma once
// CGraph: one capture graph of named filters (ktv_capture_filters.h). The live capture builds one per
// device: the device found by its position among the devices of the capture layer, a sample grabber
// and a null renderer, connected in that order; the media control runs, pauses and stops it.
//
// The graph keeps its filters and their input and output pins in maps keyed by the filter's name.
// Every failure is an Exception with the text of the failing step and a result code; the operations
// that name a context rethrow it with "In <operation>()" in front. Filters from a shared library,
// file source and sink filters and the running-object table do not exist on this system: those
// operations throw "not supported".
//
// Threads: a graph is made, used and destroyed on one thread (the GUI thread); the capture threads
// of its source filters never call into it.

#include "media/live/ktv_capture_filters.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

class wxWindow;

// Result codes of the graph, 32-bit with the top bit set for failures (the HRESULT layout).
constexpr int32_t KTV_E_UNEXPECTED = static_cast<int32_t>(0x8000FFFFu);
constexpr int32_t KTV_E_NOTIMPL = static_cast<int32_t>(0x80004001u);
constexpr int32_t KTV_E_FAIL = static_cast<int32_t>(0x80004005u);
// An operating-system error number as a result code (its text is the system's text for it).
int32_t graph_code_from_errno(int error);
// An FFmpeg error as a result code: its errno when it carries one, else KTV_E_FAIL.
int32_t graph_code_from_averror(int error);

// The filters CGraph can make by class.
enum class t_filter_class { sample_grabber, null_renderer };

// Running, pausing and stopping the graph (IMediaControl).
class ktv_media_control {
 public:
  explicit ktv_media_control(class CGraph& graph) : graph_(graph) {}
  void Run();
  void Pause();
  void Stop();
  // Stops once the graph is cued; a live graph is always cued.
  void StopWhenReady() { Stop(); }
  // The state the graph is in; state changes are complete when they return, so the wait is never used.
  t_filter_state GetState(int timeout_ms) const;

 private:
  class CGraph& graph_;
};

class CGraph {
 public:
  class Exception : public std::exception {
   public:
    // The message from a printf-style format (at most 1023 characters); a non-zero code appends
    // "\nError code : <code in hex>\n" and the system's text for it. A code of 0 is kept as
    // KTV_E_UNEXPECTED without the suffix.
    Exception(int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    const char* what() const noexcept override { return message.c_str(); }
    // Throws a copy whose message starts with "In <operation>()\n".
    [[noreturn]] static void rethrow_in(const Exception& e, const std::string& operation);

    std::string message;
    int32_t code = KTV_E_UNEXPECTED;
  };

  CGraph();
  // Stops the graph and removes the filters one by one.
  ~CGraph();
  CGraph(const CGraph&) = delete;
  CGraph& operator=(const CGraph&) = delete;

  std::shared_ptr<ktv_graph_filter> AddFilter(t_filter_class filter_class, const std::string& name);
  void AddFilter(std::shared_ptr<ktv_graph_filter> filter, const std::string& name);
  std::shared_ptr<ktv_graph_filter> AddFilterFromDLL(t_filter_class filter_class, const std::string& name,
                                                     const std::string& library_path);
  std::shared_ptr<ktv_graph_filter> AddSourceFilter(const std::string& file, const std::string& name);
  std::shared_ptr<ktv_graph_filter> AddSinkFilter(t_filter_class filter_class, const std::string& file,
                                                  const std::string& name);
  // The device at position among the capture layer's devices, added under name (replacing a filter
  // of that name); null when there is no device at position.
  std::shared_ptr<ktv_capture_source_filter> AddCaptureDevice(size_t position, const std::string& name);
  // The friendly names of the capture layer's devices, in the order AddCaptureDevice counts.
  static void GetDeviceNames(std::vector<std::string>& names);

  void RemoveFilter(const std::string& name);
  // Connects an output pin to an input pin (with a media type, or the one the two filters agree on);
  // answers 0.
  int32_t Connect(const std::string& output_name, const std::string& input_name, const t_capture_mode* media_type,
                  int output_index, int input_index);
  std::shared_ptr<ktv_graph_filter> GetFilter(const std::string& name) const;
  ktv_media_control* GetMediaControl() { return &media_control_; }
  ktv_graph_pin* ConnectedTo(const std::string& name, int index, int direction);
  ktv_graph_pin* GetPin(const std::string& name, int index, int direction);
  ktv_graph_pin* Disconnect(const std::string& name, int index, int direction);
  void RefreshPins(const std::string& name);
  int GetPinCount(const std::string& name, int direction);
  // The filter's settings dialog, modal over parent; a filter without one shows a notice.
  void ShowPropertyPage(const std::string& name, wxWindow* parent);
  static int32_t AddToRot(const CGraph& graph, uint32_t& cookie);
  static int32_t RemoveFromRot(uint32_t cookie);

  t_filter_state state() const { return state_.load(); }

 private:
  friend class ktv_media_control;
  void CheckFilter(const std::string& name) const;
  ktv_graph_pin* GetPinAt(const std::string& name, int index, int direction);
  void set_state(t_filter_state state);

  std::atomic<t_filter_state> state_{t_filter_state::stopped};
  ktv_media_control media_control_{*this};
  std::map<std::string, std::shared_ptr<ktv_graph_filter>> filters_;
  std::map<std::string, std::vector<ktv_graph_pin*>> input_pins_, output_pins_;
};
