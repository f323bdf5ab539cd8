// The pacing half of an FFmpeg pipeline: the t_decoder thread, its sound hand-over, picture choice
// and upload, seeks, and the end of a pipeline.

#include "media/ktv_ffmpeg_pipeline.h"

#include "audio/ktv_audio_rate.h"
#include "audio/ktv_audiomanager.h"
#include "media/ktv_syncmaster.h"
#include "core/ktv_crash.h"
#include "core/ktv_log.h"
#include "media/ktv_ffmpeg_decoder.h"
#include "media/ktv_globalmediacache.h"
extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <wx/filename.h>
#include <wx/thread.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <map>
#include <thread>
#include <vector>

static constexpr ktv_logger logger{"FFmpeg pipeline"};

namespace {

// The longest wait for the read-ahead's next picture.
constexpr int kPictureWaitMs = 5000;

// The pipelines alive and the threads that run them. A pipeline's thread deletes its pipeline and
// then marks itself finished; it is joined by whoever comes next: the next pipeline's start, or the
// media cache's wait for all of them.
struct live_pipelines {
  std::mutex mutex;  // guards count, threads and finished
  std::condition_variable changed;
  int count = 0;
  std::map<std::thread::id, std::thread> threads;  // not joined yet
  std::vector<std::thread::id> finished;           // their pipeline deleted, they only return

  // Joins the finished threads (outside the lock: their last step takes it).
  void join_finished(std::unique_lock<std::mutex>& lock) {
    std::vector<std::thread> ending;
    for (const std::thread::id id : finished) {
      if (auto it = threads.find(id); it != threads.end()) {
        ending.push_back(std::move(it->second));
        threads.erase(it);
      }
    }
    finished.clear();
    lock.unlock();
    for (std::thread& thread : ending) thread.join();
    lock.lock();
  }
};
// Never destroyed: a pipeline's thread may still end (and count itself out) while the process runs
// its exit handlers, when the media cache's wait ran out.
live_pipelines& pipelines() {
  static live_pipelines* p = new live_pipelines;
  return *p;
}

// The process's exit: the threads that have deleted their pipeline are joined, and one still at work
// (the media cache's wait ran out, or the process ends without it) is left to end with the process.
// At namespace scope, so made when the library is loaded and run after every function-local static
// made later, the media cache's included.
struct t_pipelines_exit {
  ~t_pipelines_exit() {
    live_pipelines& p = pipelines();
    std::unique_lock lock(p.mutex);
    p.join_finished(lock);
    for (auto& [id, thread] : p.threads) thread.detach();
    p.threads.clear();
  }
} g_pipelines_exit;

int32_t wanted_frame_plus_one(double frame) {
  if (!std::isfinite(frame)) return 1;
  return static_cast<int32_t>(std::clamp(std::floor(frame + 0.5), -1.0e9, 1.0e9)) + 1;
}

std::string name_without_extension(const std::string& path) {
  return wxFileName(wxString::FromUTF8(path)).GetName().utf8_string();
}

}  // namespace

void t_decoder_stopper::operator()(t_decoder* pipeline) const {
  if (pipeline) pipeline->stop();
}

t_decoder_ptr t_decoder::create(std::unique_ptr<ktv_ffmpeg_decoder> decoder, bool planar_420, int64_t start_ms) {
  if (!decoder) return nullptr;
  decoder->open();  // normally open already; "already open" is no failure
  t_decoder* pipeline = nullptr;
  try {
    pipeline = new t_decoder(std::move(decoder), planar_420, start_ms);
  } catch (...) {
    logger.caught("making a pipeline");
    return nullptr;
  }
  try {
    // From here the pipeline belongs to its thread, which deletes it when its body has ended. The
    // thread is kept with the pipelines (under their lock, so it cannot mark itself finished before).
    live_pipelines& p = pipelines();
    std::unique_lock lock(p.mutex);
    p.join_finished(lock);
    std::thread thread([pipeline] {
      pipeline->entry();
      pipeline->wait_for_release();
      delete pipeline;
      live_pipelines& p = pipelines();
      {
        std::lock_guard lock(p.mutex);
        p.finished.push_back(std::this_thread::get_id());
      }
      p.changed.notify_all();
    });
    p.threads.emplace(thread.get_id(), std::move(thread));
  } catch (...) {
    logger.caught("starting its thread");
    delete pipeline;
    return nullptr;
  }
  return t_decoder_ptr(pipeline);
}

t_decoder::t_decoder(std::unique_ptr<ktv_ffmpeg_decoder> decoder, bool planar_420, int64_t start_ms)
    : decoder_(std::move(decoder)),
      planar_420_(planar_420),
      has_video_(decoder_->has_video()),
      width_(decoder_->get_width()),
      height_(decoder_->get_height()),
      channels_(decoder_->get_audio_channels()),
      fps_(decoder_->get_frame_rate() > 0 ? decoder_->get_frame_rate() : 25.0),
      name_(name_without_extension(decoder_->get_file_name())),
      start_ms_(std::max<int64_t>(0, start_ms)) {
  {
    std::lock_guard lock(pipelines().mutex);
    ++pipelines().count;
  }
  unpacker_ = std::make_unique<t_unpacker>(*decoder_, "ffunpacker_" + name_);
  // The picture the decoder holds already (the media decoded the first one at its open).
  unpacker_->queue_current_picture();
  if (decoder_->has_audio() && channels_ > 0) {
    feed_ = t_audiomanager_clip::create(audio_output_sample_rate(), static_cast<unsigned>(channels_));
  }
  if (wxThread::IsMain() && g_globalmediacache) {
    std::lock_guard lock(unpacker_->picture_lock());
    make_texture();
  }
  unpacker_->more_wanted().post();
}

t_decoder::~t_decoder() {
  unpacker_.reset();  // ends and joins the read-ahead thread before the decoder goes
  feed_.reset();
  texture_.reset();  // only still here when the thread never started (on the creating thread)
  if (decoder_) decoder_->close();
  decoder_.reset();
  std::lock_guard lock(pipelines().mutex);
  --pipelines().count;
  pipelines().changed.notify_all();
}

int t_decoder::live_count() {
  std::lock_guard lock(pipelines().mutex);
  return pipelines().count;
}

bool t_decoder::wait_for_all_ended(int timeout_ms) {
  live_pipelines& p = pipelines();
  std::unique_lock lock(p.mutex);
  const bool ended = p.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                        [&] { return p.count == 0 && p.finished.size() == p.threads.size(); });
  p.join_finished(lock);
  return ended;
}

void t_decoder::make_texture() {
  if (texture_state_ != t_texture_state::pending) return;
  texture_ = std::make_unique<ktv_ringstreamtexture>();
  const int flags = ktv_streamtexture::kFlagFourBytes | (planar_420_ ? ktv_streamtexture::kFlagPlanar420 : 0);
  texture_->init(has_video_ ? width_ : 1, has_video_ ? height_ : 1, flags);
  texture_state_ = t_texture_state::live;
}

GLuint t_decoder::get_texture(int32_t frame, int depth) {
  // The texture pointer changes only on this thread; the lock is for the producer's view of it.
  if (texture_state_ == t_texture_state::pending && !stop_) {
    std::lock_guard lock(unpacker_->picture_lock());
    make_texture();
  }
  const GLuint texture = texture_ ? texture_->get_texture_for_frame(frame, depth) : 0;
  fetches_.fetch_add(1);
  if (waiting_.exchange(false)) wake_.post();
  return texture;
}

void t_decoder::set_speed(double speed) { speed_ = std::floor(speed * 1e4 + 0.5) / 1e4; }

void t_decoder::set_time_source(std::shared_ptr<ktv_sync_link> source) {
  {
    std::lock_guard lock(decoder_lock_);
    time_source_ = std::move(source);
  }
  source_set_.notify_all();
}

void t_decoder::set_audio_mapping(const std::vector<int>& channel_map) {
  {
    std::lock_guard lock(decoder_lock_);
    channel_map_ = channel_map;
  }
  remove_feed_from_outputs();
}

bool t_decoder::is_ready() { return texture_ && texture_->get_uploaded_count() > 1; }

std::vector<int32_t> t_decoder::texture_frames() {
  return texture_ ? texture_->get_ring_frames() : std::vector<int32_t>();
}

int t_decoder::uploaded_count() { return texture_ ? texture_->get_uploaded_count() : 0; }

void t_decoder::remove_feed_from_outputs() {
  // The feed functions never create the audio manager: sound goes to it only while someone holds it.
  if (feed_) audiomanager_remove_clip(feed_.get());
}

void t_decoder::stop() {
  stop_ = true;
  {
    std::lock_guard lock(decoder_lock_);
    time_source_.reset();
  }
  source_set_.notify_all();
  wake_.post();
  unpacker_->frame_ready().post();
  {
    // GL objects go on this (the GUI) thread; the producer finds the texture gone under the lock.
    std::lock_guard lock(unpacker_->picture_lock());
    texture_.reset();
    texture_state_ = t_texture_state::deleted;
  }
  remove_feed_from_outputs();
  // The last touch of the object: once released_ is set and the lock is let go, the thread may
  // delete it, so the wake-up is sent while the lock is held.
  std::lock_guard lock(decoder_lock_);
  released_ = true;
  source_set_.notify_all();
}

void t_decoder::wait_for_release() {
  std::unique_lock lock(decoder_lock_);
  source_set_.wait(lock, [this] { return released_; });
}

int t_decoder::seek(int64_t ms, double* progress) {
  if (ms < 0) return FFMPEG_DECODER_INCORRECT_ARGUMENTS;
  // The decoder belongs to the unpacker except while this lock is held.
  std::lock_guard seek_guard(unpacker_->seek_lock());
  const auto report = [&](int64_t position_ms) {
    if (!progress) return;
    const int64_t duration = decoder_->get_duration_ms();
    *progress =
        duration > 0 ? std::clamp(static_cast<double>(position_ms) / static_cast<double>(duration), 0.0, 1.0) : 0.0;
  };
  if ((has_video_ || decoder_->has_audio()) && unpacker_->last_result() != FFMPEG_DECODER_VIDEO_END) {
    // Already there (the read-ahead is within a few pictures of it): the position asked for is
    // where the clip stands.
    const double p = static_cast<double>(decoder_->get_position_ms()) / 1000.0;
    const double e = has_video_ ? 5.0 / fps_ : 0.5;
    if (ms == 0 && e >= p) {
      std::lock_guard sound(unpacker_->sound_lock());
      samples_written_ = 0;
      report(0);
      return FFMPEG_DECODER_OK;
    }
    if (ms > 0 && std::fabs(p * 1000.0 - static_cast<double>(ms)) < e * 1000.0) {
      report(ms);
      return FFMPEG_DECODER_OK;
    }
  }
  seeks_.fetch_add(1);  // before the queues go: a look that finds them emptied also finds the count
  unpacker_->empty_queues();
  waiting_ = false;
  // Video lands on the frame shown at ms; its sound is read on from there.
  int code;
  if (has_video_) {
    code = decoder_->seek_exact(ms);
    if (code == FFMPEG_DECODER_OK && decoder_->has_audio()) decoder_->seek_audio(ms);
  } else {
    code = decoder_->seek_ms(ms);
  }
  const int64_t position_ms = decoder_->get_position_ms();
  report(position_ms);
  unpacker_->set_last_result(FFMPEG_DECODER_OK);
  unpacker_->set_frame_counter(has_video_ ? static_cast<int32_t>(std::floor(position_ms / 1000.0 * fps_ + 0.5))
                                          : static_cast<int32_t>(position_ms * 20 / 1000));
  // The picture the seek landed on is the first one shown, not skipped.
  if (code == FFMPEG_DECODER_OK) unpacker_->queue_current_picture();
  if (feed_) {
    std::lock_guard sound(unpacker_->sound_lock());
    const double seconds = static_cast<double>(decoder_->get_audio_position_ms()) / 1000.0;
    samples_written_ = static_cast<int64_t>(channels_ * (audio_output_sample_rate() * seconds));
    audiomanager_flush_clip(feed_.get());
  }
  unpacker_->more_wanted().post();
  return code;
}

void t_decoder::entry() {
  install_se_translator();
  set_thread_name("ffdecoder_" + name_);
  // The read-ahead has not started: the seek has the decoder to itself.
  if (start_ms_ > 0) seek(start_ms_, nullptr);
  try {
    unpacker_->start();
  } catch (...) {
    const std::string component = "FFmpeg pipeline " + name_;
    ktv_logger(component).caught("starting the read-ahead thread, the pipeline ends");
    return;
  }
  const double d = has_video_ ? 1.0 / fps_ : 1.0 / 30.0;
  try {
    while (step(d, d * 1000.0)) {
    }
  } catch (const std::exception& e) {
    KTV_INFO(std::string("S021: General severe fault in: t_decoder (") + e.what() + ")");
  } catch (...) {
    KTV_INFO("S021: General severe fault in: t_decoder");
  }
  // Nothing is written after this: the feed's FIFOs fade out and let it go.
  remove_feed_from_outputs();
}

bool t_decoder::step(double frame_seconds, double frame_ms) {
  double time_ms = 0, seek_ms = -1, frame = 0;
  // A fetch between reading the clip's frame and setting the flag below wakes nobody, and a seek of
  // the GUI thread in that time queues pictures the frame read before it would drop as stale: the
  // counts show both at the look. The step's own seek below counts too, so that its look also waits
  // for the next step (which reads the frame afresh).
  const uint32_t fetches = fetches_.load();
  const uint32_t seeks = seeks_.load();
  {
    std::unique_lock lock(decoder_lock_);
    source_set_.wait(lock, [this] { return stop_ || time_source_; });
    if (stop_) return false;
    if (!time_source_->sync_times(time_ms, seek_ms, frame)) {
      time_source_.reset();  // the user has gone; wait for the next one
      return true;
    }
  }
  const double speed = speed_.load();
  if (seek_ms >= 0 && std::isfinite(seek_ms) && speed != 0) {
    seek(static_cast<int64_t>(seek_ms), nullptr);
    // The first step of the read-ahead after the seek, but never longer than a picture is waited
    // for: a read-ahead that has reached the end (sound that ends within its top-up) decodes no
    // further step. A seek to where the clip already stands asks nothing of the read-ahead, whose
    // queue may be full: no step would come, so there is nothing to wait for.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPictureWaitMs);
    while (seeks_.load() != seeks && !stop_ && unpacker_->last_result() != FFMPEG_DECODER_VIDEO_END &&
           !unpacker_->frame_ready().wait_for_ms(100) && std::chrono::steady_clock::now() < end) {
    }
  }
  bool ready;
  if (speed == 1.0) {
    push_audio(frame_seconds, time_ms / 1000.0);
    ready = true;
  } else {
    std::lock_guard lock(unpacker_->picture_lock());
    ready = !unpacker_->pictures().empty();
  }
  if (!waiting_) {
    if (!ready) {
      unpacker_->more_wanted().post();
      wake_.wait_for_ms(5);
      return !stop_;
    }
    wait_for_picture();
    // At most one look at the queue per drawn frame. The flag is set before the look: a fetch that
    // comes while the thread looks or uploads (and hands out the buffer for the next picture) clears
    // it and so asks for the next look. Set after the look, it would wipe out that fetch, and the
    // picture would wait for one more drawn frame.
    waiting_ = true;
    const t_pick pick = upload_for_frame(frame, seeks);
    if (pick == t_pick::gone) return false;
    // Cases for another look at once rather than at the next fetch:
    // - a seek of the user's since the frame was read: the frame is read afresh;
    // - behind the user's clock (its first pictures came late, or the drawn frames are further apart
    //   than the read-ahead reaches): the next pictures are taken as they are decoded, not one batch
    //   per drawn frame, so the pipeline catches up instead of dropping every batch for ever; also at
    //   the end of the stream, where the last pictures may have been queued after this look;
    // - a picture kept for the future may be the one a fetch since the frame was read asks for.
    const bool look_again =
        pick == t_pick::sought || pick == t_pick::behind || (pick == t_pick::kept && fetches_.load() != fetches);
    if (look_again && !stop_) {
      waiting_ = false;
      return true;
    }
  }
  if (stop_) return false;
  // Wait for the next fetch, or 1.5 frames (the flag then stays set: sound and seeks go on).
  wake_.wait_for_ms(static_cast<unsigned long>(1.5 * frame_ms));
  return !stop_;
}

void t_decoder::wait_for_picture() {
  auto empty = [this] {
    std::lock_guard lock(unpacker_->picture_lock());
    return unpacker_->last_result() != FFMPEG_DECODER_VIDEO_END && has_video_ && unpacker_->pictures().empty();
  };
  if (!empty()) return;
  // A stale post goes before the request, and the queue is looked at again after every post: the
  // unpacker may answer the request before this thread waits, and then wait itself with a full queue.
  unpacker_->frame_ready().try_take();
  unpacker_->more_wanted().post();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPictureWaitMs);
  while (!stop_ && empty() && std::chrono::steady_clock::now() < end) unpacker_->frame_ready().wait_for_ms(100);
}

t_decoder::t_pick t_decoder::upload_for_frame(double wanted_frame, uint32_t seeks) {
  std::lock_guard lock(unpacker_->picture_lock());
  if (texture_state_ == t_texture_state::deleted || stop_) return t_pick::gone;
  if (seeks_.load() != seeks) return t_pick::sought;
  if (!texture_) return t_pick::kept;  // made at the first fetch
  const bool fresh = texture_->get_uploaded_count() <= 1;
  const int32_t b = wanted_frame_plus_one(wanted_frame);
  std::deque<t_unpacked_frame>& queue = unpacker_->pictures();
  bool dropped = false;
  while (!queue.empty()) {
    const int32_t number = queue.front().frame_number;
    if (!fresh && number > b) return t_pick::kept;  // it belongs to the future
    unpacker_->more_wanted().post();
    if (static_cast<int64_t>(b) - number < 2 || fresh) {
      // Only into a buffer the GUI thread has handed out since the last picture: a commit without
      // one would file the previous picture under this frame's number. The picture waits for the
      // next fetch instead.
      if (!texture_->get_write_buffer()) return t_pick::kept;
      t_unpacked_frame picture = unpacker_->pop_picture();
      upload_picture(picture);
      return t_pick::uploaded;
    }
    unpacker_->pop_picture();  // stale: freed without upload
    dropped = true;
  }
  return dropped ? t_pick::behind : t_pick::kept;
}

void t_decoder::upload_picture(t_unpacked_frame& picture) {
  if (!picture.picture) {
    texture_->upload(picture.data, static_cast<size_t>(picture.size), picture.frame_number, false);
    return;
  }
  // The write buffer is the texture's loan to this thread until the commit.
  if (auto* buffer = static_cast<uint8_t*>(texture_->get_write_buffer())) {
    const AVFrame* f = picture.picture;
    if (planar_420_) {
      // Planes as the texture's layout wants them; a picture smaller than the stream's is not read.
      if (f->format == AV_PIX_FMT_YUV420P && f->width >= width_ && f->height >= height_) {
        const size_t c = static_cast<size_t>(width_) * static_cast<size_t>(height_ - height_ % 16 + 16);
        ffmpeg_copy_yuv420_planes(f, width_, height_, buffer, buffer + c + c / 4, buffer + c);
      }
    } else {
      bgra_.copy(f, width_, height_, buffer);
    }
  }
  texture_->commit(picture.frame_number);
}

void t_decoder::push_audio(double frame_seconds, double time_seconds) {
  // Sound waits in the queue while nobody holds the audio manager (the write would only drop it).
  if (!feed_ || !ktv_singleton_ref<ktv_audiomanager>::peek()) return;
  std::lock_guard sound(unpacker_->sound_lock());
  std::lock_guard lock(decoder_lock_);
  if (!time_source_) return;
  const double rate = audio_output_sample_rate();
  const double lead = g_audiomanager_latency.load() + 3.0 * frame_seconds;
  const auto target = static_cast<int64_t>(channels_ * rate * (lead + time_seconds));
  // Far behind its user (more than ten lead times): the sound is skipped up to the target.
  const bool drop = static_cast<double>(target - samples_written_) > lead * 10.0 * rate;
  const float time_scale = feed_->fill_level() > 0.5 * rate ? 0.95f : 1.0f;
  bool took = false;
  while (samples_written_ < target && !unpacker_->sounds().empty()) {
    t_unpacked_frame block = unpacker_->pop_sound();
    if (!drop) {
      const auto gain = static_cast<float>(time_source_->get_audio_gain(samples_written_));
      audiomanager_write_clip_samples(feed_.get(), time_scale, channels_, channel_map_, static_cast<size_t>(block.size),
                                      reinterpret_cast<const int16_t*>(block.data), gain);
    }
    samples_written_ += block.size / 2;
    took = true;
  }
  // The read-ahead refills the sound also while the user is not drawn.
  if (took) unpacker_->more_wanted().post();
}
