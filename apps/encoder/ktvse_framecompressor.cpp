#include "ktvse_framecompressor.h"

#include "media/ktv_ffmpeg_decoder.h"
#include "media/ktv_framecache_writer.h"
#include "media/ktv_mt_pool.h"
#include "media/ktv_mt_utils.h"

#include <algorithm>
#include <cstring>

t_dxt5_compressor encoder_dxt5_coder(int quality) {
  switch (quality) {
    case ENC_QUALITY: return mt_compress_dxt5_stb;
    case ENC_HIGH: return mt_compress_dxt5_squish_fast;
    case ENC_ULTRA: return mt_compress_dxt5_squish_slow;
    default: return mt_compress_dxt5_fastdxtc;
  }
}

ktvse_framecompressor::ktvse_framecompressor(const t_encoder_video_info& info, int quality)
    : info_(info), quality_(quality) {
  pixels_.resize(static_cast<size_t>(std::max(info.width, 0)) * std::max(info.height, 0) * 4);
}

ktvse_framecompressor::~ktvse_framecompressor() {
  {
    std::lock_guard lock(mutex_);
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
  // Row by row into place, bottom row first.
  const size_t row = static_cast<size_t>(info_.width) * 4;
  for (int y = 0; y < info_.height; ++y) {
    std::memcpy(pixels_.data() + row * (info_.height - 1 - y), pixels + row * y, row);
  }
}

bool ktvse_framecompressor::compress_copy() {
  try {
    packed_size_ = framecache_pack_bgra_in_place(pixels_.data(), info_.width, info_.height, quality_ == ENC_LOSSLESS,
                                                 encoder_dxt5_coder(quality_), dxt_, packed_);
  } catch (...) {
    packed_size_ = 0;
  }
  return packed_size_ > 0;
}

void ktvse_framecompressor::run() {
  // The other compressors keep the other processors busy.
  const ktv_mt_pool::caller_only own_thread;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return queued_ || stopping_; });
    if (stopping_) return;
    queued_ = false;
    lock.unlock();
    bool ok = true;
    if (picture_) {
      try {
        ok = converter_->copy(picture_, info_.width, info_.height, pixels_.data(), true);
      } catch (...) {
        ok = false;
      }
      ktv_ffmpeg_decoder::free_frame(&picture_);
    }
    ok = ok && compress_copy();
    lock.lock();
    ok_ = ok;
    busy_ = false;
    changed_.notify_all();
  }
}
