// NDI sources as live media: the process-wide discovery thread, opening a source (receiver, frame
// synchroniser and the connect thread that waits for the first picture), the frame step that pulls
// the newest picture and the sound on the GUI thread, and the PTZ commands.
//
// The NDI runtime comes from the platform layer (platform/ndi_library.h); without one the discovery
// thread says so once and ends, and no source is ever listed.
//
// Threads: the discovery thread owns the finder; its lock guards the name list and the runtime's
// current source array, which stays valid until the next query (made under the lock). A connect
// thread shares the receiver and the first-frame record with its live capture (t_ndi_connection):
// whichever lets go last releases the receiver. The connect thread writes the record's frames and
// then raises video_ready; the GUI thread reads the record only after that.

#include "media/live/ktv_livecapture.h"

#include "audio/ktv_audio_rate.h"
#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_globals.h"
#include "core/ktv_log.h"
#include "core/ktv_thread_keeper.h"
#include "media/ktv_media_skin.h"
#include "media/ktv_media_user.h"
#include "media/ktv_streamtexture.h"
#include "media/ktv_texturepool.h"

#include "platform/ndi_library.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

using namespace ktv::platform;

static constexpr ktv_logger ndi_log{"NDI"};
static constexpr ktv_logger ndi_discovery_log{"NDI discovery"};
static constexpr ktv_logger ndi_connect_log{"NDI connect"};

namespace {

constexpr const char* kLiveSection = "/media/live/";
constexpr int kMaxSide = 16384;
constexpr int kMaxAudioChannels = 64;
constexpr int64_t kGiveUpMs = 500000;
constexpr std::chrono::milliseconds kConnectEndWait{1000};

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The wait for the first picture, read once per run; a value outside 1 .. 60000 ms gives the default.
uint32_t first_picture_timeout_ms() {
  static const uint32_t timeout = [] {
    ktv_singleton_ref<ktv_configuration> config;
    const int value = config->get_int(kLiveSection, "ndi_default_media_ndi_wait_timeout_ms", 5000);
    return static_cast<uint32_t>(value >= 1 && value <= 60000 ? value : 5000);
  }();
  return timeout;
}

// The connect threads still running: the runtime is shut down only after the last has let go of its
// receiver. Never destroyed: a thread with the thread keeper may still signal while the process
// exits.
struct t_connect_count {
  std::mutex mutex;
  std::condition_variable ended;
  int threads = 0;
};
t_connect_count& connect_count() {
  static t_connect_count* count = new t_connect_count();
  return *count;
}

}  // namespace

// The first-frame record: what the connect thread captured of the source.
struct t_ndi_frameresult {
  ndi_video_frame video;
  ndi_audio_frame audio;
  ndi_metadata_frame metadata;
};

// What a live capture shares with its connect thread.
struct t_ndi_connection {
  ndi_library* library = nullptr;
  ndi_receiver receiver = nullptr;
  std::atomic<t_ndi_frameresult*> first_frame{nullptr};
  std::atomic<bool> video_ready{false};  // the record's frames are written
  std::atomic<bool> cancelled{false};    // the live capture has gone
  std::mutex mutex;
  std::condition_variable wake;

  // Sleeps up to ms; false when the connection was cancelled meanwhile.
  bool pause(int ms) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cancelled.load(); });
  }
  void cancel() {
    {
      std::lock_guard lock(mutex);
      cancelled = true;
    }
    wake.notify_all();
  }

  ~t_ndi_connection() {
    if (t_ndi_frameresult* record = first_frame.exchange(nullptr)) {
      try {
        if (video_ready && record->video.data) library->recv_free_video(receiver, record->video);
        if (video_ready && record->audio.data) library->recv_free_audio(receiver, record->audio);
      } catch (...) {
        ndi_log.caught("freeing the first frame");
      }
      delete record;
    }
    try {
      if (receiver) library->recv_destroy(receiver);
    } catch (...) {
      ndi_log.caught("destroying a receiver");
    }
  }
};

// A connect thread's end, marked by the thread once it has let go of its connection: its owner
// waits for it (at most kConnectEndWait) before the join.
struct t_ndi_thread_end {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
  void mark() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    changed.notify_all();
  }
  bool is_ended() {
    std::lock_guard lock(mutex);
    return ended;
  }
};

// --- discovery ---

class ktv_ndi_source_discovery_thread_t {
 public:
  ktv_ndi_source_discovery_thread_t() : thread_([this] { update_sources(); }) {}
  ~ktv_ndi_source_discovery_thread_t() { stop(false); }

  void update_sources();
  // Ends the thread and shuts the runtime down; with settle, waits 2 s for the runtime's own
  // threads when one was in use.
  void stop(bool settle);

  std::vector<std::string> copy_names() {
    std::lock_guard lock(lock_);
    return names_;
  }

  // Held while looking a source up and connecting to it.
  std::mutex lock_;
  std::vector<std::string> names_;
  const ndi_source* sources_ = nullptr;
  uint32_t source_count_ = 0;

 private:
  bool idle(int ms) {
    std::unique_lock lock(wake_mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !running_.load(); });
  }

  std::atomic<bool> running_{true};
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  ndi_library* library_ = nullptr;  // the runtime the thread initialised; null when none
  ndi_finder finder_ = nullptr;
  std::mutex stop_mutex_;
  // Last: the thread starts once the members above exist.
  std::thread thread_;
};

void ktv_ndi_source_discovery_thread_t::update_sources() {
  install_se_translator();
  set_thread_name("NDI discovery");
  while (g_starting_up && running_) idle(500);
  if (!running_) return;
  ndi_library* library = ndi_library_get();
  if (!library) {
    KTV_INFO("NDI: no NDI runtime on this system; NDI sources are not received");
    return;
  }
  ktv_singleton_ref<ktv_configuration> config;
  const std::string extra_ips = config->get_string(kLiveSection, "ndi_discovery_extra_ips", "");
  try {
    library->initialize();
    finder_ = library->find_create(true, nullptr, extra_ips.c_str());
  } catch (...) {
    ndi_discovery_log.caught("starting the finder");
    finder_ = nullptr;
  }
  library_ = library;
  while (running_) {
    if (finder_ && config->get_bool(kLiveSection, "ndi_try_receive", false)) {
      std::lock_guard lock(lock_);
      uint32_t count = 0;
      const ndi_source* sources = nullptr;
      try {
        sources = library->find_get_current_sources(finder_, count);
      } catch (...) {
        ndi_discovery_log.caught("listing the sources");
        sources = nullptr;
      }
      sources_ = sources;
      source_count_ = sources ? count : 0;
      if (source_count_ != names_.size()) {
        names_.clear();
        KTV_DEBUG("Network sources (" + std::to_string(source_count_) + " found)");
        for (uint32_t i = 0; i < source_count_; ++i)
          names_.push_back(std::string("NDI:") + (sources_[i].name ? sources_[i].name : ""));
      }
    }
    idle(500);
  }
  try {
    if (finder_) library->find_destroy(finder_);
  } catch (...) {
    ndi_discovery_log.caught("destroying the finder");
  }
  std::lock_guard lock(lock_);
  finder_ = nullptr;
  sources_ = nullptr;
  source_count_ = 0;
}

void ktv_ndi_source_discovery_thread_t::stop(bool settle) {
  std::lock_guard stopping(stop_mutex_);
  {
    std::lock_guard lock(wake_mutex_);
    running_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  thread_ = std::thread();
  ndi_library* library = library_;
  library_ = nullptr;
  if (!library) return;  // no runtime was in use: nothing to shut down or wait for
  {
    // The captures are gone by now; their connect threads end at their next wake-up.
    t_connect_count& count = connect_count();
    std::unique_lock lock(count.mutex);
    if (!count.ended.wait_for(lock, std::chrono::seconds(70), [&] { return count.threads == 0; }))
      KTV_DEBUG("NDI: connect threads still running at shut-down");
  }
  try {
    library->destroy();
  } catch (...) {
    ndi_log.caught("closing the runtime");
  }
  if (settle) std::this_thread::sleep_for(std::chrono::milliseconds(2000));
}

namespace {
// Built before the program's start-up; idle until it has ended.
ktv_ndi_source_discovery_thread_t g_ndi_discovery;
}  // namespace

std::vector<std::string> livecapture_get_ndi_source_names() { return g_ndi_discovery.copy_names(); }

void livecapture_shutdown() { g_ndi_discovery.stop(true); }

float livecapture_frame_ms(int numerator, int denominator) {
  if (numerator <= 0 || denominator <= 0) return 1000.0f / 30.0f;
  return static_cast<float>(1000.0 * denominator / numerator);
}

// --- one source ---

namespace {

void log_connect(const char* text, const std::string& name, int64_t start_ns) {
  KTV_INFO(std::string(text) + name + " " + std::to_string((steady_ns() - start_ns) / 1000000));
}

void connect(std::shared_ptr<t_ndi_connection> connection, const std::string& name, bool with_audio);

// The connect thread's body: the connection (and with its last holder the receiver) goes before the
// thread counts as ended.
void connect_thread(std::shared_ptr<t_ndi_connection> connection, std::string name, bool with_audio,
                    std::shared_ptr<t_ndi_thread_end> end) {
  install_se_translator();
  set_thread_name("NDI connect");
  connect(std::move(connection), name, with_audio);
  {
    t_connect_count& count = connect_count();
    std::lock_guard lock(count.mutex);
    --count.threads;
    count.ended.notify_all();
  }
  end->mark();
  ktv::tell_thread_keeper_ended();
}

void connect(std::shared_ptr<t_ndi_connection> connection, const std::string& name, bool with_audio) {
  const int64_t start = steady_ns();
  ndi_library& library = *connection->library;
  for (int attempt = 0; attempt < 1001; ++attempt) {
    int connections = 0;
    try {
      connections = library.recv_get_no_connections(connection->receiver);
    } catch (...) {
      ndi_connect_log.caught("counting the connections of " + name);
    }
    if (attempt % 10 == 0) log_connect("NDI try connect ", name, start);
    if (!connection->pause(500)) return;
    if (connections > 0) break;
  }
  t_ndi_frameresult* record = connection->first_frame.load();
  if (!record) return;
  ndi_video_frame video;
  ndi_audio_frame audio;
  bool have_audio = false;
  int type = kNdiFrameNone;
  while (!connection->cancelled) {
    if (type == kNdiFrameVideo) {
      log_connect("NDI success open ", name, start);
      return;
    }
    if ((steady_ns() - start) / 1000000 >= kGiveUpMs) {
      log_connect("NDI no success, give up open ", name, start);
      return;
    }
    log_connect("NDI try open ", name, start);
    type = kNdiFrameNone;
    ndi_audio_frame sound;
    try {
      type = library.recv_capture(connection->receiver, &video, with_audio && !have_audio ? &sound : nullptr, nullptr,
                                  first_picture_timeout_ms());
    } catch (...) {
      ndi_connect_log.caught("receiving the first picture of " + name);
      type = kNdiFrameNone;
    }
    if (type == kNdiFrameAudio && sound.data) {
      audio = sound;
      have_audio = true;
    }
    if (type == kNdiFrameVideo && video.data) {
      record->video = video;
      if (have_audio) record->audio = audio;
      connection->video_ready.store(true);
    } else if (type == kNdiFrameVideo) {
      type = kNdiFrameNone;
    }
    if (!connection->pause(500)) break;
  }
  if (have_audio && !connection->video_ready) {
    try {
      library.recv_free_audio(connection->receiver, audio);
    } catch (...) {
      ndi_connect_log.caught("freeing the first sound of " + name);
    }
  }
}

}  // namespace

bool ktv_livecapture::ndi_open(const std::string& name) {
  if ((ndi_ && ndi_->first_frame.load()) || stream_texture_) return true;
  ndi_library* library = ndi_library_get();
  if (!library) {
    set_error_text("NDI: no NDI runtime on this system");
    return false;
  }
  try {
    std::unique_lock lock(g_ndi_discovery.lock_);
    const std::string source = name.substr(name.find(':') + 1);
    // Only a source among the runtime's current ones: the list may have changed since the name was found.
    const uint32_t walk =
        std::min<uint32_t>(g_ndi_discovery.source_count_, static_cast<uint32_t>(g_ndi_discovery.names_.size()));
    const ndi_source* found = nullptr;
    for (uint32_t i = 0; i < walk && g_ndi_discovery.sources_; ++i) {
      const char* candidate = g_ndi_discovery.sources_[i].name;
      if (candidate && source == candidate) {
        found = &g_ndi_discovery.sources_[i];
        break;
      }
    }
    if (!found) {
      set_error_text("NDI source is not among the current sources: " + source);
      return false;
    }
    auto connection = std::make_shared<t_ndi_connection>();
    connection->library = library;
    connection->receiver = library->recv_create(kNdiColourUyvyBgra, kNdiBandwidthHighest);
    if (!connection->receiver) {
      set_error_text("NDI: cannot create a receiver for " + source);
      return false;
    }
    library->recv_connect(connection->receiver, *found);
    ndi_framesync_ = library->framesync_create(connection->receiver);
    lock.unlock();
    open_media(256, 256, 50, 33.333332f, true);
    delete connection->first_frame.exchange(new t_ndi_frameresult());
    // A connection opened before without a close since is ended first, with its thread.
    if (ndi_) ndi_->cancel();
    ndi_end_connect_thread();
    ndi_ = connection;
    ktv_singleton_ref<ktv_configuration> config;
    const bool with_audio = config->get_bool(kLiveSection, "ndi_receive_audio", false);
    t_connect_count& count = connect_count();
    {
      std::lock_guard counting(count.mutex);
      ++count.threads;
    }
    try {
      ndi_connect_end_ = std::make_shared<t_ndi_thread_end>();
      ndi_connect_thread_ = std::thread(connect_thread, connection, name, with_audio, ndi_connect_end_);
    } catch (...) {
      std::lock_guard counting(count.mutex);
      --count.threads;
      throw;
    }
    return true;
  } catch (...) {
    KTV_INFO("ME011: Exception during ndi initialization");
    return false;
  }
}

void ktv_livecapture::ndi_apply_video_format(const ndi_video_frame& picture) {
  uyvy_ = picture.fourcc == kNdiFourccUYVY;
  if (stream_texture_ && picture.xres == width() && picture.yres == height()) return;
  open_media(picture.xres, picture.yres, 50, livecapture_frame_ms(picture.frame_rate_n, picture.frame_rate_d), true);
  if (picture.frame_rate_n <= 0 || picture.frame_rate_d <= 0) {
    KTV_INFO("NDI: " + get_filename() + " gives no frame rate (" + std::to_string(picture.frame_rate_n) + " / " +
             std::to_string(picture.frame_rate_d) + "); 30 frames per second assumed");
  }
  auto texture = std::make_shared<ktv_ringstreamtexture>();
  // UYVY: two pixels in each 4-byte texel.
  texture->init(uyvy_ ? (picture.xres + 1) / 2 : picture.xres, picture.yres, ktv_streamtexture::kFlagFourBytes);
  stream_texture_ = texture;
}

namespace {
bool usable_picture(const ndi_video_frame& picture) {
  return picture.data && picture.xres > 0 && picture.yres > 0 && picture.xres <= kMaxSide && picture.yres <= kMaxSide &&
         (picture.fourcc == kNdiFourccUYVY || picture.fourcc == kNdiFourccBGRA);
}
}  // namespace

void ktv_livecapture::ndi_first_frame_step() {
  t_ndi_frameresult* record = ndi_->first_frame.load();
  if (!record || !ndi_->video_ready.load()) return;
  ndi_library& library = *ndi_->library;
  ktv_singleton_ref<ktv_configuration> config;
  if (record->audio.data && !audio_feed_ && config->get_bool(kLiveSection, "ndi_receive_audio", false)) {
    const int rate = audio_output_sample_rate();
    if (record->audio.channels > 0 && record->audio.channels <= kMaxAudioChannels && rate > 0) {
      audio_channels_ = record->audio.channels;
      audio_feed_ = t_audiomanager_clip::create(rate, static_cast<unsigned>(audio_channels_));
      if (audio_channel_mapping_.empty()) {
        for (int i = 0; i < audio_channels_; ++i) audio_channel_mapping_.push_back(i);
      }
    }
  }
  if (record->audio.data) {
    try {
      library.recv_free_audio(ndi_->receiver, record->audio);
    } catch (...) {
      ndi_log.caught("freeing the first sound");
    }
    record->audio.data = nullptr;
  }
  if (!record->video.data) return;
  if (usable_picture(record->video)) ndi_apply_video_format(record->video);
  try {
    library.recv_free_video(ndi_->receiver, record->video);
  } catch (...) {
    ndi_log.caught("freeing the first picture");
  }
  record->video.data = nullptr;
}

void ktv_livecapture::ndi_audio_pull(user_ptr user) {
  ndi_library& library = *ndi_->library;
  const int rate = audio_output_sample_rate();
  if (rate <= 0) return;
  const int64_t now = steady_ns();
  if (last_audio_time_ == INT64_MAX) last_audio_time_ = now;
  const float elapsed_us = static_cast<float>((now - last_audio_time_) / 1000);
  last_audio_time_ = now;
  // At most one block the clip feed takes (a long pause between draws drops the oldest sound).
  const int most =
      static_cast<int>(kAudioClipMaxBlockBytes / (sizeof(int16_t) * static_cast<size_t>(std::max(audio_channels_, 1))));
  const int samples = std::clamp(static_cast<int>(elapsed_us / 1000000.0f * static_cast<float>(rate)), 0, most);
  if (samples == 0) return;
  ndi_audio_frame frame;
  library.framesync_capture_audio(ndi_framesync_, frame, rate, audio_channels_, samples);
  if (!frame.data) return;
  const int channels = std::clamp(frame.channels, 0, kMaxAudioChannels);
  const int count = std::clamp(frame.samples, 0, most);
  audio_block_.assign(static_cast<size_t>(channels) * static_cast<size_t>(count), 0);
  ndi_audio_interleaved_16s interleaved;
  interleaved.sample_rate = frame.sample_rate;
  interleaved.channels = channels;
  interleaved.samples = count;
  interleaved.reference_level = 20;
  interleaved.data = audio_block_.data();
  if (channels > 0 && count > 0) library.audio_to_interleaved_16s(frame, interleaved);
  library.framesync_free_audio(ndi_framesync_, frame);
  if (channels != audio_channels_ || count == 0) return;
  // The volume is the drawing clip's; without one the block is dropped.
  ktv_media_user* clip = user.raw();
  if (!clip) return;
  const float volume = static_cast<float>(clip->get_audio_gain(0));
  // Time-scale 1: the source's sound at its own tempo.
  audiomanager_write_clip_samples(audio_feed_.get(), 1.0f, audio_channels_, audio_channel_mapping_,
                                  audio_block_.size() * sizeof(int16_t), audio_block_.data(), volume);
}

unsigned int ktv_livecapture::ndi_frame_step(user_ptr user) {
  if (ndi_ && ndi_->first_frame.load() && !stream_texture_) {
    ndi_first_frame_step();
    if (stream_texture_) delete ndi_->first_frame.exchange(nullptr);
  }
  const auto placeholder = [] {
    const unsigned int texture = livecapture_ndi_placeholder_image(0).texture;
    return texture ? texture : g_tex_black;
  };
  // Before the first picture, and after a first picture the media could not show (the frame
  // synchroniser's next one then makes the stream texture).
  if (!ndi_ || (!stream_texture_ && !ndi_->video_ready.load())) return placeholder();
  ndi_library& library = *ndi_->library;
  try {
    if (audio_feed_) ndi_audio_pull(user);
    ndi_video_frame picture;
    library.framesync_capture_video(ndi_framesync_, picture, kNdiFormatProgressive);
    if (picture.data) {
      if (usable_picture(picture)) {
        ndi_apply_video_format(picture);
        const size_t row = static_cast<size_t>(picture.xres) * (uyvy_ ? 2 : 4);
        const size_t rows = static_cast<size_t>(picture.yres);
        const uint8_t* bytes = picture.data;
        // Rows padded beyond their pixels are packed tight first.
        if (picture.line_stride > 0 && static_cast<size_t>(picture.line_stride) != row) {
          if (static_cast<size_t>(picture.line_stride) < row) {
            bytes = nullptr;
          } else {
            repacked_.resize(row * rows);
            for (size_t y = 0; y < rows; ++y)
              std::memcpy(repacked_.data() + y * row, picture.data + y * static_cast<size_t>(picture.line_stride), row);
            bytes = repacked_.data();
          }
        }
        if (bytes) stream_texture_->upload(bytes, row * rows, 0, false);
      }
      library.framesync_free_video(ndi_framesync_, picture);
    }
  } catch (...) {
    ndi_log.caught("taking a picture from the frame synchroniser");
  }
  if (!stream_texture_) return placeholder();
  return static_cast<unsigned int>(*stream_texture_);
}

void ktv_livecapture::ndi_close() {
  if (ndi_framesync_ && ndi_) {
    try {
      ndi_->library->framesync_destroy(ndi_framesync_);
    } catch (...) {
      ndi_log.caught("destroying the frame synchroniser");
    }
  }
  ndi_framesync_ = nullptr;
  if (audio_feed_) {
    audiomanager_remove_clip(audio_feed_.get());
    audio_feed_.reset();
  }
  // The receiver goes with the last holder: here, or the connect thread once it has seen the cancel.
  if (ndi_) ndi_->cancel();
  ndi_.reset();
  ndi_end_connect_thread();
}

void ktv_livecapture::ndi_end_connect_thread() {
  if (!ndi_connect_thread_.joinable()) return;
  // Its connection cancelled, the thread ends at once from its pauses; only the runtime's wait for the first picture
  // (recv_capture, up to the configured wait of at most 60 s) cannot be cut short. The capture waits
  // kConnectEndWait for it; a thread still in that wait goes to the thread keeper, which joins it
  // once it returns (the runtime's shut-down waits for it in any case, see stop()).
  std::unique_lock lock(ndi_connect_end_->mutex);
  const bool ended =
      ndi_connect_end_->changed.wait_for(lock, kConnectEndWait, [this] { return ndi_connect_end_->ended; });
  lock.unlock();
  if (ended) {
    ndi_connect_thread_.join();
  } else {
    ktv::keep_thread_until_exit(std::move(ndi_connect_thread_), [end = ndi_connect_end_] { return end->is_ended(); });
  }
  ndi_connect_end_.reset();
}

// --- PTZ ---

bool ktv_livecapture::ptz_is_supported() {
  if (ptz_supported_ != -1) return ptz_supported_ != 0;
  if (!ndi_ || !ndi_->receiver) {
    ptz_supported_ = 0;
    return false;
  }
  bool supported = false;
  try {
    supported = ndi_->library->ptz_is_supported(ndi_->receiver);
  } catch (...) {
    ndi_log.caught("asking for PTZ support");
  }
  ptz_supported_ = supported ? 1 : 0;
  return supported;
}

bool ktv_livecapture::ptz_command(const std::string& command, const std::vector<std::string>& arguments) {
  const bool supported = ptz_is_supported();
  if (command == "ptz_is_supported") return supported;
  if (!supported) {
    KTV_INFO("ME020: Live device does not support PTZ");
    return false;
  }
  if (arguments.size() > 3) return false;
  float v[3] = {0, 0, 0};
  for (size_t i = 0; i < arguments.size(); ++i) {
    const char* text = arguments[i].c_str();
    char* end = nullptr;
    v[i] = std::strtof(text, &end);
    if (end == text || *end != '\0') return false;
  }
  ndi_library& l = *ndi_->library;
  ndi_receiver r = ndi_->receiver;
  const size_t n = arguments.size();
  try {
    if (n == 0) {
      if (command == "ptz_auto_focus") return l.ptz_auto_focus(r);
      if (command == "ptz_white_balance_auto") return l.ptz_white_balance_auto(r);
      if (command == "ptz_white_balance_indoor") return l.ptz_white_balance_indoor(r);
      if (command == "ptz_white_balance_outdoor") return l.ptz_white_balance_outdoor(r);
      if (command == "ptz_white_balance_oneshot") return l.ptz_white_balance_oneshot(r);
      if (command == "ptz_exposure_auto") return l.ptz_exposure_auto(r);
    } else if (n == 1) {
      if (command == "ptz_zoom") return l.ptz_zoom(r, v[0]);
      if (command == "ptz_zoom_speed") return l.ptz_zoom_speed(r, v[0]);
      if (command == "ptz_store_preset") return l.ptz_store_preset(r, static_cast<int>(v[0]));
      if (command == "ptz_focus") return l.ptz_focus(r, v[0]);
      if (command == "ptz_focus_speed") return l.ptz_focus_speed(r, v[0]);
      if (command == "ptz_exposure_manual") return l.ptz_exposure_manual(r, v[0]);
    } else if (n == 2) {
      if (command == "ptz_recall_preset") return l.ptz_recall_preset(r, static_cast<int>(v[0]), v[1]);
      if (command == "ptz_pan_tilt") return l.ptz_pan_tilt(r, v[0], v[1]);
      if (command == "ptz_pan_tilt_speed") return l.ptz_pan_tilt_speed(r, v[0], v[1]);
      if (command == "ptz_white_balance_manual") return l.ptz_white_balance_manual(r, v[0], v[1]);
    } else if (command == "ptz_exposure_manual_v2") {
      return l.ptz_exposure_manual_v2(r, v[0], v[1], v[2]);
    }
  } catch (...) {
    ndi_log.caught("PTZ command " + command);
  }
  return false;
}
