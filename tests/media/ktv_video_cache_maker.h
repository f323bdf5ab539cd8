#pragma once
// A frame cache of a video laid out as KTV_ENCODER lays it out (writer version 5000, "ktv5" lossless
// or "ktv6" DXT5 chunks of 50 frames, then the video information file), made by the tests from
// frames they give: the media's reading is tested without running a conversion.

#include "media/ffmpeg_test_media.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_framecache_writer.h"
#include "media/ktv_media_types.h"
#include "support/ktv_test_env.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace ktv::test {

// BGRA frames of a video, width x height x 4 bytes each, top row first (ffmpeg's raw output).
inline std::vector<std::vector<uint8_t>> ffmpeg_bgra_frames(const std::string& video, int width, int height,
                                                            const std::string& scratch) {
  std::vector<std::vector<uint8_t>> frames;
  if (!run_ffmpeg({"-i", video, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "bgra", scratch})) return frames;
  std::ifstream in(scratch, std::ios::binary);
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
  while (in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()))) {
    frames.push_back(frame);
  }
  std::filesystem::remove(scratch);
  return frames;
}

inline std::vector<uint8_t> rows_turned(const std::vector<uint8_t>& pixels, int width, int height) {
  std::vector<uint8_t> turned(pixels.size());
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) std::memcpy(turned.data() + row * y, pixels.data() + row * (height - 1 - y), row);
  return turned;
}

// Writes the cache of frames (top row first) into folder (ending with a separator): chunks of the
// frames turned bottom row first, as the encoder stores them, and the information file with the
// given frame count and milliseconds per frame. False when a file cannot be written.
inline bool write_video_cache(const std::string& folder, int width, int height,
                              const std::vector<std::vector<uint8_t>>& frames, float ms_per_frame, bool lossless,
                              uint32_t info_length = 0) {
  std::filesystem::create_directories(folder);
  const auto count = static_cast<uint32_t>(frames.size());
  std::vector<uint8_t> work, packed;
  for (uint32_t start = 0; start < count; start += kFramesPerChunk) {
    t_cachefile_header header;
    header.version = kCacheVersionEncoder;
    header.frames = static_cast<int32_t>(framecache_chunk_frames(count, start));
    header.fourcc = lossless ? std::array<char, 4>{{'k', 't', 'v', '5'}} : std::array<char, 4>{{'k', 't', 'v', '6'}};
    header.width = width;
    header.height = height;
    header.frame_us = static_cast<int32_t>(ms_per_frame * 1000.0f);
    header.source_name = framecache_chunk_name(folder, start);
    header.name_bytes = 256;
    ktv_framecache_writer writer(folder, start, header);
    if (!writer.ok()) return false;
    for (uint32_t i = start; i < start + static_cast<uint32_t>(header.frames); ++i) {
      const std::vector<uint8_t> bottom_up = rows_turned(frames[i], width, height);
      if (!framecache_pack_frame(bottom_up.data(), bottom_up.size(), ktv_frame_format::bgra, width, height, lossless, 0,
                                 work, packed) ||
          !writer.add_record(packed.data(), packed.size())) {
        return false;
      }
    }
    if (!writer.finish()) return false;
  }
  write_file(folder + "ktvvideoinfo.ktvvideoinfo",
             "<KTVVideoinfo ktvversion=\"5000\">\n  <videoinfo width=\"" + std::to_string(width) + "\" height=\"" +
                 std::to_string(height) + "\" length=\"" + std::to_string(info_length ? info_length : count) +
                 "\" millisperframe=\"" + std::to_string(static_cast<int>(ms_per_frame)) + "\" />\n</KTVVideoinfo>\n");
  return true;
}

}  // namespace ktv::test
