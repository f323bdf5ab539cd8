/*
 * Compresses frames into cache records, with a pixel buffer and a lazily started thread per
 * compressor. start or start_picture hands over one frame, run converts and packs it, and wait
 * returns the result; compress does the work on the calling thread instead. Compressors sharing a
 * ktvse_shared_bands split the DXT5 coding into bands: the owner publishes its frame, and threads
 * done with their own frame help with it. Call wait before handing over the next frame, since the
 * buffer and the result are written without the lock.
 */
#include "ktvse_framecompressor.h"

#include "core/ktv_crash.h"
#include "core/ktv_log.h"
#include "media/ktv_ffmpeg_decoder.h"
#include "media/ktv_framecache_writer.h"
#include "media/ktv_mt_pool.h"
#include "media/ktv_mt_utils.h"

#include <algorithm>
#include <cstring>

static constexpr ktv_logger logger{"Frame compressor"};

// Lossless and unknown values fall to the default, so the result is never null.
t_dxt5_compressor encoder_dxt5_coder(int quality) {
  switch (quality) {
    case ENC_QUALITY:
      return mt_compress_dxt5_stb;
    case ENC_HIGH:
      return mt_compress_dxt5_squish_fast;
    case ENC_ULTRA:
      return mt_compress_dxt5_squish_slow;
    default:
      return mt_compress_dxt5_fastdxtc;
  }
}

namespace {

// In block rows of 4 pixel rows, so a full band is 32 pixel rows high.
constexpr int kBlockRowsPerBand = 8;

}  // namespace

bool ktvse_shared_bands::code_band(t_frame& frame) {
  // The atomic increment gives each band to exactly one thread. The counter runs past the last
  // band, which is how later callers learn that nothing is left.
  const int band = frame.next.fetch_add(1);
  if (band >= frame.bands) return false;
  // A band of whole block rows is a picture of its own: the frame's height is a multiple of 4 (the
  // edge block rows of other heights are all in the last band, coded as in the whole picture).
  const int first = band * kBlockRowsPerBand;
  // The last band may be shorter. A height of 1080 has 270 block rows and 34 bands; band 33 starts
  // at block row 264 and gets 1080 - 1056 = 24 pixel rows.
  const int rows = std::min(frame.height - first * 4, kBlockRowsPerBand * 4);
  const size_t bw = static_cast<size_t>(frame.width + 3) / 4;
  try {
    // A source pixel takes 4 bytes and a DXT5 block 16. Bands write to separate block ranges, so
    // they need no lock.
    frame.coder(frame.rgba + static_cast<size_t>(first) * 4 * frame.width * 4, frame.blocks + first * bw * 16,
                frame.width, rows);
  } catch (...) {
    // An exception must not leave a helper's thread, which would end the program. The band still
    // counts as done; the failed flag makes code answer false.
    logger.caught("coding a band of DXT5 blocks");
    frame.failed = true;
  }
  frame.done.fetch_add(1);
  return true;
}

bool ktvse_shared_bands::code(t_frame& frame, const uint8_t* rgba, uint8_t* blocks, int width, int height,
                              t_dxt5_compressor coder) {
  frame.rgba = rgba;
  frame.blocks = blocks;
  frame.width = width;
  frame.height = height;
  frame.coder = coder;
  // Both divisions round up, first to whole block rows, then to whole bands.
  frame.bands = ((height + 3) / 4 + kBlockRowsPerBand - 1) / kBlockRowsPerBand;
  frame.next = 0;
  frame.done = 0;
  frame.failed = false;
  {
    std::lock_guard lock(mutex_);
    frame.helpers = 0;
    // Published only after its fields and counters are set, since a helper may start on it as soon
    // as the lock is free.
    frames_.push_back(&frame);
  }
  while (code_band(frame)) {
  }
  // Every band is taken; the frame is withdrawn once the helpers have finished theirs.
  std::unique_lock lock(mutex_);
  // Erased under the lock in which helpers join, so no new one can arrive during the wait.
  // Returning earlier would let the caller reuse the frame and its buffers while a helper still
  // writes to them.
  frames_.erase(std::find(frames_.begin(), frames_.end(), &frame));
  released_.wait(lock, [&] { return frame.helpers == 0; });
  return !frame.failed && frame.done == frame.bands;
}

void ktvse_shared_bands::help() {
  for (;;) {
    t_frame* frame = nullptr;
    {
      std::lock_guard lock(mutex_);
      for (t_frame* f : frames_) {
        if (f->next < f->bands) {
          frame = f;
          // Counted in the same locked step that finds the frame; otherwise its owner could
          // withdraw it before the helper is known.
          ++frame->helpers;
          break;
        }
      }
    }
    if (!frame) return;
    while (code_band(*frame)) {
    }
    {
      std::lock_guard lock(mutex_);
      --frame->helpers;
    }
    released_.notify_all();
  }
}

ktvse_framecompressor::ktvse_framecompressor(const t_encoder_video_info& info, int quality, ktvse_shared_bands* shared)
    : info_(info), quality_(quality), shared_(shared) {
  // Negative sizes count as 0. The buffer is then empty, which makes start, start_picture and
  // compress refuse their frames.
  pixels_.resize(static_cast<size_t>(std::max(info.width, 0)) * std::max(info.height, 0) * 4);
}

ktvse_framecompressor::~ktvse_framecompressor() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that the thread cannot miss it between testing its condition and going
    // to sleep. run tests it before taking work, so a queued picture may remain and is freed after
    // the join.
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  ktv_ffmpeg_decoder::free_frame(&picture_);  // queued but never converted
}

void ktvse_framecompressor::start(const uint8_t* pixels) {
  ok_ = false;
  if (!pixels || pixels_.empty()) return;  // wait answers false
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  // The copy is made here: the caller's pixels are the decoder's, overwritten by its next frame.
  copy_flipped(pixels);
  queue();
}

// Takes ownership of the picture in every case: it is freed here on refusal or when the converter
// or thread cannot be created, otherwise by run or the destructor.
void ktvse_framecompressor::start_picture(AVFrame* picture) {
  ok_ = false;
  if (!picture || pixels_.empty()) {
    ktv_ffmpeg_decoder::free_frame(&picture);
    return;
  }
  try {
    if (!converter_) converter_ = std::make_unique<ktv_ffmpeg_bgra_converter>();
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  } catch (...) {
    ktv_ffmpeg_decoder::free_frame(&picture);
    throw;
  }
  picture_ = picture;
  queue();
}

void ktvse_framecompressor::queue() {
  {
    std::lock_guard lock(mutex_);
    // busy_ holds until the result is ready and is what wait looks at; queued_ only tells the
    // thread that work is there and is cleared on pickup.
    busy_ = true;
    queued_ = true;
  }
  changed_.notify_all();
}

bool ktvse_framecompressor::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  return ok_;
}

bool ktvse_framecompressor::compress(const uint8_t* pixels) {
  ok_ = false;
  if (!pixels || pixels_.empty()) return false;
  copy_flipped(pixels);
  ok_ = compress_copy();
  return ok_;
}

void ktvse_framecompressor::copy_flipped(const uint8_t* pixels) {
  // Row by row into place, bottom row first; in RGBA order for the DXT5 coders.
  const size_t row = static_cast<size_t>(info_.width) * 4;
  for (int y = 0; y < info_.height; ++y) {
    // Row 0 of a 1080-row picture lands in row 1079.
    uint8_t* to = pixels_.data() + row * (info_.height - 1 - y);
    if (rgba_copy()) {
      mt_copy_bgra_swapped(pixels + row * y, to, row);
    } else {
      std::memcpy(to, pixels + row * y, row);
    }
  }
}

bool ktvse_framecompressor::compress_copy() {
  try {
    const t_dxt5_compressor coder = encoder_dxt5_coder(quality_);
    bool coded = true;
    auto code = [&](const uint8_t* rgba, uint8_t* blocks, int width, int height) {
      if (shared_) {
        coded = shared_->code(band_frame_, rgba, blocks, width, height, coder);
      } else {
        coder(rgba, blocks, width, height);
      }
    };
    packed_size_ = framecache_pack_bgra_in_place(pixels_.data(), info_.width, info_.height, quality_ == ENC_LOSSLESS,
                                                 code, dxt_, packed_, rgba_copy());
    // A failed band is reported by value, not by an exception, so the packed record must be
    // discarded here; size 0 is the mark of failure.
    if (!coded) packed_size_ = 0;
  } catch (...) {
    logger.caught("packing a frame record");
    packed_size_ = 0;
  }
  return packed_size_ > 0;
}

void ktvse_framecompressor::run() {
  install_se_translator();
  set_thread_name("ktvse_frames");
  // The other compressors keep the other processors busy.
  const ktv_mt_pool::caller_only own_thread;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return queued_ || stopping_; });
    if (stopping_) return;
    queued_ = false;
    // The work runs unlocked so that wait and the destructor can take the mutex. The buffer and
    // picture_ belong to this thread until busy_ is cleared.
    lock.unlock();
    bool ok = true;
    // Without a picture, start has already filled the pixel buffer.
    if (picture_) {
      try {
        ok = converter_->copy(picture_, info_.width, info_.height, pixels_.data(), true, rgba_copy());
      } catch (...) {
        logger.caught("converting a decoded picture");
        ok = false;
      }
      ktv_ffmpeg_decoder::free_frame(&picture_);
    }
    ok = ok && compress_copy();
    lock.lock();
    ok_ = ok;
    busy_ = false;
    changed_.notify_all();
    // Helping starts only after the own result is announced, so wait is not delayed by it. The
    // mutex is released meanwhile so that a new frame can be queued; queued_ is tested again
    // before the thread sleeps, so that frame is not missed.
    if (shared_ && !queued_ && !stopping_) {
      lock.unlock();
      shared_->help();
      lock.lock();
    }
  }
}
