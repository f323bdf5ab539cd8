#pragma once
// In-process stand-ins for the live libraries this system lacks: an NDI runtime whose sources,
// pictures and sound the test sets, a Spout library with one sender texture, and an RGBEasy whose
// card a test drives (signal type, frame callbacks), reached through a library loader.

#include "core/ktv_globals.h"
#include "platform/dynamic_library.h"
#include "platform/ndi_library.h"
#include "platform/spout_library.h"

#include <GL/glew.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <vector>

namespace ktv::test {

// The mutex covers the sources, the picture and the tone, which a test may change while the
// program's threads capture. The counters are atomic and can be read at any time. The strings and
// the PTZ list are plain members, so read them when no thread is writing them any more.
class fake_ndi : public ktv::platform::ndi_library {
 public:
  using video = ktv::platform::ndi_video_frame;
  using audio = ktv::platform::ndi_audio_frame;

  ~fake_ndi() override = default;

  // The sources the finder lists from its next query on.
  void set_sources(const std::vector<std::string>& names) {
    // Only the pending list changes here. The names handed out by the last query stay as they are
    // until the next one, so pointers the program still holds are not pulled away by the test.
    std::lock_guard lock(mutex_);
    pending_ = names;
  }
  // The picture the receiver and frame sync deliver (bytes as the runtime gives them).
  void set_picture(int width, int height, uint32_t fourcc, int rate_n, int rate_d, std::vector<uint8_t> bytes,
                   int stride = 0) {
    std::lock_guard lock(mutex_);
    // The bytes are kept here and copied for each capture, so a new picture does not disturb
    // frames already handed out. The stride is passed on as given, including the default 0.
    picture_ = {width, height, fourcc, rate_n, rate_d, std::move(bytes), stride};
    has_picture_ = true;
  }
  // A sine tone of frequency hz at the source's rate, planar float, as the frame sync pulls it.
  void set_tone(int rate, int channels, double hz) {
    // A rate of 0, the initial value, means no sound: both audio paths then deliver nothing.
    std::lock_guard lock(mutex_);
    tone_rate_ = rate;
    tone_channels_ = channels;
    tone_hz_ = hz;
  }

  std::atomic<int> queries{0}, receivers_made{0}, receivers_destroyed{0}, ptz_support_asked{0};
  // The connect threads' looks at a receiver's connections; the source list asked for while the
  // program was still starting up.
  std::atomic<int> connection_polls{0};
  // Latched by find_get_current_sources: once a query has come during start-up it stays true,
  // however many follow later.
  std::atomic<bool> queried_while_starting_up{false};
  // What every poll reports. With the default of 1 a receiver counts as connected at the first
  // look; a test sets 0 to keep it waiting.
  std::atomic<int> connections{1};
  std::atomic<bool> ptz_supported{true};
  std::atomic<uint32_t> last_capture_timeout{0};
  std::string extra_ips;
  std::vector<std::string> calls;  // PTZ calls: "zoom 0.5"

  bool initialize() override { return true; }
  // Receivers still alive when the runtime is shut down (-1 before).
  std::atomic<int> receivers_alive_at_destroy{-1};
  // Taken at the moment of shutdown: 3 receivers made and 2 destroyed leave 1 here, while 0 shows
  // that all were destroyed before the runtime.
  void destroy() override { receivers_alive_at_destroy = receivers_made - receivers_destroyed; }
  ktv::platform::ndi_finder find_create(bool, const char*, const char* ips) override {
    extra_ips = ips ? ips : "";
    // The fake itself serves as the finder, a handle that is not null and owns nothing, which is
    // why find_destroy has nothing to do.
    return this;
  }
  const ktv::platform::ndi_source* find_get_current_sources(ktv::platform::ndi_finder, uint32_t& count) override {
    std::lock_guard lock(mutex_);
    // A new array each time: the previous one is freed, as the runtime frees it.
    names_ = pending_;
    sources_.assign(names_.size(), {});
    // The entries point into the strings of names_, so names_ has to be complete before this loop
    // and must not change until the next query replaces both lists.
    for (size_t i = 0; i < names_.size(); ++i) sources_[i].name = names_[i].c_str();
    count = static_cast<uint32_t>(sources_.size());
    if (g_starting_up) queried_while_starting_up = true;
    ++queries;
    // An empty list is given as a null pointer with a count of 0, so a caller has to go by the
    // count before it touches the array.
    return sources_.empty() ? nullptr : sources_.data();
  }
  void find_destroy(ktv::platform::ndi_finder) override {}

  ktv::platform::ndi_receiver recv_create(int, int) override {
    ++receivers_made;
    // A small allocation gives each receiver an address of its own, so several can be alive at
    // once. recv_destroy deletes it, so each handle must be destroyed exactly once.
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
  int recv_get_no_connections(ktv::platform::ndi_receiver) override {
    ++connection_polls;
    return connections;
  }
  int recv_capture(ktv::platform::ndi_receiver, video* v, audio* a, ktv::platform::ndi_metadata_frame*,
                   uint32_t timeout_ms) override {
    // The timeout is recorded for the test but not waited out: with nothing to deliver, the call
    // returns at once.
    last_capture_timeout = timeout_ms;
    std::lock_guard lock(mutex_);
    // With a tone, a first block of sound before the first picture (the source's format).
    if (a && tone_rate_ > 0 && !audio_sent_) {
      audio_sent_ = true;
      a->sample_rate = tone_rate_;
      a->channels = tone_channels_;
      a->samples = 16;
      a->data = new float[static_cast<size_t>(16 * tone_channels_)]();
      return ktv::platform::kNdiFrameAudio;
    }
    // A caller that passes no video frame gets none even when a picture is set. Otherwise the same
    // picture is delivered again on every call.
    if (!has_picture_ || !v) return ktv::platform::kNdiFrameNone;
    fill(*v);
    return ktv::platform::kNdiFrameVideo;
  }
  void recv_free_video(ktv::platform::ndi_receiver, video& frame) override { free_frame(frame); }
  void recv_free_audio(ktv::platform::ndi_receiver, audio& frame) override {
    delete[] frame.data;
    frame.data = nullptr;
  }

  // The frame sync's handle is the receiver's own. framesync_destroy therefore only counts, and
  // the memory is deleted in recv_destroy.
  ktv::platform::ndi_framesync framesync_create(ktv::platform::ndi_receiver receiver) override { return receiver; }
  void framesync_destroy(ktv::platform::ndi_framesync) override { ++framesyncs_destroyed; }
  void framesync_capture_video(ktv::platform::ndi_framesync, video& frame, int) override {
    std::lock_guard lock(mutex_);
    // Without a picture the frame is left untouched, so the caller sees its own initial values and
    // has to be ready for a null data pointer.
    if (has_picture_) fill(frame);
  }
  void framesync_free_video(ktv::platform::ndi_framesync, video& frame) override { free_frame(frame); }
  void framesync_capture_audio(ktv::platform::ndi_framesync, audio& frame, int rate, int channels,
                               int samples) override {
    std::lock_guard lock(mutex_);
    // Without a tone, or when no samples are asked for, the frame stays as the caller set it up
    // and audio_pulls does not rise.
    if (tone_rate_ == 0 || samples <= 0) return;
    frame.sample_rate = rate;
    // A channel count of 0 asks for the source's own, which is the one given to set_tone.
    frame.channels = channels > 0 ? channels : tone_channels_;
    frame.samples = samples;
    // In bytes, not samples: 480 samples of float make 1920. The channels lie one after another,
    // so sample i of channel c is at c * samples + i.
    frame.channel_stride = samples * static_cast<int>(sizeof(float));
    frame.data = new float[static_cast<size_t>(frame.channels) * static_cast<size_t>(samples)];
    // The position runs on from call to call, so the sine has no jump where two blocks meet. The
    // phase uses the rate asked for, so the pitch holds at any rate: 1000 Hz at 48000 repeats
    // every 48 samples. Every channel gets the same value, with a peak of 0.5.
    for (int i = 0; i < samples; ++i, ++tone_position_) {
      const float value =
          static_cast<float>(0.5 * std::sin(2 * M_PI * tone_hz_ * static_cast<double>(tone_position_) / rate));
      for (int c = 0; c < frame.channels; ++c)
        frame.data[static_cast<size_t>(c) * static_cast<size_t>(samples) + static_cast<size_t>(i)] = value;
    }
    ++audio_pulls;
    samples_pulled += samples;
  }
  void framesync_free_audio(ktv::platform::ndi_framesync, audio& frame) override {
    delete[] frame.data;
    frame.data = nullptr;
  }
  // Turns channel after channel into sample after sample. The caller provides out.data and sets
  // its samples and channels beforehand. With two channels, sample 3 of channel 1 goes to index 3
  // * 2 + 1 = 7. A peak of 0.5 becomes 16383.5, which lround takes to 16384.
  void audio_to_interleaved_16s(const audio& source, ktv::platform::ndi_audio_interleaved_16s& out) override {
    for (int i = 0; i < out.samples; ++i)
      for (int c = 0; c < out.channels; ++c)
        out.data[static_cast<size_t>(i) * static_cast<size_t>(out.channels) + static_cast<size_t>(c)] =
            static_cast<int16_t>(std::lround(
                source.data[static_cast<size_t>(c) * static_cast<size_t>(source.samples) + static_cast<size_t>(i)] *
                32767.0f));
  }

  // The number of questions is kept apart from the PTZ calls, and the answer does not block them:
  // the ptz functions below record and succeed either way.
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
  bool ptz_recall_preset(ktv::platform::ndi_receiver, int p, float s) override {
    // In the recorded text whole numbers come before the others, so preset 3 at speed 0.5 reads
    // "recall_preset 3 0.5".
    return call("recall_preset", {s}, {p});
  }
  bool ptz_pan_tilt(ktv::platform::ndi_receiver, float a, float b) override { return call("pan_tilt", {a, b}); }
  bool ptz_pan_tilt_speed(ktv::platform::ndi_receiver, float a, float b) override {
    return call("pan_tilt_speed", {a, b});
  }
  bool ptz_white_balance_manual(ktv::platform::ndi_receiver, float a, float b) override {
    return call("white_balance_manual", {a, b});
  }
  bool ptz_exposure_manual_v2(ktv::platform::ndi_receiver, float a, float b, float c) override {
    return call("exposure_manual_v2", {a, b, c});
  }

  // The name given at the latest connect, or empty when the source had none. It is shared by all
  // receivers.
  std::string connected_to;
  std::atomic<int> framesyncs_destroyed{0}, audio_pulls{0};
  std::atomic<int64_t> samples_pulled{0};

 private:
  struct t_picture {
    int width = 0, height = 0;
    uint32_t fourcc = 0;
    int rate_n = 0, rate_d = 0;
    std::vector<uint8_t> bytes;
    int stride = 0;
  };
  // Called with the mutex held, and the mutex is not recursive, so it must not lock again. The
  // buffer is a new copy that belongs to the caller until it comes back through one of the free
  // functions.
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
    // Cleared so that freeing the same frame twice does no harm, as delete[] accepts null.
    frame.data = nullptr;
  }
  bool call(const std::string& what, std::vector<float> values = {}, std::vector<int> whole = {}) {
    std::string text = what;
    for (int v : whole) text += " " + std::to_string(v);
    for (float v : values) {
      char b[32];
      // %g drops trailing zeros: 0.5 gives " 0.5" and 1.0 gives " 1", which is the form a test has
      // to compare with.
      std::snprintf(b, sizeof b, " %g", static_cast<double>(v));
      text += b;
    }
    std::lock_guard lock(mutex_);
    calls.push_back(text);
    return true;
  }

  std::mutex mutex_;
  std::vector<std::string> pending_, names_;
  // Holds pointers into names_; find_get_current_sources renews the two together.
  std::vector<ktv::platform::ndi_source> sources_;
  t_picture picture_;
  bool has_picture_ = false;
  int tone_rate_ = 0, tone_channels_ = 0;
  double tone_hz_ = 0;
  int64_t tone_position_ = 0;
  bool audio_sent_ = false;
};

// RGBEasy as a loader hands it out: every export resolves (a do-nothing function) except those in
// missing; the calls the live capture makes drive one fake card input.
class fake_rgbeasy : public ktv::platform::library_loader {
 public:
  using frame_fn = void (*)(uint64_t, const void*, void*, void*);
  using signal_fn = void (*)(uint64_t, void*);

  // Makes this object the card the static exports act on. Create it before the library is loaded
  // and keep it until the last export has been called; the destructor sets the pointer back to
  // null.
  fake_rgbeasy() { current() = this; }
  ~fake_rgbeasy() override { current() = nullptr; }

  std::set<std::string> missing;  // exports the library lacks
  int loads = 0, frees = 0;
  // Stays -100 until RGBOpenInput is called, so a test can tell "not opened" from index 0.
  int opened_index = -100;
  std::atomic<int32_t> signal_type{0};
  uint32_t width = 64, height = 32, refresh = 60000;
  std::atomic<bool> init_fails{false};
  // Filled by rgb_chain under mutex; take the same lock when reading it while the capture may
  // still chain buffers.
  std::vector<int> chained;  // buffers handed to the card, in order
  frame_fn frame_callback = nullptr;
  signal_fn no_signal_callback = nullptr;
  void* user = nullptr;
  uint32_t gl_buffers[4] = {};
  bool capturing = false;
  std::mutex mutex;

  // The card has written buffer i: the frame-captured callback, on the calling thread.
  void deliver(int i) {
    // i has to be 0 to 3. The callback gets the address of a token, the same one that
    // rgb_directgpu_init gave out for this buffer, so the program can find which buffer was meant.
    // 7 is the input handle RGBOpenInput returned. Without a registered callback nothing happens.
    if (frame_callback) frame_callback(7, &header_token_, &tokens_[i], user);
  }
  void lose_signal() {
    if (no_signal_callback) no_signal_callback(7, user);
  }

  int load(const std::string& path, ktv::platform::library_handle& handle) override {
    // Any other path gives the error 2 and leaves the handle alone, so a program that looks under
    // another name finds no library.
    if (path != "rgbeasy.dll") return 2;
    ++loads;
    handle = this;
    return 0;
  }
  void free(ktv::platform::library_handle) override { ++frees; }
  void* symbol(ktv::platform::library_handle, const char* name) override {
    // Checked before the table, so a test can take away exports that the fake implements as well
    // as those that fall through to the do-nothing function.
    if (missing.count(name)) return nullptr;
    // Built once and shared by all cards, which works because the entries are static functions and
    // none of them belongs to a particular object.
    static const std::map<std::string, void*> calls = {
        {"RGBLoad", reinterpret_cast<void*>(&rgb_load)},
        {"RGBOpenInput", reinterpret_cast<void*>(&rgb_open_input)},
        {"RGBCloseInput", reinterpret_cast<void*>(&rgb_input)},
        {"RGBSetFrameCapturedFn", reinterpret_cast<void*>(&rgb_set_frame)},
        {"RGBSetNoSignalFn", reinterpret_cast<void*>(&rgb_set_no_signal)},
        {"RGBSetModeChangedFn", reinterpret_cast<void*>(&rgb_set_other)},
        {"RGBSetValueChangedFn", reinterpret_cast<void*>(&rgb_set_other)},
        {"RGBGetInputSignalType", reinterpret_cast<void*>(&rgb_signal_type)},
        {"RGBDirectGPUInit", reinterpret_cast<void*>(&rgb_directgpu_init)},
        {"RGBChainOutputBufferEx", reinterpret_cast<void*>(&rgb_chain)},
        {"RGBStartCapture", reinterpret_cast<void*>(&rgb_start)},
        {"RGBStopCapture", reinterpret_cast<void*>(&rgb_stop)},
    };
    const auto found = calls.find(name);
    // A name outside the table still resolves, to a function that does nothing and reports 0, so
    // an export counts as absent only through missing.
    return found != calls.end() ? found->second : reinterpret_cast<void*>(&rgb_input_value);
  }

 private:
  // The exports are plain function pointers without an object, so this is how they reach the card.
  // It is null while no card exists, and the exports that use it must not be called then.
  static fake_rgbeasy*& current() {
    static fake_rgbeasy* card = nullptr;
    return card;
  }
  static uint32_t rgb_load(uint64_t* dll) {
    *dll = 1;
    return 0;
  }
  static uint32_t rgb_open_input(uint32_t index, uint64_t* input) {
    current()->opened_index = static_cast<int>(index);
    *input = 7;
    return 0;
  }
  static uint32_t rgb_input(uint64_t) { return 0; }
  static uint32_t rgb_input_value(uint64_t, uint32_t) { return 0; }
  static uint32_t rgb_start(uint64_t) {
    current()->capturing = true;
    return 0;
  }
  static uint32_t rgb_stop(uint64_t) {
    current()->capturing = false;
    return 0;
  }
  static uint32_t rgb_set_frame(uint64_t, void* callback, void* user) {
    // The user pointer kept here is also the one lose_signal() passes on, since rgb_set_no_signal
    // ignores its own. Both callbacks have to be registered with the same pointer.
    current()->frame_callback = reinterpret_cast<frame_fn>(callback);
    current()->user = user;
    return 0;
  }
  static uint32_t rgb_set_no_signal(uint64_t, void* callback, void*) {
    current()->no_signal_callback = reinterpret_cast<signal_fn>(callback);
    return 0;
  }
  static uint32_t rgb_set_other(uint64_t, void*, void*) { return 0; }
  static uint32_t rgb_signal_type(uint32_t, int32_t* type, uint32_t* w, uint32_t* h, uint32_t* refresh) {
    // The values are read at each call, so a test can change the signal type or size in mid-run
    // and the next question sees it.
    fake_rgbeasy& card = *current();
    *type = card.signal_type;
    *w = card.width;
    *h = card.height;
    *refresh = card.refresh;
    return 0;
  }
  // The parameter block: its size, where the buffer addresses go, the size, the GL buffers.
  static uint32_t rgb_directgpu_init(uint64_t, void* parameters) {
    fake_rgbeasy& card = *current();
    // Fails before anything is read or written, so the caller's block and gl_buffers stay
    // unchanged.
    if (card.init_fails) return 1;
    auto* bytes = static_cast<uint8_t*>(parameters);
    uint32_t size = 0;
    uint64_t addresses_field = 0, buffers = 0;
    // Fields are copied out by byte offset: the size at 0, the address field at 4, the buffer list
    // at 32. An 8-byte value at offset 4 is not aligned, so memcpy is used instead of a cast
    // pointer.
    std::memcpy(&size, bytes, 4);
    std::memcpy(&addresses_field, bytes + 4, 8);
    std::memcpy(&buffers, bytes + 32, 8);
    // The last field starts at 48 and takes 4 bytes, so a complete block is 52 bytes. A caller
    // whose structure has padding would give another size and is turned away here.
    if (size != 52) return 1;
    std::memcpy(card.gl_buffers, reinterpret_cast<void*>(buffers), sizeof card.gl_buffers);
    *reinterpret_cast<void***>(addresses_field) = card.addresses_;
    // Four bytes per pixel: 64 x 32 gives 8192, written back into the last field of the caller's
    // block.
    const uint32_t buffer_size = card.width * card.height * 4;
    std::memcpy(bytes + 48, &buffer_size, 4);
    // The addresses are mere marks for telling the four buffers apart; there is no picture memory
    // behind them. The table belongs to the card, so the caller's pointer to it is good as long as
    // the card lives.
    for (int i = 0; i < 4; ++i) card.addresses_[i] = &card.tokens_[i];
    return 0;
  }
  static uint32_t rgb_chain(uint64_t, void* header, void* buffer, uint32_t) {
    fake_rgbeasy& card = *current();
    std::lock_guard lock(card.mutex);
    if (header) card.header_token_ = 1;
    // Turns the address back into its index, so that chained lists 0 to 3 in the order the buffers
    // came. An address that is none of the four tokens is not recorded, yet the call still reports
    // 0.
    for (int i = 0; i < 4; ++i)
      if (buffer == &card.tokens_[i]) card.chained.push_back(i);
    return 0;
  }

  int tokens_[4] = {};
  void* addresses_[4] = {};
  int header_token_ = 0;
};

// Spout with named senders; receiving copies the sender's RGBA picture (top row first) into the
// caller's texture, bottom row first when inverted, as a GL texture shows it upright.
class fake_spout : public ktv::platform::spout_library {
 public:
  // Owned by the test and shared with the library object by reference. rgba must hold width *
  // height * 4 bytes, as the rows are copied by that size. There is no lock, so change it while
  // nothing is being received.
  struct t_state {
    std::vector<std::string> senders;
    unsigned int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // top row first
    bool receive_fails = false;
    int releases = 0, receives = 0;
  };
  // Only the reference is kept, so the state has to outlive this object.
  explicit fake_spout(t_state& state) : state_(state) {}
  bool create_receiver(const char* sender, unsigned int& w, unsigned int& h, bool) override {
    for (const std::string& s : state_.senders) {
      // The name must match exactly. All senders share the one size and picture, and for an
      // unknown name w and h keep the caller's values.
      if (s == sender) {
        w = state_.width;
        h = state_.height;
        return true;
      }
    }
    return false;
  }
  bool receive_texture(const char*, unsigned int& w, unsigned int& h, unsigned int texture, unsigned int target,
                       bool invert, unsigned int) override {
    // Counted before the failure check, so failed attempts show in the number too.
    ++state_.receives;
    if (state_.receive_fails) return false;
    std::vector<uint8_t> rows(state_.rgba.size());
    const size_t row = static_cast<size_t>(state_.width) * 4;
    // With invert, row 0 of the copy is taken from the last row: at a height of 4, rows 0 to 3
    // come from 3, 2, 1, 0.
    for (size_t y = 0; y < state_.height; ++y)
      std::memcpy(rows.data() + y * row, state_.rgba.data() + (invert ? state_.height - 1 - y : y) * row, row);
    glBindTexture(target, texture);
    // Writes into existing storage, so the caller's texture must already be at least as large as
    // the sender's picture.
    glTexSubImage2D(target, 0, 0, 0, static_cast<GLsizei>(state_.width), static_cast<GLsizei>(state_.height), GL_RGBA,
                    GL_UNSIGNED_BYTE, rows.data());
    // Leaves nothing bound to the target; the binding from before the call is not put back.
    glBindTexture(target, 0);
    w = state_.width;
    h = state_.height;
    return true;
  }
  int get_sender_count() override { return static_cast<int>(state_.senders.size()); }
  bool get_sender(int index, char* name, int size) override {
    if (index < 0 || index >= static_cast<int>(state_.senders.size())) return false;
    // A name longer than the buffer is cut to size - 1 characters and still ends in a null byte.
    std::snprintf(name, static_cast<size_t>(size), "%s", state_.senders[static_cast<size_t>(index)].c_str());
    return true;
  }
  // Counts the call and keeps the senders, so a receiver can be created again after a release.
  void release() override { ++state_.releases; }

 private:
  t_state& state_;
};

}  // namespace ktv::test
