/*
 * Gives a conversion test its surroundings, its input and the means to measure what came out. The
 * fixture's folder can hold a source from make_lossless_video, waiting_job and test_host supply
 * the job and host a conversion takes, and the chunk and information readers look into a cache
 * folder. For picture quality, wrap_chunk_as_hap turns a chunk into a movie that ffmpeg_psnr
 * compares with the source. The readers share no state and answer failure with a value such as -1,
 * 0 or an empty list, so a test has to compare with the value it expects.
 */
#pragma once
// Shared by KTV_ENCODER's tests: a sandboxed configuration whose caches lie beside the sources, a
// conversion host that records what it is told, ffmpeg-made inputs and readers of the output.

#include "ktvse_conversion.h"
#include "ktvse_files.h"
#include "ktvse_job.h"

#include "core/ktv_configuration.h"
#include "media/ffmpeg_test_media.h"
#include "media/ktv_dxt.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_hap.h"
#include "media/ktv_mt_utils.h"
#include "support/ktv_test_env.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

namespace ktv::test {

class encoder_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings();
    config = std::make_unique<ktv_singleton_ref<ktv_configuration>>();
    // Videos cache beside their sources (a folder "cache"), where KTV looks for a converted video's
    // frame cache.
    (*config)->set_int("/filecache/", "usecache", 1);
    folder = fresh_folder("encoder");
  }
  void TearDown() override { config.reset(); }
  // A pointer, so that the reference is taken in SetUp after reset_settings and let go in
  // TearDown, not with the fixture object itself.
  std::unique_ptr<ktv_singleton_ref<ktv_configuration>> config;
  std::string folder;
};

// Stops a job at a known progress text instead of after a delay, so a test can interrupt the same
// step on every run. Once stopping is set, nothing here clears it.
struct test_host : ktvse_conversion_host {
  std::vector<std::string> progress_texts, remaining_texts;
  std::string stop_at;  // the progress text after which the job is to stop
  bool stopping = false;
  std::function<void(const std::string&)> on_text;
  bool should_stop() override { return stopping; }
  void progress(const std::string& text) override {
    progress_texts.push_back(text);
    // Runs before the stop_at check, so the hook can look at the job's files while the text that
    // is to stop it has not yet done so. An unset hook is skipped, since calling an empty
    // std::function throws.
    if (on_text) on_text(text);
    if (text == stop_at) stopping = true;
  }
  void remaining(const std::string& text) override { remaining_texts.push_back(text); }
};

inline t_encoder_job waiting_job(const std::string& file, int quality) {
  t_encoder_job job;
  job.file_name = file;
  job.quality = quality;
  // The state a listed job has while its conversion is under way, so the job can go straight to a
  // conversion without the worker.
  job.state = JOB_RUNNING;
  return job;
}

// A video of frames BGRA pixels decode to exactly (FFV1, BGRA), 25 frames per second.
inline bool make_lossless_video(const std::string& path, int width, int height, int frames) {
  return run_ffmpeg({"-f", "lavfi", "-i",
                     "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25", "-frames:v",
                     std::to_string(frames), "-c:v", "ffv1", "-pix_fmt", "bgra", path});
}

// With -count_frames the stream is decoded and its frames are counted, so the answer does not rest
// on a number the container declares. No output at all gives -1.
inline int ffprobe_frame_count(const std::string& path) {
  const std::string out = command_output(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + path +
      "'");
  return out.empty() ? -1 : std::atoi(out.c_str());
}

// The files of a cache folder but its information file, sorted.
inline std::vector<std::string> chunk_names(const std::string& cache) {
  std::vector<std::string> names;
  // A directory_iterator on a missing folder would throw; a cache that was not made counts as one
  // without chunks.
  if (!std::filesystem::is_directory(cache)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(cache)) {
    const std::string name = entry.path().filename().string();
    if (name != "ktvvideoinfo.ktvvideoinfo") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Reads four bytes at the offset as a little-endian number, whatever the byte order of the
// machine: 10 27 00 00 (hex) gives 0x2710, or 10000. A file too short gives -1, which four FF
// bytes give as well.
inline int32_t chunk_int(const std::string& chunk, size_t at) {
  const std::string b = read_file(chunk);
  if (b.size() < at + 4) return -1;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

// The frame count of a chunk when its records are all there and end the file, else -1.
inline int chunk_frame_count(const std::string& chunk) {
  const std::string b = read_file(chunk);
  const auto* bytes = reinterpret_cast<const uint8_t*>(b.data());
  const auto header = cachefile_decode_header(bytes, b.size());
  if (!header) return -1;
  const t_record_walk walk =
      cachefile_walk_records(bytes, b.size(), header->first_record, static_cast<uint32_t>(header->frames));
  // The check for no records also guards the back() below, which needs at least one.
  if (walk.end != t_record_walk_end::complete || walk.records.empty()) return -1;
  const auto& last = walk.records.back();
  // The last record has to end exactly where the file does: with its data at offset 100 and 50
  // bytes long, only a file of 150 bytes passes, so trailing bytes are noticed.
  if (static_cast<size_t>(last.data_offset + last.data_length) != b.size()) return -1;
  return header->frames;
}

inline int videoinfo_length(const std::string& cache) {
  const std::string text = read_file(encoder_videoinfo_path(cache));
  const auto at = text.find("length=\"");
  // The 8 skips the characters of length=" and atoi stops at the closing quote, so length="120"
  // gives 120.
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 8);
}

// Turns a 4-byte-per-pixel image upside down; pixels must hold at least width * height * 4 bytes.
// With height 3, row 0 comes from row 2, row 1 stays and row 2 comes from row 0.
inline std::vector<uint8_t> flipped_rows(const std::vector<uint8_t>& pixels, int width, int height) {
  std::vector<uint8_t> out(pixels.size());
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) std::copy_n(pixels.data() + row * (height - 1 - y), row, out.data() + row * y);
  return out;
}

// Answers 0 when stat fails, so two missing files compare equal; a test that compares inodes has
// to rule out 0 first.
inline ino_t file_inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Wraps the DXT5 records of a "ktv6" chunk as HAP Alpha frames ("Hap5", with hap_encode) in a
// QuickTime file that ffmpeg decodes. The frames stay bottom row first.
inline bool wrap_chunk_as_hap(const std::string& chunk, const std::string& path, int fps) {
  const std::string b = read_file(chunk);
  const auto* bytes = reinterpret_cast<const uint8_t*>(b.data());
  const auto header = cachefile_decode_header(bytes, b.size());
  if (!header || std::string(header->fourcc.data(), 4) != "ktv6") return false;
  const t_record_walk walk =
      cachefile_walk_records(bytes, b.size(), header->first_record, static_cast<uint32_t>(header->frames));
  if (walk.end != t_record_walk_end::complete) return false;
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "mov", path.c_str()) < 0) return false;
  AVStream* stream = avformat_new_stream(out, nullptr);
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = AV_CODEC_ID_HAP;
  stream->codecpar->codec_tag = MKTAG('H', 'a', 'p', '5');
  stream->codecpar->width = header->width;
  stream->codecpar->height = header->height;
  stream->time_base = AVRational{1, fps};
  // From here on ok carries the first failure through to the end: later steps are skipped, but the
  // packet, the file and the context are still released.
  bool ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  const size_t dxt_bytes = dxt5_image_bytes(header->width, header->height);
  std::vector<uint8_t> dxt(dxt_bytes), frame;
  for (size_t i = 0; ok && i < walk.records.size(); ++i) {
    const auto& r = walk.records[i];
    // A record must unpack to exactly one image of the header's size; a shorter result would leave
    // the previous frame's bytes in the reused buffer.
    ok = mt_decompress(bytes + r.data_offset, static_cast<size_t>(r.data_length), dxt.data(), dxt.size(), 1) ==
         dxt_bytes;
    const void* inputs[1] = {dxt.data()};
    const size_t sizes[1] = {dxt_bytes};
    const unsigned formats[1] = {HAP_TEXTURE_FORMAT_RGBA_DXT5};
    const unsigned compressors[1] = {HAP_COMPRESSOR_NONE};
    const unsigned chunks[1] = {1};
    // Room for the worst case; hap_encode then reports in used how many bytes the frame really
    // takes, and only those go into the packet.
    frame.resize(hap_max_encoded_length(1, sizes, formats, chunks));
    size_t used = 0;
    ok = ok && hap_encode(1, inputs, sizes, formats, compressors, chunks, frame.data(), frame.size(), &used) ==
                   HAP_RESULT_NO_ERROR;
    AVPacket* packet = av_packet_alloc();
    ok = ok && av_new_packet(packet, static_cast<int>(used)) == 0;
    if (ok) {
      std::copy_n(frame.data(), used, packet->data);
      packet->pts = packet->dts = static_cast<int64_t>(i);
      packet->duration = 1;
      packet->flags |= AV_PKT_FLAG_KEY;
      packet->stream_index = 0;
      // avformat_write_header may replace the stream's time base, so the frame number is converted
      // to the one now in force: at 25 fps and a base of 1/12800, frame 3 gets the time 1536.
      av_packet_rescale_ts(packet, AVRational{1, fps}, stream->time_base);
      ok = av_interleaved_write_frame(out, packet) >= 0;
    }
    av_packet_free(&packet);
  }
  // The trailer may only be written after a successful header, which ok guarantees here.
  ok = ok && av_write_trailer(out) >= 0;
  avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

// The lowest per-frame PSNR (over all channels) of the HAP file, turned upright, against the source.
inline double ffmpeg_psnr(const std::string& hap, const std::string& source, const std::string& stats) {
  // The HAP input is the one flipped, because its frames are stored bottom row first. Both sides
  // become rgba, so that alpha is compared too.
  if (!run_ffmpeg({"-i", hap, "-i", source, "-lavfi",
                   "[0:v]vflip,format=rgba[a];[1:v]format=rgba[b];[a][b]psnr=stats_file=" + stats, "-f", "null",
                   "-"})) {
    return -1;
  }
  const std::string text = read_file(stats);
  double lowest = 1e9;
  int frames = 0;
  for (size_t at = text.find("psnr_avg:"); at != std::string::npos; at = text.find("psnr_avg:", at + 1)) {
    // The 9 skips the characters of psnr_avg: before the number. Identical frames are reported as
    // inf, which min passes over, so a film without any difference gives 1e9.
    lowest = std::min(lowest, std::atof(text.c_str() + at + 9));
    ++frames;
  }
  return frames > 0 ? lowest : -1;
}

}  // namespace ktv::test
