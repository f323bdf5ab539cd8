#pragma once
// The filters of a capture graph (CGraph, ktv_capture_graph.h) and their pins:
// - the capture source: one device of the capture layer, with one output pin that offers the
//   device's subtypes and carries its stream configuration (size and rate to ask for). Connecting
//   it opens the device; from the first pause or run to its destruction its capture thread reads
//   the device, and while the graph runs it hands every sample downstream. Samples in the subtype
//   the downstream pin asked for pass as they are; others (MJPEG, or raw pictures of another
//   format) are decoded and converted to BGRA on the capture thread. Stopping the graph ends the
//   thread (the device stays open); a device that vanishes ends it for good.
// - the sample grabber: hands every sample it receives to its callback (ISampleGrabberCB) and
//   passes it on.
// - the null renderer: ends the stream.
//
// Threads: filters are made, connected and destroyed on one thread (the graph's), connections change
// only while the graph is stopped (no capture thread runs); the capture thread calls only the
// downstream deliver chain and the callback, and reads the graph state, an atomic.

#include "media/live/ktv_capture_layer.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class wxWindow;

constexpr int PINDIR_INPUT = 0;
constexpr int PINDIR_OUTPUT = 1;

// The callback of a sample grabber: every sample, on the capture thread.
class ISampleGrabberCB {
 public:
  virtual ~ISampleGrabberCB() = default;
  // sample_time in seconds since the stream started; data holds size bytes of one picture in the
  // grabber's connected media type. The result is ignored.
  virtual int SampleCB(double sample_time, const uint8_t* data, size_t size) = 0;
};

enum class t_filter_state { stopped, paused, running };

class ktv_graph_filter;

class ktv_graph_pin {
 public:
  ktv_graph_pin(ktv_graph_filter& owner, int direction) : owner_(owner), direction_(direction) {}
  ktv_graph_filter& filter() const { return owner_; }
  int direction() const { return direction_; }
  ktv_graph_pin* connected_to() const { return peer_; }
  // The media type of the connection (subtype none while unconnected).
  const t_capture_mode& connection_media_type() const { return connection_; }
  // The media types the pin offers, in its order (device pins: the device's subtypes).
  std::vector<t_capture_mode> media_types() const;

 private:
  friend class ktv_graph_filter;
  ktv_graph_filter& owner_;
  int direction_;
  ktv_graph_pin* peer_ = nullptr;
  t_capture_mode connection_;
};

class ktv_graph_filter {
 public:
  virtual ~ktv_graph_filter() = default;
  ktv_graph_filter(const ktv_graph_filter&) = delete;
  ktv_graph_filter& operator=(const ktv_graph_filter&) = delete;

  const std::vector<std::unique_ptr<ktv_graph_pin>>& pins() const { return pins_; }
  // Connects this filter's output pin to input with the downstream filter's wanted type (or the
  // given one): answers the agreed type, or false with the reason.
  virtual bool connect_output(ktv_graph_pin& output, ktv_graph_pin& input, const t_capture_mode* media_type,
                              std::string& reason);
  // Drops the connection of a pin of this filter (both ends).
  void disconnect(ktv_graph_pin& pin);
  // The subtype the filter wants on its input; none takes any.
  virtual t_video_subtype wanted_subtype() const { return t_video_subtype::none; }
  virtual void set_state(t_filter_state) {}
  // A sample from upstream (capture thread).
  virtual void deliver(double, const uint8_t*, size_t) {}
  virtual std::vector<t_capture_mode> offered_media_types() const { return {}; }
  // The filter's settings dialog; false when the filter has none.
  virtual bool show_property_page(wxWindow*) { return false; }
  // Why the last connection of a device failed, as an FFmpeg error (0: not the device).
  int device_error() const { return device_error_; }

 protected:
  ktv_graph_filter() = default;
  ktv_graph_pin& add_pin(int direction);
  static void link(ktv_graph_pin& output, ktv_graph_pin& input, const t_capture_mode& type);
  // The downstream filter of output pin 0, if connected.
  ktv_graph_filter* downstream() const;
  int device_error_ = 0;

 private:
  std::vector<std::unique_ptr<ktv_graph_pin>> pins_;
};

// The capture source of one device.
class ktv_capture_source_filter : public ktv_graph_filter {
 public:
  ktv_capture_source_filter(const t_capture_device& device, const std::atomic<t_filter_state>& graph_state);
  // Ends the capture thread (it ends within one read) and closes the device.
  ~ktv_capture_source_filter() override;

  const t_capture_device& device() const { return device_; }
  // The stream configuration of the output pin (IAMStreamConfig): the device's current format, and
  // the format to ask for when the pin is connected.
  bool GetFormat(t_capture_mode& mode);
  void SetFormat(const t_capture_mode& mode) { requested_ = mode; }

  bool connect_output(ktv_graph_pin& output, ktv_graph_pin& input, const t_capture_mode* media_type,
                      std::string& reason) override;
  void set_state(t_filter_state state) override;
  std::vector<t_capture_mode> offered_media_types() const override;
  bool show_property_page(wxWindow* parent) override;

  // Samples read since the thread started and samples handed downstream (tests and the log).
  uint64_t read_count() const { return read_count_.load(); }
  uint64_t delivered_count() const { return delivered_count_.load(); }
  bool has_ended() const { return ended_.load(); }

 private:
  class converter;
  void run();
  void handle_sample(const struct AVPacket& packet);
  void stop_thread();

  t_capture_device device_;
  const std::atomic<t_filter_state>& graph_state_;
  t_capture_mode requested_;
  t_capture_mode delivered_;  // the connection's type
  std::unique_ptr<ktv_capture_input> input_;
  std::unique_ptr<converter> converter_;  // null: samples pass as they are
  int64_t frame_units_ = 0;               // time per frame of the input, 100 ns
  std::thread thread_;
  std::mutex wait_mutex_;  // guards quit_ for the waits of the capture thread
  std::condition_variable wake_;
  bool quit_ = false;
  std::atomic<uint64_t> read_count_{0}, delivered_count_{0};
  std::atomic<bool> ended_{false};
};

class ktv_sample_grabber : public ktv_graph_filter {
 public:
  ktv_sample_grabber();
  // ISampleGrabber: the callback (which 0: SampleCB) and the media type asked of upstream.
  void SetCallback(ISampleGrabberCB* callback, int which);
  void SetMediaType(const t_capture_mode& type) { wanted_ = type.subtype; }
  t_video_subtype wanted_subtype() const override { return wanted_; }
  bool connect_output(ktv_graph_pin& output, ktv_graph_pin& input, const t_capture_mode* media_type,
                      std::string& reason) override;
  void deliver(double time, const uint8_t* data, size_t size) override;

 private:
  std::atomic<ISampleGrabberCB*> callback_{nullptr};
  t_video_subtype wanted_ = t_video_subtype::none;
};

class ktv_null_renderer : public ktv_graph_filter {
 public:
  ktv_null_renderer();
};
