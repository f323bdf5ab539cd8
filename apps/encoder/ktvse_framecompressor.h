#pragma once
// One frame of a conversion compressed on a thread of its own: the picture turned upside down in
// rows (the chunk files hold the bottom row first), then DXT5 at the job's quality or kept as it is
// (Lossless), then packed into the bytes of one frame record.

#include "ktvse_job.h"

#include "media/ktv_mt_utils.h"

#include <cstdint>
#include <thread>
#include <vector>

// The DXT5 coder of an encoder quality: Fast our own, Quality stb_dxt, High Quality libsquish's range
// fit, Ultra Quality libsquish's cluster fit.
t_dxt5_compressor encoder_dxt5_coder(int quality);

class ktvse_framecompressor {
 public:
  // Copies width x height x 4 bytes of BGRA pixels, top row first; the caller may free them at once.
  ktvse_framecompressor(const t_encoder_video_info& info, int quality, const uint8_t* pixels);
  ~ktvse_framecompressor();
  ktvse_framecompressor(const ktvse_framecompressor&) = delete;
  ktvse_framecompressor& operator=(const ktvse_framecompressor&) = delete;

  void start();
  // Waits for the thread; true when the record was packed (a failure leaves no record to write).
  bool wait();
  const std::vector<uint8_t>& packed() const { return packed_; }

  // The compression itself, on the calling thread.
  bool compress();

 private:
  t_encoder_video_info info_;
  int quality_;
  std::vector<uint8_t> pixels_;
  std::vector<uint8_t> work_;
  std::vector<uint8_t> packed_;
  std::thread thread_;
  bool ok_ = false;
};
