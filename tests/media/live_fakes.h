#pragma once
// In-process stand-ins for the live libraries this system lacks: an NDI runtime whose sources,
// pictures and sound the test sets, a Spout library with one sender texture, and an RGBEasy whose
// card a test drives (signal type, frame callbacks), reached through a library loader.

#include "platform/dynamic_library.h"
#include "platform/ndi_library.h"
#include "platform/spout_library.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ktv::test {

class fake_ndi : public ktv::platform::ndi_library {
 public:
  using video = ktv::platform::ndi_video_frame;
  using audio = ktv::platform::ndi_audio_frame;

  ~fake_ndi() override = default;

  // The sources the finder lists from its next query on.
  void set_sources(const std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    pending_ = names;
  }
  // The picture the receiver and frame sync deliver (bytes as the runtime gives them).
  void set_picture(int width, int height, uint32_t fourcc, int rate_n, int rate_d, std::vector<uint8_t> bytes,
                   int stride = 0) {
    std::lock_guard lock(mutex_);
    picture_ = {width, height, fourcc, rate_n, rate_d, std::move(bytes), stride};
    has_picture_ = true;
  }
  // A sine tone of frequency hz at the source's rate, planar float, as the frame sync pulls it.
  void set_tone(int rate, int channels, double hz) {
    std::lock_guard lock(mutex_);
    tone_rate_ = rate;
    tone_channels_ = channels;
    tone_hz_ = hz;
  }

  std::atomic<int> queries {0}, receivers_made {0}, receivers_destroyed {0}, ptz_support_asked {0};
  std::atomic<int> connections {1};
  std::atomic<bool> ptz_supported {true};
  std::atomic<uint32_t> last_capture_timeout {0};
  std::string extra_ips;
  std::vector<std::string> calls;  // PTZ calls: "zoom 0.5"

  bool initialize() override { return true; }
  void destroy() override {}
  ktv::platform::ndi_finder find_create(bool, const char*, const char* ips) override {
    extra_ips = ips ? ips : "";
    return this;
  }
  const ktv::platform::ndi_source* find_get_current_sources(ktv::platform::ndi_finder, uint32_t& count) override {
    std::lock_guard lock(mutex_);
    // A new array each time: the previous one is freed, as the runtime frees it.
    names_ = pending_;
    sources_.assign(names_.size(), {});
    for (size_t i = 0; i < names_.size(); ++i) sources_[i].name = names_[i].c_str();
    count = static_cast<uint32_t>(sources_.size());
    ++queries;
    return sources_.empty() ? nullptr : sources_.data();
  }
  void find_destroy(ktv::platform::ndi_finder) override {}

  ktv::platform::ndi_receiver recv_create(int, int) override {
    ++receivers_made;
    return new int(0);
  }
  void recv_destroy(ktv::platform::ndi_receiver receiver) override {
    delete static_cast<int*>(receiver);
    ++receivers_destroyed;
  }
  void recv_connect(ktv::platform::ndi_receiver, const ktv::platform::ndi_source& source) override {
    std::lock_guard lock(mutex_);
    connected_to = source.name ? source.name : "";
  }
  int recv_get_no_connections(ktv::platform::ndi_receiver) override { return connections; }
  int recv_capture(ktv::platform::ndi_receiver, video* v, audio*, ktv::platform::ndi_metadata_frame*,
                   uint32_t timeout_ms) override {
    last_capture_timeout = timeout_ms;
    std::lock_guard lock(mutex_);
    if (!has_picture_ || !v) return ktv::platform::kNdiFrameNone;
    fill(*v);
    return ktv::platform::kNdiFrameVideo;
  }
  void recv_free_video(ktv::platform::ndi_receiver, video& frame) override { free_frame(frame); }
  void recv_free_audio(ktv::platform::ndi_receiver, audio& frame) override {
    delete[] frame.data;
    frame.data = nullptr;
  }

  ktv::platform::ndi_framesync framesync_create(ktv::platform::ndi_receiver receiver) override { return receiver; }
  void framesync_destroy(ktv::platform::ndi_framesync) override { ++framesyncs_destroyed; }
  void framesync_capture_video(ktv::platform::ndi_framesync, video& frame, int) override {
    std::lock_guard lock(mutex_);
    if (has_picture_) fill(frame);
  }
  void framesync_free_video(ktv::platform::ndi_framesync, video& frame) override { free_frame(frame); }
  void framesync_capture_audio(ktv::platform::ndi_framesync, audio& frame, int rate, int channels,
                               int samples) override {
    std::lock_guard lock(mutex_);
    if (tone_rate_ == 0 || samples <= 0) return;
    frame.sample_rate = rate;
    frame.channels = channels > 0 ? channels : tone_channels_;
    frame.samples = samples;
    frame.channel_stride = samples * static_cast<int>(sizeof(float));
    frame.data = new float[static_cast<size_t>(frame.channels) * static_cast<size_t>(samples)];
    for (int i = 0; i < samples; ++i, ++tone_position_) {
      const float value = static_cast<float>(0.5 * std::sin(2 * M_PI * tone_hz_ * static_cast<double>(tone_position_) / rate));
      for (int c = 0; c < frame.channels; ++c) frame.data[static_cast<size_t>(c) * static_cast<size_t>(samples) + static_cast<size_t>(i)] = value;
    }
    ++audio_pulls;
  }
  void framesync_free_audio(ktv::platform::ndi_framesync, audio& frame) override {
    delete[] frame.data;
    frame.data = nullptr;
  }
  void audio_to_interleaved_16s(const audio& source, ktv::platform::ndi_audio_interleaved_16s& out) override {
    for (int i = 0; i < out.samples; ++i)
      for (int c = 0; c < out.channels; ++c)
        out.data[static_cast<size_t>(i) * static_cast<size_t>(out.channels) + static_cast<size_t>(c)] = static_cast<int16_t>(
            std::lround(source.data[static_cast<size_t>(c) * static_cast<size_t>(source.samples) + static_cast<size_t>(i)] * 32767.0f));
  }

  bool ptz_is_supported(ktv::platform::ndi_receiver) override {
    ++ptz_support_asked;
    return ptz_supported;
  }
  bool ptz_auto_focus(ktv::platform::ndi_receiver) override { return call("auto_focus"); }
  bool ptz_white_balance_auto(ktv::platform::ndi_receiver) override { return call("white_balance_auto"); }
  bool ptz_white_balance_indoor(ktv::platform::ndi_receiver) override { return call("white_balance_indoor"); }
  bool ptz_white_balance_outdoor(ktv::platform::ndi_receiver) override { return call("white_balance_outdoor"); }
  bool ptz_white_balance_oneshot(ktv::platform::ndi_receiver) override { return call("white_balance_oneshot"); }
  bool ptz_exposure_auto(ktv::platform::ndi_receiver) override { return call("exposure_auto"); }
  bool ptz_zoom(ktv::platform::ndi_receiver, float v) override { return call("zoom", {v}); }
  bool ptz_zoom_speed(ktv::platform::ndi_receiver, float v) override { return call("zoom_speed", {v}); }
  bool ptz_store_preset(ktv::platform::ndi_receiver, int p) override { return call("store_preset", {}, {p}); }
  bool ptz_focus(ktv::platform::ndi_receiver, float v) override { return call("focus", {v}); }
  bool ptz_focus_speed(ktv::platform::ndi_receiver, float v) override { return call("focus_speed", {v}); }
  bool ptz_exposure_manual(ktv::platform::ndi_receiver, float v) override { return call("exposure_manual", {v}); }
  bool ptz_recall_preset(ktv::platform::ndi_receiver, int p, float s) override { return call("recall_preset", {s}, {p}); }
  bool ptz_pan_tilt(ktv::platform::ndi_receiver, float a, float b) override { return call("pan_tilt", {a, b}); }
  bool ptz_pan_tilt_speed(ktv::platform::ndi_receiver, float a, float b) override { return call("pan_tilt_speed", {a, b}); }
  bool ptz_white_balance_manual(ktv::platform::ndi_receiver, float a, float b) override {
    return call("white_balance_manual", {a, b});
  }
  bool ptz_exposure_manual_v2(ktv::platform::ndi_receiver, float a, float b, float c) override {
    return call("exposure_manual_v2", {a, b, c});
  }

  std::string connected_to;
  std::atomic<int> framesyncs_destroyed {0}, audio_pulls {0};

 private:
  struct t_picture {
    int width = 0, height = 0;
    uint32_t fourcc = 0;
    int rate_n = 0, rate_d = 0;
    std::vector<uint8_t> bytes;
    int stride = 0;
  };
  void fill(video& frame) {
    frame.xres = picture_.width;
    frame.yres = picture_.height;
    frame.fourcc = picture_.fourcc;
    frame.frame_rate_n = picture_.rate_n;
    frame.frame_rate_d = picture_.rate_d;
    frame.line_stride = picture_.stride;
    frame.data = new uint8_t[picture_.bytes.size()];
    std::memcpy(frame.data, picture_.bytes.data(), picture_.bytes.size());
  }
  static void free_frame(video& frame) {
    delete[] frame.data;
    frame.data = nullptr;
  }
  bool call(const std::string& what, std::vector<float> values = {}, std::vector<int> whole = {}) {
    std::string text = what;
    for (int v : whole) text += " " + std::to_string(v);
    for (float v : values) {
      char b[32];
      std::snprintf(b, sizeof b, " %g", static_cast<double>(v));
      text += b;
    }
    std::lock_guard lock(mutex_);
    calls.push_back(text);
    return true;
  }

  std::mutex mutex_;
  std::vector<std::string> pending_, names_;
  std::vector<ktv::platform::ndi_source> sources_;
  t_picture picture_;
  bool has_picture_ = false;
  int tone_rate_ = 0, tone_channels_ = 0;
  double tone_hz_ = 0;
  int64_t tone_position_ = 0;
};

}  // namespace ktv::test
