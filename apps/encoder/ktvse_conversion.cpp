#include "ktvse_conversion.h"

#include "ktvse_files.h"
#include "ktvse_framecompressor.h"

#include "core/ktv_log.h"
#include "media/ktv_ffmpeg_decoder.h"
#include "media/ktv_framecache_writer.h"
#include "media/ktv_picture_file.h"
#include "media/ktv_picture_sequence.h"
#include "platform/user_folders.h"

#include <wx/intl.h>
// FreeImage comes after the toolkit's headers (it defines Windows macros they react to).
#include <FreeImage.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

namespace {

constexpr int kStreamEnd = FFMPEG_DECODER_VIDEO_END;

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

struct bitmap_deleter {
  void operator()(FIBITMAP* b) const {
    if (b) FreeImage_Unload(b);
  }
};
using bitmap_ptr = std::unique_ptr<FIBITMAP, bitmap_deleter>;

// One picture of a sequence as BGRA rows, top row first, at the sequence's size.
bool load_sequence_picture(const std::string& path, int width, int height, std::vector<uint8_t>& pixels) {
  const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(path.c_str());
  if (fif == FIF_UNKNOWN) return false;
  std::string why;
  const t_picture_bitmap loaded = load_bounded_picture(fif, path, why);
  if (!loaded) return false;
  bitmap_ptr bgra(FreeImage_ConvertTo32Bits(loaded.get()));
  if (!bgra) return false;
  if (static_cast<int>(FreeImage_GetWidth(bgra.get())) != width ||
      static_cast<int>(FreeImage_GetHeight(bgra.get())) != height) {
    bgra.reset(FreeImage_Rescale(bgra.get(), width, height, FILTER_BILINEAR));
    if (!bgra) return false;
  }
  // FreeImage keeps the bottom row first: its last scan line is the picture's top row.
  const size_t row = static_cast<size_t>(width) * 4;
  pixels.resize(row * height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(pixels.data() + row * y, FreeImage_GetScanLine(bgra.get(), height - 1 - y), row);
  }
  return true;
}

// The frames of a job, one after the other: next answers 0 with a frame (a decoded picture that the
// caller then owns, or pixels), kStreamEnd after the last frame, another code on a failure.
struct t_source_frame {
  const uint8_t* pixels = nullptr;  // BGRA rows, top row first, until the next frame
  AVFrame* picture = nullptr;
};

class frame_source {
 public:
  virtual ~frame_source() = default;
  virtual int next(t_source_frame& frame, std::string& failure) = 0;
  // Passes one frame over.
  virtual int skip(std::string& failure) = 0;
};

class video_source : public frame_source {
 public:
  video_source(ktv_ffmpeg_decoder& decoder, int width, int height)
      : decoder_(decoder), width_(width), height_(height) {}
  int next(t_source_frame& frame, std::string& failure) override {
    const int r = decoder_.decode_next_video_frame();
    if (r == 0) {
      // The frames are copied at the size of the first; a stream that changes size mid-way is refused.
      if (decoder_.get_width() != width_ || decoder_.get_height() != height_) {
        r_fail(failure, FFMPEG_DECODER_FRAME_ACTION_ERROR);
        return FFMPEG_DECODER_FRAME_ACTION_ERROR;
      }
      // Its colours are converted by the compressor that takes it.
      if (decoder_.take_current_frame(&frame.picture, nullptr) == 0 && frame.picture) return 0;
      r_fail(failure, FFMPEG_DECODER_BUFFER_EMPTY);
      return FFMPEG_DECODER_BUFFER_EMPTY;
    }
    if (r != kStreamEnd) r_fail(failure, r);
    return r;
  }
  int skip(std::string& failure) override {
    const int r = decoder_.decode_next_video_frame();
    if (r != 0 && r != kStreamEnd) r_fail(failure, r);
    return r;
  }

 private:
  static void r_fail(std::string& failure, int code) {
    failure = "FFMPeg decoding error: " + std::string(ffmpeg_result_text(code));
  }
  ktv_ffmpeg_decoder& decoder_;
  int width_, height_;
};

class sequence_source : public frame_source {
 public:
  sequence_source(std::vector<std::string> files, int width, int height)
      : files_(std::move(files)), width_(width), height_(height) {}
  int next(t_source_frame& frame, std::string& failure) override {
    if (index_ >= files_.size()) return kStreamEnd;
    if (!load_sequence_picture(files_[index_], width_, height_, pixels_)) {
      failure = "FreeImage opening error";
      return FFMPEG_DECODER_GENERIC_ERROR;
    }
    ++index_;
    frame.pixels = pixels_.data();
    return 0;
  }
  int skip(std::string&) override {
    if (index_ >= files_.size()) return kStreamEnd;
    ++index_;
    return 0;
  }

 private:
  std::vector<std::string> files_;
  int width_, height_;
  size_t index_ = 0;
  std::vector<uint8_t> pixels_;
};

}  // namespace

unsigned ktvse_conversion_host::processor_count() { return std::max(1u, std::thread::hardware_concurrency()); }

std::vector<std::string> encoder_sequence_files(const std::string& picture) {
  std::vector<std::string> files;
  find_sequence_files(picture, files);
  if (files.empty()) files.push_back(picture);
  std::sort(files.begin(), files.end());
  return files;
}

std::string encoder_convert(t_encoder_job& job, ktvse_conversion_host& host) {
  job.state = JOB_ERROR;
  const bool sequence = encoder_is_picture_file(job.file_name);
  t_encoder_video_info info;
  std::unique_ptr<ktv_ffmpeg_decoder> decoder;
  std::unique_ptr<frame_source> source;
  std::vector<std::string> pictures;

  if (!sequence) {
    decoder = std::make_unique<ktv_ffmpeg_decoder>(job.file_name);
    if (const int r = decoder->open(); r != 0) return "FFMPeg open error: " + std::string(ffmpeg_result_text(r));
    info.width = decoder->get_width();
    info.height = decoder->get_height();
  } else {
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(job.file_name.c_str());
    std::string why;
    const t_picture_bitmap first = load_bounded_picture(fif, job.file_name, why);
    if (!first) return "FreeImage open error";
    info.width = static_cast<int>(FreeImage_GetWidth(first.get()));
    info.height = static_cast<int>(FreeImage_GetHeight(first.get()));
    const int rate = encoder_picture_rate(job.rate_index < 0 ? 1 : job.rate_index);
    info.ms_per_frame = 1000.0f / static_cast<float>(rate);
    KTV_DEBUG("Image sequence info: width=" + std::to_string(info.width) + " height=" + std::to_string(info.height));
  }
  if (!encoder_size_fits_quality(info.width, info.height, job.quality)) {
    return "Compressed media must be multiple of four in width and height.\nUse 'Lossless' or rescale media.";
  }
  const std::string folder = encoder_cache_folder(job.file_name, sequence);
  if (folder.empty()) return "Cannot get cachepath.\nPlease start and close main application once to set cache path.";

  if (!sequence) {
    // The counting pass.
    int count = 0;
    for (int r = decoder->decode_next_video_frame(); r == 0; r = decoder->decode_next_video_frame()) {
      ++count;
      if (count % 5 == 0) host.progress(tr("Prerun, Frame ") + std::to_string(count));
      if (host.should_stop()) return "User canceled first decoding loop";
    }
    if (host.should_stop()) return "User canceled first decoding loop";
    info.frames = count;
    const double rate = decoder->get_frame_rate();
    if (count > 0 && rate > 100) {
      info.ms_per_frame = static_cast<float>(decoder->get_duration_ms()) / static_cast<float>(count);
    } else {
      info.ms_per_frame = rate > 0 ? static_cast<float>(1000.0 / rate) : 0.0f;
    }
    if (count == 0) return "FFMPeg decoding error: " + std::string(ffmpeg_result_text(FFMPEG_DECODER_NO_FRAME));
    if (info.ms_per_frame < 10) return "Detected video framerate above 100 FPS / suspect damaged video";
    KTV_DEBUG("Number of frames decoded: " + std::to_string(count));
    // The second pass starts from the file's beginning: the decoder is opened again, so no frame is
    // lost or repeated by a seek.
    decoder->close();
    if (const int r = decoder->open(); r != 0) return "FFMPeg open error: " + std::string(ffmpeg_result_text(r));
    source = std::make_unique<video_source>(*decoder, info.width, info.height);
  } else {
    pictures = encoder_sequence_files(job.file_name);
    info.frames = static_cast<int>(pictures.size());
    KTV_DEBUG("Number of frames in image sequence: " + std::to_string(info.frames));
    source = std::make_unique<sequence_source>(pictures, info.width, info.height);
  }

  // The compressing pass.
  const auto began = std::chrono::steady_clock::now();
  const int progress_step = job.quality == ENC_FAST || job.quality == ENC_LOSSLESS ? 10 : 2;
  uint32_t index = 0;
  int r = 0;
  std::string failure;
  std::unique_ptr<ktv_framecache_writer> writer;
  bool last_skipped = false;
  // Kept for the whole job, sharing their DXT5 work; a return waits for the frames they compress
  // (their threads end).
  ktvse_shared_bands bands;
  std::vector<std::unique_ptr<ktvse_framecompressor>> compressors;
  auto report_done = [&](uint32_t done) {
    if (done % progress_step == 0) host.progress(tr("Compress, Frame ") + std::to_string(done));
  };
  auto close_chunk = [&]() -> bool {
    if (!writer) return true;
    std::string why;
    // A chunk that got no frame (the source ended at its start) is not written.
    const bool ok = writer->records() == 0 || writer->finish(&why);
    writer.reset();
    if (!ok) failure = "Cannot write cache files: " + why;
    return ok;
  };
  while (r == 0) {
    if (host.should_stop()) return "User canceled second encoding loop";
    if (index % kFramesPerChunk == 0) {
      if (!close_chunk()) return failure;
      const std::string path = folder + encoder_cache_chunk_suffix(index);
      if (!job.overwrite && ktv::platform::file_exists(path)) {
        // The chunk is there: its frames are passed over.
        last_skipped = true;
        for (uint32_t i = 0; i < kFramesPerChunk && r == 0; ++i) {
          r = source->skip(failure);
          if (r == kStreamEnd) break;
          if (r != 0) return failure;
          ++index;
          report_done(index);
        }
        continue;
      }
      last_skipped = false;
      writer = std::make_unique<ktv_framecache_writer>(
          folder, index,
          encoder_cache_header(path, info.width, info.height, info.frames, info.ms_per_frame, index, job.quality));
      if (!writer->ok()) return "Cannot create cache files";
    }
    // One batch: at most one frame per processor, all of this chunk, each on a compressor of its own.
    const uint32_t chunk = index / kFramesPerChunk;
    size_t started = 0;
    while (started < host.processor_count() && index / kFramesPerChunk == chunk) {
      t_source_frame frame;
      r = source->next(frame, failure);
      if (r == kStreamEnd) break;
      if (r != 0) return failure;
      try {
        if (started == compressors.size()) {
          compressors.push_back(std::make_unique<ktvse_framecompressor>(info, job.quality, &bands));
        }
      } catch (const std::exception&) {  // no memory for it
        ktv_ffmpeg_decoder::free_frame(&frame.picture);
        return "Cannot compress frame " + std::to_string(index);
      }
      try {
        if (frame.picture) {
          compressors[started]->start_picture(frame.picture);  // the compressor frees the picture
        } else {
          compressors[started]->start(frame.pixels);
        }
      } catch (const std::exception&) {  // no thread for it
        return "Cannot compress frame " + std::to_string(index);
      }
      ++started;
      ++index;
    }
    uint32_t done = index - static_cast<uint32_t>(started);
    for (size_t k = 0; k < started; ++k) {
      ktvse_framecompressor& compressor = *compressors[k];
      if (!compressor.wait()) return "Cannot compress frame " + std::to_string(done);
      if (!writer->add_record(compressor.packed(), compressor.packed_size())) return "Cannot write cache files";
      ++done;
      report_done(done);
    }
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    if (done > 0) host.remaining(encoder_time_text(elapsed * info.frames / done - elapsed));
  }
  if (!close_chunk()) return failure;
  // The information file comes with the last frame written (a last chunk passed over writes none).
  info.frames = static_cast<int>(index);
  std::string why;
  if (!last_skipped && !encoder_write_videoinfo(folder, info, &why)) {
    return "Cannot write the video information file: " + why;
  }
  job.state = JOB_READY;
  return kEncoderNoError;
}
