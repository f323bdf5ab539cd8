// SWF media: the header, the settings, the embedded video through the FFmpeg pipelines, the movie
// clocks of short movies and the pointer.

#include "media/ktv_swf_media.h"

#include "media/ktv_syncmaster.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "media/ktv_ffmpeg_decoder.h"
#include "media/ktv_ffmpeg_pipeline.h"
#include "media/ktv_texturepool.h"

#include <wx/filename.h>

#include <atomic>
#include <cmath>

static constexpr ktv_logger logger{"SWF media"};

namespace {

constexpr const char* kSection = "/media/swf/";

// Opens a decoder just for this test and drops it on return. An exception is logged and counts as
// no video, so a damaged file ends as a placeholder instead of failing the opening.
bool has_playable_video(const std::string& path) {
  ktv_ffmpeg_decoder decoder(path);
  try {
    return decoder.open() == FFMPEG_DECODER_OK && decoder.has_video();
  } catch (...) {
    logger.caught("probing " + path);
    return false;
  }
}

}  // namespace

// With a limit of 10, a movie of 10 frames runs by real time and one of 11 follows the clip. A
// single frame never follows. Both sides are widened to signed 64 bits so that a negative limit
// compares as negative.
bool swf_follows_clip_frame(uint32_t frames, int limit) {
  return frames >= 2 && static_cast<int64_t>(frames) > static_cast<int64_t>(limit);
}

// The real-time clock of one pipeline: the movie position prepare_frame reached, and a jump back to
// it each time the movie loops.
class ktv_cached_swf::t_movie_clock : public ktv_syncmaster {
 public:
  // Called here, while the fields and the sync_times override still exist; in the base destructor
  // both would already be gone.
  ~t_movie_clock() override { end_sync(); }
  void advance(double movie_ms, double frame_ms, bool looped) {
    time_ms_ = movie_ms;
    frame_ = frame_ms > 0 ? std::floor(movie_ms / frame_ms) : 0.0;
    if (looped) seek_ms_ = movie_ms;
  }
  void sync_times(double& time_ms, double& seek_ms, double& frame) override {
    time_ms = time_ms_;
    // Taking the jump puts -1, meaning none, in its place, so each loop is reported to one call
    // only.
    seek_ms = seek_ms_.exchange(-1);
    frame = frame_;
  }
  double get_audio_gain(int64_t) override { return 1.0; }

 private:
  // Atomic because prepare_frame writes them on the GUI thread while pipeline threads read them.
  std::atomic<double> time_ms_{0}, frame_{0}, seek_ms_{-1};
};

ktv_cached_swf::ktv_cached_swf() = default;

ktv_cached_swf::~ktv_cached_swf() { clocks_.clear(); }

bool ktv_cached_swf::openVerifyInit(const std::string& path) {
  set_file_name(path);
  ready_ = placeholder_ = false;
  bool open;
  int handler, limit;
  {
    // The inner block lets go of the configuration before any file is read.
    ktv_singleton_ref<ktv_configuration> config;
    open = config->get_bool(kSection, "open", true);
    handler = config->get_int(kSection, "handler", 0);
    limit = config->get_int(kSection, "ASlimit", 10);
  }
  if (!open) {
    set_error_text("SWF files are not opened (\"/media/swf/\" \"open\" is off)");
    return false;
  }
  std::string reason;
  if (!swf_read_header(path, info_, reason)) {
    set_error_text("flash error: can't get info (" + reason + ")");
    return false;
  }
  if (info_.frame_count == 0) {
    set_error_text("flash error: can't get info (the SWF header gives no frames)");
    return false;
  }
  // Taken once: each pipeline gets the clock of its mode when it is lent, so the mode stays until the
  // media is opened again.
  follows_clip_frame_ = swf_follows_clip_frame(info_.frame_count, limit);
  // The parser has refused rates that are not above 0; 25 frames per second give 40 ms.
  const auto header_frame_ms = static_cast<float>(1000.0 / info_.frames_per_second);
  if (handler != 1) {
    // Size and timing are set even though the file is refused, while ready_ stays false and keeps
    // the frame methods idle.
    open_media(info_.width, info_.height, info_.frame_count, header_frame_ms, false);
    set_error_text("SWF animations are not played (\"/media/swf/\" \"handler\" is " + std::to_string(handler) +
                   "; 1 plays the video an SWF file carries)");
    return false;
  }
  ready_ = true;
  // Both the probe and the base class's opening must succeed; if either fails, the still
  // placeholder takes over.
  if (has_playable_video(path) && ktv_ffmpegmedia::openVerifyInit(path)) return true;
  // The movie's own size and timing, whatever the video's opening left behind.
  open_media(info_.width, info_.height, info_.frame_count, header_frame_ms, false);
  // Opening as a placeholder counts as success, so an error text left by the failed video opening
  // is cleared.
  set_error_text({});
  placeholder_ = true;
  KTV_INFO("SWF " + wxFileName(wxString::FromUTF8(path)).GetFullName().utf8_string() +
           ": no video stream to play (vector animation and ActionScript are not played); a still placeholder is "
           "shown");
  return true;
}

void ktv_cached_swf::prepare_frame(uint32_t frame) {
  if (!ready_) return;
  const int64_t now = frame_clock_millis();
  // The first call advances by nothing, and a clock that steps back counts as 0, so the movie
  // never runs backwards here.
  const int64_t step = last_advance_ms_ < 0 ? 0 : std::max<int64_t>(0, now - last_advance_ms_);
  last_advance_ms_ = now;
  const double ms = frame_ms();
  if (follows_clip_frame_) {
    // The position comes straight from the clip's frame, and the movie clocks are not touched in
    // this mode.
    movie_ms_ = static_cast<double>(wrap_frame_index(frame)) * ms;
    return;
  }
  movie_ms_ += static_cast<double>(step);
  const double length = static_cast<double>(frame_count()) * ms;
  const bool looped = length > 0 && movie_ms_ >= length;
  // The remainder is kept so that no time is lost at the loop: 10 frames of 40 ms last 400 ms, and
  // 390 + 33 = 423 becomes 23.
  if (looped) movie_ms_ = std::fmod(movie_ms_, length);
  if (length <= 0) movie_ms_ = 0;
  for (auto& entry : clocks_) entry.second->advance(movie_ms_, ms, looped);
}

// The count passed in is ignored in favour of the header's, so a video stream of another length
// does not change the movie's.
bool ktv_cached_swf::open_media(int32_t width, int32_t height, uint32_t, float frame_ms, bool dxt5) {
  return ktv_ffmpegmedia::open_media(width, height, info_.frame_count, frame_ms, dxt5);
}

uint32_t ktv_cached_swf::movie_frame() const {
  const double ms = frame_ms();
  // The small addition absorbs rounding: a quotient of 2.9999999999 would otherwise floor to frame
  // 2 instead of 3.
  return ms > 0 ? wrap_frame_index(std::floor(movie_ms_ / ms + 1e-9)) : 0;
}

std::shared_ptr<ktv_sync_link> ktv_cached_swf::time_source_for(const user_ptr& user) {
  if (follows_clip_frame_) return ktv_ffmpegmedia::time_source_for(user);
  // The raw pointer serves only as a key and keeps no user alive; update_decoder removes the entry
  // once the user has no pipeline.
  std::unique_ptr<t_movie_clock>& clock = clocks_[user.raw()];
  if (!clock) clock = std::make_unique<t_movie_clock>();
  clock->advance(movie_ms_, frame_ms(), true);  // a new pipeline starts where the movie is
  return clock->sync_link();
}

void ktv_cached_swf::loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t depth) {
  if (!ready_) return;
  if (placeholder_) {
    texture = g_tex_checker;
    return;
  }
  // The parameter carries the frame number into the base call, so a real-time movie replaces the
  // clip's frame with its own.
  if (!follows_clip_frame_) texture = movie_frame();
  ktv_ffmpegmedia::loadFrameIntoTexture(texture, std::move(user), depth);
}

void ktv_cached_swf::attach_user(user_ptr user) {
  if (!placeholder_) ktv_ffmpegmedia::attach_user(std::move(user));
}

void ktv_cached_swf::request_frames(bool add, user_ptr user) {
  if (placeholder_) {
    // Goes past ktv_ffmpegmedia to its base, as a placeholder has no video to decode.
    ktv_cached_media::request_frames(add, std::move(user));
  } else {
    ktv_ffmpegmedia::request_frames(add, std::move(user));
  }
}

void ktv_cached_swf::update_decoder() {
  // The base runs first, so the sweep below judges by the pipelines that this update left.
  ktv_ffmpegmedia::update_decoder();
  // A clock whose user holds no pipeline any more goes; a pipeline still ending finds it empty.
  for (auto it = clocks_.begin(); it != clocks_.end();) it = pipeline_of(it->first) ? std::next(it) : clocks_.erase(it);
}

void ktv_cached_swf::limit_speed(user_ptr user, double& speed) {
  // The user is passed as a copy, not moved, because its raw pointer is needed below.
  ktv_ffmpegmedia::limit_speed(user, speed);
  if (placeholder_ || follows_clip_frame_) return;
  // A movie that runs by real time keeps running (with its sound) whatever the clip's speed.
  if (t_decoder* pipeline = pipeline_of(user.raw())) pipeline->set_speed(1.0);
}

void ktv_cached_swf::seek_user(user_ptr user, uint32_t frame, double& progress) {
  // A movie that runs by real time is never sought.
  if (!placeholder_ && follows_clip_frame_) ktv_ffmpegmedia::seek_user(std::move(user), frame, progress);
}

bool ktv_cached_swf::is_user_ready(user_ptr user) {
  if (!ready_) return false;
  // A placeholder is ready at once, having no frames to wait for.
  return placeholder_ || ktv_ffmpegmedia::is_user_ready(std::move(user));
}

std::string ktv_cached_swf::get_shader_name() {
  return placeholder_ ? ktv_cached_media::get_shader_name() : ktv_ffmpegmedia::get_shader_name();
}

std::string ktv_cached_swf::get_slowmotion_shader_name() {
  return placeholder_ ? ktv_cached_media::get_slowmotion_shader_name() : ktv_ffmpegmedia::get_slowmotion_shader_name();
}

void ktv_cached_swf::preload_decoders() {
  if (ready_ && !placeholder_) ktv_ffmpegmedia::preload_decoders();
}

int ktv_cached_swf::pointer_input(double x, double y, int pointer_state) {
  if (!ready_ || pointer_state == 3) return pointer_state;
  pointer_.x = static_cast<int>(width() * x);
  // Input y runs from the bottom and the stored y from the top: at height 400, y 0.25 becomes 300.
  pointer_.y = static_cast<int>(height() * (1 - y));
  pointer_.buttons = pointer_state == 0;
  return 0;
}
