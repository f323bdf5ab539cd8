/*
 * Plays HAP movies by decoding frames ahead on a worker thread into pixel buffers, which the GUI
 * thread uploads into a texture per user and slot. A load queues the window of frames from the
 * wanted one on, prefetch_loop decodes the requests, and update_decoder later recycles whatever no
 * load has asked for since its last run. A buffer slot travels from free_ to requests_, through
 * the worker's hands to decoded_ and back to free_, with lock_ guarding those containers. The two
 * threads use GL contexts that share objects, and a fence in each decoded slot puts the worker's
 * writes before the upload.
 */
#include "media/ktv_media_hap.h"

#include "media/ktv_media_user.h"
#include "core/ktv_system.h"
#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_log.h"
#include "gl/ktv_glslproxy.h"
#include "media/ktv_decode_pool.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_hap.h"
#include "media/ktv_hap_probe.h"
#include "media/ktv_media_types.h"
#include "media/ktv_texturepool.h"

#include <GL/glx.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

static constexpr ktv_logger logger{"HAP media"};

namespace {

int prefetch_count() {
  // Read once, at the first call; a later change of the setting has no effect until the process
  // starts again.
  static const int n = [] {
    ktv_singleton_ref<ktv_configuration> config;
    return config->get_int("/media/hap/", "hap_prefetch_frame_count", 3);
  }();
  return n;
}

}  // namespace

ktv_glslproxy* hap_alpha_program() {
  // The pointer is filled without a lock. openVerifyInit calls this before it starts the worker of
  // a "HapM" media, so the worker finds the program already loaded.
  static ktv_glslproxy* program = nullptr;
  if (!program) {
    program = new ktv_glslproxy();  // kept until the process ends
    program->load_shaders("ktv_media_hap::openVerifyInit", "shaders/media/hapqalpha_decode.vert",
                          "shaders/media/hapqalpha_decode.frag");
  }
  return program;
}

ktv_media_hap::ktv_media_hap() = default;

// The worker is joined before anything is released, because it uses the slots, its context and
// format_ without holding the lock. A media whose opening failed early has no thread to join but
// may still hold format_, which is closed here too.
ktv_media_hap::~ktv_media_hap() {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  work_.notify_all();
  if (worker_.joinable()) worker_.join();
  // all_slots_ reaches every buffer, whether its slot is free, queued or decoded.
  for (const slot_ptr& s : all_slots_) {
    s->fence.reset();
    s->pbo.reset();
  }
  user_textures_.clear();
  Display* dpy = static_cast<Display*>(display_);
  if (dpy && worker_context_) glXDestroyContext(dpy, static_cast<GLXContext>(worker_context_));
  if (dpy && pbuffer_) glXDestroyPbuffer(dpy, pbuffer_);
  if (format_) avformat_close_input(&format_);
}

bool ktv_media_hap::probe(const std::string& file_name) { return hap_probe(file_name); }

size_t ktv_media_hap::slot_bytes() const {
  // Kind 2 stores finished RGBA pixels, kind 1 the compressed blocks as they are. At 1920 x 1080
  // that is 8294400 bytes for "HapM", against 2073600 for a format with 16 bytes per 4 x 4 block.
  return decode_kind_ == 2 ? static_cast<size_t>(width()) * height() * 4 : frame_bytes_;
}

// Sets up everything the worker reads without a lock (decode_kind_, frame_bytes_, scratch_,
// display_, the contexts) and starts the thread last. On false, what was opened so far stays in
// the members for the destructor. The packet read for the size check needs no rewind, since
// decode_into seeks before each read.
bool ktv_media_hap::openVerifyInit(const std::string& path) {
  set_file_name(path);
  if (!basic_hap_check(path, format_, video_stream_, audio_stream_, tag_)) return false;
  const AVStream* stream = format_->streams[video_stream_];
  {
    // The first frame vouches for the stream's size before any buffer of that size is made.
    AVPacket* packet = av_packet_alloc();
    // This text stands when no packet could be read; otherwise hap_frame_fits says what is wrong.
    std::string why = "no video frame";
    const bool fits = packet && hap_read_video_packet(format_, video_stream_, packet) &&
                      hap_frame_fits(packet->data, static_cast<size_t>(packet->size), tag_, stream->codecpar->width,
                                     stream->codecpar->height, why);
    av_packet_free(&packet);
    if (!fits) {
      set_error_text("ktv_media_hap::openVerifyInit: " + why + " in " + path);
      return false;
    }
  }
  const AVRational rate =
      stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) {
    set_error_text("no frame rate");
    return false;
  }
  // FFmpeg gives the duration in microseconds. Ten seconds at 30000/1001 frames per second come to
  // 299.7, cut to 299 frames; an unknown duration yields 1, so the frame count is never zero.
  const int64_t duration = format_->duration > 0 ? format_->duration : 0;
  const uint32_t frames = static_cast<uint32_t>(
      std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(duration) * rate.num / rate.den / 1000000.0)));
  const float frame_ms = static_cast<float>(1000.0 * rate.den / rate.num);
  decode_kind_ = tag_ == "HapM" ? 2 : 1;
  const bool dxt5 = tag_ != "Hap1" && tag_ != "HapY";
  if (!open_media(stream->codecpar->width, stream->codecpar->height, frames, frame_ms, dxt5)) return false;
  frame_bytes_ = static_cast<uint32_t>(hap_texture_bytes_of_tag(tag_, 0, width(), height()));
  scratch_.resize(frame_bytes_);

  // The prefetch thread's context shares objects with the program's, current on a pbuffer of its own.
  Display* dpy = glXGetCurrentDisplay();
  GLXContext share = glXGetCurrentContext();
  // Without a current context here the worker gets none either: it still runs, but hands every
  // request back undecoded.
  if (dpy && share) {
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(dpy, DefaultScreen(dpy), attributes, &count);
    if (configs && count > 0) {
      // One pixel is enough, because the pbuffer only serves to make the context current; the
      // alpha pass draws into a framebuffer of its own.
      const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
      pbuffer_ = glXCreatePbuffer(dpy, configs[0], size);
      worker_context_ = glXCreateNewContext(dpy, configs[0], GLX_RGBA_TYPE, share, True);
      display_ = dpy;
    }
    if (configs) XFree(configs);
  }
  if (decode_kind_ == 2) hap_alpha_program();
  try {
    worker_ = std::thread([this] { prefetch_loop(); });
  } catch (...) {
    logger.caught("starting the prefetch thread of " + path);
    set_error_text("ktv_media_hap::openVerifyInit: could not create worker thread " + path);
    return false;
  }
  video_codec_name += tag_ + " accelerated playback";
  pixel_format_name.clear();
  audio_codec_name = "(No audio supported)";
  return true;
}

// "HapY" reaches the screen still as scaled YCoCg, so its shader has to convert the colours.
// "HapM" was already turned into RGBA by the worker and takes the same shader as the remaining
// tags.
std::string ktv_media_hap::get_shader_name() { return tag_ == "HapY" ? "sys_Hap_YCoCg" : "sys_BGRAFlipY"; }
std::string ktv_media_hap::get_slowmotion_shader_name() {
  return tag_ == "HapY" ? "sys_Hap_YCoCg_slomo" : "sys_SlowMotion";
}

void ktv_media_hap::get_speed_range(float& minimum, float& maximum) {
  minimum = -5.0f;
  maximum = 5.0f;
}

void ktv_media_hap::limit_speed(user_ptr, double& speed) { speed = std::clamp(speed, -5.0, 5.0); }

bool ktv_media_hap::is_user_ready(user_ptr) {
  std::lock_guard lock(lock_);
  // One decoded frame is enough, whichever it is and whichever user it was decoded for.
  return !decoded_.empty();
}

bool ktv_media_hap::is_frame_decoded(uint32_t frame) {
  std::lock_guard lock(lock_);
  return decoded_.count(frame) > 0;
}

size_t ktv_media_hap::decoded_count() {
  std::lock_guard lock(lock_);
  return decoded_.size();
}

size_t ktv_media_hap::user_texture_count(user_ptr user) const {
  auto it = user_textures_.find(user.raw());
  return it == user_textures_.end() ? 0 : it->second.size();
}

void ktv_media_hap::request_frames(bool add, user_ptr user) {
  if (!add) {
    // Textures are keyed by the user's address, so they must go with the user: a later user at the
    // same address would otherwise find the old images.
    auto it = user_textures_.find(user.raw());
    if (it != user_textures_.end()) user_textures_.erase(it);
  }
  ktv_cached_media::request_frames(add, user);
}

std::vector<uint32_t> ktv_media_hap::window(uint32_t frame, double speed) {
  const int rate = engine_framerate();
  // With the default count of 3 and the factor 2.0 the window covers distances below 6: a media at
  // normal speed with a step of 1 gets the wanted frame and the five after it.
  return hap_prefetch_window(frame, speed, 2.0, frame_ms(), frame_count(), prefetch_count(),
                             1000.0 / std::max(1, rate));
}

// Queues each frame of the window that is neither decoded nor queued yet, then drops the requests
// outside the window. GL calls and allocation happen between the locked parts, so the worker is
// not held up by them. Needs a current context to create buffers.
void ktv_media_hap::schedule_prefetch(uint32_t frame, double speed) {
  const std::vector<uint32_t> w = window(frame, speed);
  const std::set<uint32_t> in_window(w.begin(), w.end());
  for (uint32_t b : w) {
    slot_ptr slot;
    {
      std::lock_guard lock(lock_);
      if (decoded_.count(b) ||
          std::any_of(requests_.begin(), requests_.end(), [b](const slot_ptr& s) { return s->frame == b; })) {
        continue;
      }
      if (!free_.empty()) {
        slot = free_.front();
        free_.pop_front();
      }
    }
    // The pool grows only when no free slot is left. all_slots_ keeps a second reference, so the
    // destructor finds the buffer wherever the slot is by then.
    if (!slot) {
      slot = std::make_shared<t_slot>();
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, slot->pbo.create());
      glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(slot_bytes()), nullptr, GL_STREAM_DRAW);
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      all_slots_.push_back(slot);
    }
    // No lock is needed for these two writes: the slot is in none of the shared queues now, so
    // this thread alone uses it.
    slot->frame = b;
    slot->ready = false;
    std::lock_guard lock(lock_);
    requests_.push_back(slot);
  }
  std::lock_guard lock(lock_);
  // The worker takes requests from the front, so ascending frame number is the order of decoding.
  std::stable_sort(requests_.begin(), requests_.end(),
                   [](const slot_ptr& a, const slot_ptr& b) { return a->frame < b->frame; });
  auto keep = std::stable_partition(requests_.begin(), requests_.end(),
                                    [&](const slot_ptr& s) { return in_window.count(s->frame) > 0; });
  for (auto it = keep; it != requests_.end(); ++it) free_.push_back(*it);
  requests_.erase(keep, requests_.end());
  if (!requests_.empty()) work_.notify_one();
}

// Creates the texture at its first use, at the media's full size, so that later loads only replace
// its contents. No unpack buffer may be bound here: the null pointers reserve storage, but with a
// buffer bound they would mean an offset into it.
GLuint ktv_media_hap::user_texture(user_ptr user, int32_t slot) {
  std::map<int32_t, ktv_gl_texture>& textures = user_textures_[user.raw()];
  ktv_gl_texture& mine = textures[slot];
  if (mine) return mine.get();
  glBindTexture(GL_TEXTURE_2D, mine.create());
  if (decode_kind_ == 1) {
    glHint(GL_TEXTURE_COMPRESSION_HINT, GL_NICEST);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, gl_format_of_tag(tag_), width(), height(), 0,
                           static_cast<GLsizei>(frame_bytes_), nullptr);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width(), height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // A new slot shows what the slot below it shows until its own frame is decoded.
  auto below = textures.find(slot - 1);
  if (below != textures.end() && below->second && g_globalmediacache) {
    glBindTexture(GL_TEXTURE_2D, below->second.get());  // the copy reads the source's format from the binding
    g_globalmediacache->copy_texture(below->second.get(), mine.get(), 0, 0, width(), height());
  }
  return mine.get();
}

// texture carries the frame number in and the GL texture name out. Numbers past the end wrap: 250
// in a media of 100 frames asks for frame 50.
void ktv_media_hap::loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) {
  const auto slot_index = static_cast<int32_t>(slot);
  const uint32_t wanted = frame_count() ? texture % frame_count() : 0;
  const ktv_media_user* clip = user.raw();
  const double speed = clip ? clip->get_speed() : 1.0;
  schedule_prefetch(wanted, speed);
  // Adds to what other loads have asked for since the last update_decoder, so frames shared or
  // needed by several users all survive the next clean-up.
  for (uint32_t b : window(wanted, speed)) wanted_.insert(static_cast<int32_t>(b));

  const GLuint mine = user_texture(user, slot_index);
  for (;;) {
    slot_ptr slot;
    bool queued = false, any_decoded = false;
    {
      std::lock_guard lock(lock_);
      auto it = decoded_.find(wanted);
      if (it != decoded_.end()) slot = it->second;
      queued =
          std::any_of(requests_.begin(), requests_.end(), [wanted](const slot_ptr& s) { return s->frame == wanted; });
      any_decoded = !decoded_.empty();
    }
    if (slot) {
      // glWaitSync makes the GPU wait, not this thread: the upload queued below runs after the
      // worker's commands up to the fence.
      if (slot->fence && glIsSync(slot->fence.get())) {
        glWaitSync(slot->fence.get(), 0, GL_TIMEOUT_IGNORED);
        glFlush();
      }
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, slot->pbo.get());
      glBindTexture(GL_TEXTURE_2D, mine);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      if (decode_kind_ == 1) {
        // With the slot's buffer bound, the null pointer is offset 0 in that buffer, so the pixels
        // come from there and not from client memory.
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width(), height(), gl_format_of_tag(tag_),
                                  static_cast<GLsizei>(frame_bytes_), nullptr);
      } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width(), height(), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      }
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      texture = mine;
      return;
    }
    // Waits only while the request is in the queue. Once the worker has taken it, the frame is
    // neither queued nor decoded, and unless it is finished by then the loop ends with the image
    // the texture already has.
    if (queued) {
      std::this_thread::yield();
      continue;
    }
    // Black is handed out only for slot 0 while the media has no decoded frame at all; a higher
    // slot has its own texture, which may hold a copy of the slot below.
    texture = any_decoded || slot_index != 0 ? mine : g_tex_black;
    return;
  }
}

// Keeps just the frames named in wanted_ and then empties it, so it belongs after the loads of a
// round: called twice in a row without a load between, it gives back every decoded and queued
// slot.
void ktv_media_hap::update_decoder() {
  std::lock_guard lock(lock_);
  for (auto it = decoded_.begin(); it != decoded_.end();) {
    if (!wanted_.count(static_cast<int32_t>(it->first))) {
      free_.push_back(it->second);
      it = decoded_.erase(it);
    } else {
      ++it;
    }
  }
  auto keep = std::stable_partition(requests_.begin(), requests_.end(), [&](const slot_ptr& s) {
    return wanted_.count(static_cast<int32_t>(s->frame)) > 0;
  });
  for (auto it = keep; it != requests_.end(); ++it) free_.push_back(*it);
  requests_.erase(keep, requests_.end());
  wanted_.clear();
}

// Runs once on the worker with its context current. Framebuffers and client array state are not
// shared between contexts, so they have to be set up here, and they stay in force for each later
// draw in decode_into.
bool ktv_media_hap::setup_alpha_pass() {
  const struct {
    GLuint name;
    GLenum format;
  } textures[] = {{ycocg_texture_.create(), 0x83F3}, {alpha_texture_.create(), 0x8DBB}, {rgba_texture_.create(), 0}};
  for (const auto& t : textures) {
    glBindTexture(GL_TEXTURE_2D, t.name);
    if (t.format) {
      glCompressedTexImage2D(GL_TEXTURE_2D, 0, t.format, width(), height(), 0,
                             static_cast<GLsizei>(gl_compressed_image_size(width(), height(), 1, t.format)), nullptr);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width(), height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.create());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rgba_texture_.get(), 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, width(), height());
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1, 0, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Static because glVertexPointer keeps only the address and the corners are read at each draw.
  // Under the 0 to 1 projection the square fills the viewport, so the same numbers serve as
  // texture coordinates.
  static const GLfloat square[] = {0, 0, 0, 1, 1, 1, 1, 0};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, square);
  glClientActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, square);
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Decodes into scratch_, which both textures of a "HapM" frame share: the caller must upload or
// copy one before it decodes the next.
bool ktv_media_hap::decode_texture(const AVPacket* packet, unsigned int index) {
  // Exactly as large as the stream's frames: a frame of another size is not shown.
  const auto expected = static_cast<size_t>(hap_texture_bytes_of_tag(tag_, index, width(), height()));
  size_t used = 0;
  unsigned int format = 0;
  return hap_decode(packet->data, static_cast<size_t>(packet->size), index, hap_pool_decode_callback, nullptr,
                    scratch_.data(), scratch_.size(), &used, &format) == HAP_RESULT_NO_ERROR &&
         used == expected;
}

bool ktv_media_hap::decode_into(t_slot& slot) {
  const AVStream* stream = format_->streams[video_stream_];
  const AVRational r = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  const AVRational tb = stream->time_base;
  // Converts the frame number to the stream's time base: frame 60 at 30/1 frames per second and a
  // time base of 1/600 gives 60 x 600 / 30 = 1200.
  const int64_t t = static_cast<int64_t>(slot.frame) * r.den * tb.den / (static_cast<int64_t>(r.num) * tb.num);
  av_seek_frame(format_, video_stream_, t, AVSEEK_FLAG_ANY);
  AVPacket* packet = av_packet_alloc();
  if (!packet || !hap_read_video_packet(format_, video_stream_, packet)) {
    av_packet_free(&packet);
    return false;
  }
  bool decoded = false;
  if (decode_kind_ == 1) {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, slot.pbo.get());
    void* mapped = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    decoded = mapped && decode_texture(packet, 0);
    // Copied only after the decode has succeeded, so a refused frame leaves the mapped buffer
    // unwritten; the buffer is unmapped in either case.
    if (decoded) std::memcpy(mapped, scratch_.data(), frame_bytes_);
    if (mapped) glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  } else {
    ktv_glslproxy* program = hap_alpha_program();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, ycocg_texture_.get());
    decoded = decode_texture(packet, 0);
    if (decoded) {
      glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width(), height(), 0x83F3, static_cast<GLsizei>(frame_bytes_),
                                scratch_.data());
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, alpha_texture_.get());
    // If the first texture failed, this one is skipped and so is the drawing, so colour and alpha
    // come from the same frame.
    decoded = decoded && decode_texture(packet, 1);
    if (decoded) {
      glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width(), height(), 0x8DBB,
                                static_cast<GLsizei>(hap_texture_bytes_of_tag(tag_, 1, width(), height())),
                                scratch_.data());
    }
    glActiveTexture(GL_TEXTURE0);
    if (decoded) {
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
      glUseProgram(program->program);
      glUniform1i(glGetUniformLocation(program->program, "cocgsy_slot"), 0);
      glUniform1i(glGetUniformLocation(program->program, "alpha_slot"), 1);
      glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
      glUseProgram(0);
      glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.pbo.get());
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      // With a pack buffer bound this writes into the slot's buffer and can return before the
      // pixels are there, hence the wait on the fence further down.
      glReadPixels(0, 0, width(), height(), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
  }
  // A frame that cannot be decoded to the stream's size is not delivered; the user keeps its image.
  if (!decoded) {
    av_packet_free(&packet);
    return false;
  }
  slot.fence.create();
  // The flush sends the fence to the GPU; without it the other context could wait for a fence that
  // was never submitted.
  glFlush();
  // The read-back into the buffer is GPU work of this context: it is done before the frame counts
  // as decoded, so the GUI thread's upload never reads a buffer still being written.
  if (decode_kind_ == 2) glClientWaitSync(slot.fence.get(), GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
  av_packet_free(&packet);
  return true;
}

void ktv_media_hap::prefetch_loop() {
  install_se_translator();
  set_thread_name("ktv_media_hap");
  Display* dpy = static_cast<Display*>(display_);
  worker_context_ok_ = dpy && worker_context_ && pbuffer_ &&
                       glXMakeContextCurrent(dpy, pbuffer_, pbuffer_, static_cast<GLXContext>(worker_context_));
  if (worker_context_ok_ && decode_kind_ == 2) setup_alpha_pass();
  for (;;) {
    slot_ptr slot;
    {
      std::unique_lock lock(lock_);
      work_.wait(lock, [this] { return stop_ || !requests_.empty(); });
      if (stop_) break;
      slot = requests_.front();
      requests_.pop_front();
      // schedule_prefetch sees only the queue and the decoded frames, so it can queue a frame
      // again while this thread is decoding it. The second request ends here and its slot goes
      // back.
      if (decoded_.count(slot->frame)) {
        free_.push_back(slot);
        continue;
      }
    }
    bool ok = false;
    if (worker_context_ok_) {
      try {
        ok = decode_into(*slot);
      } catch (...) {
        logger.caught("decoding a frame of " + get_filename());
        ok = false;
      }
    }
    std::lock_guard lock(lock_);
    if (!ok) {
      // Back for reuse: the next schedule asks for the frame again with this slot.
      free_.push_back(slot);
      continue;
    }
    slot->ready = true;
    auto [it, inserted] = decoded_.emplace(slot->frame, slot);
    if (!inserted) free_.push_back(slot);
  }
  // These objects are deleted while their context is still current. Letting go of the context
  // afterwards leaves the destructor free to destroy it once the thread is joined.
  if (worker_context_ok_) {
    framebuffer_.reset();
    ycocg_texture_.reset();
    alpha_texture_.reset();
    rgba_texture_.reset();
    glFinish();
    glXMakeContextCurrent(dpy, None, None, nullptr);
  }
}
