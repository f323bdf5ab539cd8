#include "ktvse_framecompressor.h"

#include "media/ktv_framecache_writer.h"
#include "media/ktv_media_types.h"
#include "media/ktv_mt_utils.h"

#include <cstring>

t_dxt5_compressor encoder_dxt5_coder(int quality) {
  switch (quality) {
    case ENC_QUALITY: return mt_compress_dxt5_stb;
    case ENC_HIGH: return mt_compress_dxt5_squish_fast;
    case ENC_ULTRA: return mt_compress_dxt5_squish_slow;
    default: return mt_compress_dxt5_fastdxtc;
  }
}

ktvse_framecompressor::ktvse_framecompressor(const t_encoder_video_info& info, int quality, const uint8_t* pixels)
    : info_(info), quality_(quality) {
  const size_t bytes = static_cast<size_t>(std::max(info.width, 0)) * std::max(info.height, 0) * 4;
  pixels_.assign(pixels, pixels + bytes);
}

ktvse_framecompressor::~ktvse_framecompressor() {
  if (thread_.joinable()) thread_.join();
}

void ktvse_framecompressor::start() {
  thread_ = std::thread([this] { ok_ = compress(); });
}

bool ktvse_framecompressor::wait() {
  if (thread_.joinable()) thread_.join();
  return ok_;
}

bool ktvse_framecompressor::compress() {
  try {
    if (pixels_.empty()) return false;
    mt_flip_rgba_image_vertical(pixels_.data(), info_.width, info_.height);
    return framecache_pack_frame(pixels_.data(), pixels_.size(), ktv_frame_format::bgra, info_.width, info_.height,
                                 quality_ == ENC_LOSSLESS, encoder_dxt5_coder(quality_), work_, packed_);
  } catch (...) {
    packed_.clear();
    return false;
  }
}
