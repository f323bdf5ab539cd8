#pragma once
// Frames of a conversion compressed on a thread of their own, one after the other: each picture
// turned upside down in rows (the chunk files hold the bottom row first), then DXT5 at the job's
// quality or kept as it is (Lossless), then packed into the bytes of one frame record.
//
// A conversion keeps one compressor per frame it compresses at once and hands each its next frame
// when the last one was written: the thread and its buffers serve the whole job, so no frame pays
// for starting a thread, allocating and clearing buffers of its size, or for the packing
// library's shared threads, which would only compete with the other compressors. The compressors
// of a job share their DXT5 work in bands of block rows (ktvse_shared_bands): one that has finished
// its frame takes bands of the frames still being compressed, so a frame whose thread got less of
// the processors does not hold up its batch.

#include "ktvse_job.h"

#include "media/ktv_mt_utils.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ktv_ffmpeg_bgra_converter;
struct AVFrame;

// The DXT5 coder of an encoder quality: Fast our own, Quality stb_dxt, High Quality libsquish's range
// fit, Ultra Quality libsquish's cluster fit.
t_dxt5_compressor encoder_dxt5_coder(int quality);

// The DXT5 work of the frames being compressed, in bands of block rows that any compressor of the
// job may code: each band writes only its own blocks, so the blocks are the same whoever codes them.
class ktvse_shared_bands {
 public:
  struct t_frame {
    const uint8_t* rgba = nullptr;
    uint8_t* blocks = nullptr;
    int width = 0, height = 0;
    t_dxt5_compressor coder = nullptr;
    int bands = 0;
    std::atomic<int> next{0};  // the next band to take
    std::atomic<int> done{0};  // bands coded
    std::atomic<bool> failed{false};
    int helpers = 0;  // other threads holding the frame (under the lock)
  };
  // Codes the frame's blocks with the help of the other compressors; true unless a band failed.
  bool code(t_frame& frame, const uint8_t* rgba, uint8_t* blocks, int width, int height, t_dxt5_compressor coder);
  // Codes bands of other frames while there are any.
  void help();

 private:
  static bool code_band(t_frame& frame);
  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<t_frame*> frames_;
};

class ktvse_framecompressor {
 public:
  // Frames of info's width and height at the quality; the thread starts with the first frame. With
  // shared bands (alive as long as the compressor), the DXT5 work is shared with the other
  // compressors of that set.
  ktvse_framecompressor(const t_encoder_video_info& info, int quality, ktvse_shared_bands* shared = nullptr);
  ~ktvse_framecompressor();
  ktvse_framecompressor(const ktvse_framecompressor&) = delete;
  ktvse_framecompressor& operator=(const ktvse_framecompressor&) = delete;

  // Copies width x height x 4 bytes of BGRA pixels, top row first (the caller may reuse them at
  // once), and compresses them on the thread. The frame before must have been waited for.
  void start(const uint8_t* pixels);
  // Takes a decoded picture (its reference: the compressor frees it) and turns it into BGRA pixels
  // on the thread, so the colour conversion of several frames runs at once too; a picture of
  // another size is scaled to the frames' size. The frame before must have been waited for.
  void start_picture(AVFrame* picture);
  // Waits for the frame; true when its record was packed (a failure leaves no record to write).
  bool wait();
  // The record of the frame waited for, valid until the next start.
  const uint8_t* packed() const { return packed_.data(); }
  size_t packed_size() const { return packed_size_; }

  // The same on the calling thread: copies the pixels and compresses them.
  bool compress(const uint8_t* pixels);

 private:
  // The copy of a frame is turned into RGBA on its way for the DXT5 coders (Lossless keeps BGRA),
  // which saves the packing a pass over the pixels.
  bool rgba_copy() const { return quality_ != ENC_LOSSLESS; }
  void copy_flipped(const uint8_t* pixels);
  bool compress_copy();
  void queue();
  void run();

  t_encoder_video_info info_;
  int quality_;
  ktvse_shared_bands* shared_;
  ktvse_shared_bands::t_frame band_frame_;
  std::vector<uint8_t> pixels_;
  std::vector<uint8_t> dxt_;
  std::vector<uint8_t> packed_;
  size_t packed_size_ = 0;
  bool ok_ = false;
  AVFrame* picture_ = nullptr;  // a picture the thread is to convert first
  std::unique_ptr<ktv_ffmpeg_bgra_converter> converter_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool queued_ = false;  // a frame waits for the thread
  bool busy_ = false;    // queued or being compressed
  bool stopping_ = false;
  std::thread thread_;
};
