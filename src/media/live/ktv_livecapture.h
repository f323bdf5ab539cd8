#pragma once
// Live video as media: ktv_livecapture is the media kind of every live source, named by a text.
// "NDI:" names are NDI sources, "Spout:" names Spout senders, a name containing "Vision" with an
// input number is a Datapath card (through its DMA path when "/media/live" "try_visionrgb_dma" is
// on); any other name is a capture device's friendly name (its card name), optionally followed by
// "|" and an occurrence number when several devices share one name. NDI, Spout and RGBEasy are
// reached through their platform layers, which find nothing on this system (see
// ktv_livecapture_ndi.cpp and ktv_livecapture_direct.cpp).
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

#include "audio/ktv_audiomanager_clip.h"
#include "core/ktv_instancecounted.h"
#include "media/ktv_pooledmedia.h"
#include "media/live/ktv_capture_filters.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CGraph;
class ktv_ringstreamtexture;
struct t_ndi_connection;
struct t_ndi_thread_end;
struct t_datapath_block;
namespace ktv::platform {
class spout_library;
struct ndi_video_frame;
}  // namespace ktv::platform

class ktv_livecapture : public ktv_pooledmedia, public ktv_instancecounted<ktv_livecapture>, public ISampleGrabberCB {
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
  bool has_audio() override { return static_cast<bool>(audio_feed_); }
  bool ptz_is_supported() override;
  // The PTZ command with its values (decimal numbers); false when the source has no PTZ support,
  // the command does not take that many values, or a value is not a number.
  bool ptz_command(const std::string& command, const std::vector<std::string>& arguments) override;
  // "DirectGMA" while the Datapath DMA path is set up.
  std::string get_info_text(user_ptr user) override;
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
  bool is_ndi() const { return ndi_framesync_ != nullptr; }
  bool is_spout() const { return spout_ != nullptr; }
  bool datapath_is_set_up() const;
  // The Datapath frame-captured callback's work (RGBEasy's thread): buffer_address is where the card
  // wrote the picture.
  void datapath_frame_captured(uint64_t input, const void* header, void* buffer_address);
  // Mode change and lost signal: the next draw sets the DMA path up again.
  void datapath_reinit_request();

  static void on_first_instance() {}
  static void on_last_instance() {}

 private:
  bool open_capture_device(size_t occurrence);
  void close_capture_graph();

  // NDI (ktv_livecapture_ndi.cpp)
  bool ndi_open(const std::string& name);
  unsigned int ndi_frame_step(user_ptr user);
  void ndi_first_frame_step();
  void ndi_apply_video_format(const ktv::platform::ndi_video_frame& picture);
  void ndi_audio_pull(user_ptr user);
  void ndi_close();
  // Spout and Datapath (ktv_livecapture_direct.cpp)
  bool spout_open(const std::string& name);
  bool spout_receive(unsigned int& texture);
  bool datapath_open(const std::string& name);
  unsigned int datapath_upload();
  bool datapath_setup();
  void datapath_release();
  void datapath_close();

  std::string section_;
  std::unique_ptr<CGraph> graph_;
  std::atomic<uint32_t> sample_counter_{0};
  t_video_subtype yuv_subtype_ = t_video_subtype::none;  // NV12 or YUY2 when negotiated
  bool top_down_ = false;
  std::string device_name_;
  int running_request_ = 0;
  std::shared_ptr<ktv_ringstreamtexture> stream_texture_;

  // NDI: the receiver and first-frame record, shared with the connect thread; the frame sync.
  std::shared_ptr<t_ndi_connection> ndi_;
  // The connect thread of ndi_, and its end as the thread marks it; ended by ndi_close.
  std::thread ndi_connect_thread_;
  std::shared_ptr<t_ndi_thread_end> ndi_connect_end_;
  void ndi_end_connect_thread();
  void* ndi_framesync_ = nullptr;
  bool uyvy_ = true;
  int64_t last_audio_time_ = INT64_MAX;
  int audio_channels_ = 0;
  std::vector<int> audio_channel_mapping_;
  ktv_audioclip_ref audio_feed_;
  std::vector<int16_t> audio_block_;
  std::vector<uint8_t> repacked_;  // a picture whose rows are padded, packed tight
  int ptz_supported_ = -1;

  // Spout
  std::string spout_sender_;
  std::unique_ptr<ktv::platform::spout_library> spout_;

  // Datapath
  std::unique_ptr<t_datapath_block> datapath_;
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
// A copy of the NDI source names ("NDI:" + source name) that discovery knows now.
std::vector<std::string> livecapture_get_ndi_source_names();
// Stops the NDI discovery and shuts the NDI runtime down (the media cache's destruction).
void livecapture_shutdown();
// The frame duration in ms of a rate given as a fraction; 1000 / 30 for a rate that is not positive.
float livecapture_frame_ms(int numerator, int denominator);
// True for the own virtual camera; else when "opening_state" of the device's section is "known"
// (default "unknown", written when missing).
bool livecapture_get_opening_state(const std::string& device_name);
