#pragma once
// Live video as media: ktv_livecapture is the media kind of every live source, named by a text.
// "NDI:" names are NDI sources, "Spout:" names Spout senders (neither is received on this system
// yet: they fail to open); any other name is a capture device's friendly name (its card name),
// optionally followed by "|" and an occurrence number when several devices share one name.
//
// A capture device opens through a capture graph (CGraph): the device at its position among the
// devices of that name, a sample grabber whose callback (SampleCB, on the capture thread) copies
// each sample into the ring stream texture, and a null renderer. Samples are RGB32 (BGRX bytes),
// or NV12 or YUY2 when "/media/live" "allow_yuv" is on and the device offers them; other formats
// (MJPEG) are decoded to BGRA on the capture thread. The shader the media names turns the bytes
// into an upright picture. After opening the graph is paused: samples reach the texture only while
// a user runs it (set_running above 0, or a speed above 0.5); pausing keeps the last picture.
//
// Each device's settings live in "/media/live/" + the configuration key of its registry-safe name:
// "friendly_name", "size_w", "size_h", "fps" and "opening_state".
//
// Threads: everything on the GUI thread except SampleCB on the capture thread, the single producer
// of the stream texture and the only writer of the sample counter. The destructor stops the graph
// (ending the capture thread) before the stream texture goes.

#include "core/ktv_instancecounted.h"
#include "media/ktv_pooledmedia.h"
#include "media/live/ktv_capture_filters.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CGraph;
class ktv_ringstreamtexture;

class ktv_livecapture : public ktv_pooledmedia,
                        public ktv_instancecounted<ktv_livecapture>,
                        public ISampleGrabberCB {
 public:
  ktv_livecapture();
  ~ktv_livecapture() override;

  t_media_type get_type() const override { return MEDIA_TYPE_LIVE; }
  // Opens the named source; the media's file name is the registry-safe form of the name.
  bool openVerifyInit(const std::string& name) override;
  void prepare_frame(uint32_t) override {}
  // The newest sample (slot 0) or an earlier one still in the ring (a negative slot).
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) override;
  // Runs the graph while value is above 0, else stops it.
  void set_running(int value) override;
  void get_speed_range(float& minimum, float& maximum) override;
  // Speed above 0.5 runs (1.0), else pauses (0.0).
  void limit_speed(user_ptr user, double& speed) override;
  bool supports_play_mode(const std::string& play_mode) override;
  bool has_audio() override { return false; }
  bool is_flag_36() override { return true; }
  std::string get_shader_name() override;
  // Mode 2: the device's settings dialog.
  void edit(double x, double y, int mode) override;

  // ISampleGrabberCB, on the capture thread.
  int SampleCB(double sample_time, const uint8_t* data, size_t size) override;

  // The program's own virtual camera, shown from the output render ("/media/virtual/" "pure_internal").
  bool is_own_virtual_camera() const;
  // The device's settings dialog over the main window.
  void show_device_properties();

  const std::string& config_section() const { return section_; }
  int get_running_request() const { return running_request_; }
  uint32_t sample_count() const { return sample_counter_.load(); }
  CGraph* graph() { return graph_.get(); }

  static void on_first_instance() {}
  static void on_last_instance() {}

 private:
  bool open_capture_device(size_t occurrence);

  std::string section_;
  std::unique_ptr<CGraph> graph_;
  std::atomic<uint32_t> sample_counter_{0};
  t_video_subtype yuv_subtype_ = t_video_subtype::none;  // NV12 or YUY2 when negotiated
  bool top_down_ = false;
  std::string device_name_;
  int running_request_ = 0;
  std::shared_ptr<ktv_ringstreamtexture> stream_texture_;
};

struct t_skin_image;
// The NDI placeholder pictures of the skin ("media" / "ndi" / ...): variant 0 stands in for an NDI
// source before its first picture, variant 1 is what a dummy media of an NDI name shows; any other
// variant gives an empty record. The skin opens each picture once and keeps it for the run.
t_skin_image livecapture_ndi_placeholder_image(int variant);

// Every character outside A-Z, a-z, 0-9 becomes "_" (see make_registry_safe_name); the name the
// program's own virtual camera device has.
constexpr const char* kOwnVirtualCameraName = "Lumeranta_01";

// The output render's camera texture, which the own virtual camera shows while "pure_internal" is
// on; 0 (black) until the render shares its output.
void livecapture_set_own_camera_texture(unsigned int texture);
// The live source names the media cache opens at start: the capture devices' friendly names in the
// capture layer's order, then the NDI sources, then (with "/media/live" "spout_try_receive") the
// Spout senders as "Spout:" + sender.
std::vector<std::string> livecapture_find_spout_senders();
// A copy of the NDI source names that discovery knows now (none: NDI is not received here).
std::vector<std::string> livecapture_get_ndi_source_names();
void livecapture_shutdown();
// True for the own virtual camera; else when "opening_state" of the device's section is "known"
// (default "unknown", written when missing).
bool livecapture_get_opening_state(const std::string& device_name);
