#pragma once
// Test media made by the ffmpeg command line, and ffmpeg's own per-frame hashes to compare with.
// Header only: shared by the decoder and HAP tests of this folder.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/md5.h>
}

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace ktv::test {

// Runs ffmpeg with the arguments (no shell); its standard output goes to stdout_path when given.
// True when it exited with 0.
inline bool run_ffmpeg(const std::vector<std::string>& args, const std::string& stdout_path = "") {
  std::vector<std::string> all = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdout_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ffmpeg's MD5 of every decoded video frame of a file, in output order; extra arguments (such as
// "-pix_fmt", "bgra") go before the output.
inline std::vector<std::string> ffmpeg_framemd5(const std::string& input, const std::vector<std::string>& extra,
                                                const std::string& scratch) {
  std::vector<std::string> args = {"-i", input, "-map", "0:v:0", "-fps_mode", "passthrough"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-f", "framemd5", "-"});
  std::vector<std::string> hashes;
  if (!run_ffmpeg(args, scratch)) return hashes;
  std::ifstream in(scratch);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    size_t start = comma + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    hashes.push_back(line.substr(start));
  }
  return hashes;
}

// Pictures of 320 x 180 in four coloured quarters: red top left, green top right, blue bottom left,
// black bottom right (what output_window_quarters reads as "rgbk"); pattern names the files
// ("shot_%03d.png").
inline bool make_quarter_pictures(const std::string& pattern, int count) {
  return run_ffmpeg({"-f",
                     "lavfi",
                     "-i",
                     "color=c=red:s=160x90",
                     "-f",
                     "lavfi",
                     "-i",
                     "color=c=0x00FF00:s=160x90",
                     "-f",
                     "lavfi",
                     "-i",
                     "color=c=blue:s=160x90",
                     "-f",
                     "lavfi",
                     "-i",
                     "color=c=black:s=160x90",
                     "-filter_complex",
                     "[0][1]hstack[top];[2][3]hstack[bottom];[top][bottom]vstack",
                     "-frames:v",
                     std::to_string(count),
                     pattern});
}

inline std::string md5_hex(const void* data, size_t size) {
  uint8_t digest[16];
  av_md5_sum(digest, static_cast<const uint8_t*>(data), size);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return std::string(text, 32);
}

}  // namespace ktv::test

#include "support/ktv_test_env.h"

#include <filesystem>
#include <map>

namespace ktv::test {

// Tiny test clips, each made on first use in this process's sandbox.
class ffmpeg_test_clips {
 public:
  static ffmpeg_test_clips& get() {
    static ffmpeg_test_clips clips;
    return clips;
  }

  // 70 x 40 pixels (the width is no multiple of 8), 50 frames at 25 fps, H.264 with two B-frames
  // between references and a key frame every 12 frames, with 2 s of mono AAC sound at 48 kHz.
  const std::string& h264_clip() {
    return make("clip.mp4", {"-f",       "lavfi",   "-i",   "testsrc2=size=70x40:rate=25",
                             "-f",       "lavfi",   "-i",   "sine=frequency=440:sample_rate=48000",
                             "-t",       "2",       "-c:v", "libx264",
                             "-bf",      "2",       "-g",   "12",
                             "-pix_fmt", "yuv420p", "-c:a", "aac",
                             "-shortest"});
  }
  // 64 x 48, 2 s (50 frames) at 25 fps, H.264 in the pixel format, a key frame every 12 frames, with a
  // 1 kHz sine of half full scale as 16-bit mono sound at 44.1 kHz.
  const std::string& tone_clip(const std::string& pixel_format) {
    return make("tone_" + pixel_format + ".mkv",
                {"-f",       "lavfi",      "-i",   "testsrc2=size=64x48:rate=25",
                 "-f",       "lavfi",      "-i",   "aevalsrc=0.5*sin(2*PI*1000*t):s=44100",
                 "-t",       "2",          "-c:v", "libx264",
                 "-g",       "12",         "-bf",  "2",
                 "-pix_fmt", pixel_format, "-c:a", "pcm_s16le"});
  }
  // 8 s (200 frames) of 70 x 40 H.264 at 25 fps; a key frame every 50 frames, or only the first.
  const std::string& long_clip() {
    return make("long.mp4", {"-f", "lavfi", "-i", "testsrc2=size=70x40:rate=25", "-t", "8", "-c:v", "libx264", "-bf",
                             "3", "-g", "50", "-pix_fmt", "yuv420p"});
  }
  const std::string& one_key_clip() {
    return make("onekey.mp4", {"-f", "lavfi", "-i", "testsrc2=size=70x40:rate=25", "-t", "8", "-c:v", "libx264", "-bf",
                               "3", "-g", "1000", "-pix_fmt", "yuv420p"});
  }
  // ffmpeg's hashes of a clip's frames, in BGRA or in the decoder's own pixel format.
  const std::vector<std::string>& bgra_hashes(const std::string& clip) { return hashes(clip, {"-pix_fmt", "bgra"}); }
  const std::vector<std::string>& native_hashes(const std::string& clip) { return hashes(clip, {}); }

  // The H.264 clip in other containers: MPEG-TS (streams start at 1.4 s), a raw elementary stream
  // (no duration anywhere), and MP4 with a cover picture stream beside the video.
  const std::string& ts_clip() { return make("clip.ts", {"-i", h264_clip(), "-c", "copy"}); }
  const std::string& raw_h264_clip() {
    return make("clip.h264", {"-i", h264_clip(), "-an", "-c:v", "copy", "-bsf:v", "h264_mp4toannexb"});
  }
  const std::string& cover_clip() {
    const std::string& cover = make("cover.png", {"-f", "lavfi", "-i", "color=red:size=32x32", "-frames:v", "1"});
    return make("cover.mp4", {"-i", cover, "-i", h264_clip(), "-map", "1:v", "-map", "0", "-c:v:0", "copy", "-c:v:1",
                              "png", "-disposition:v:1", "attached_pic"});
  }
  // Sound only: 1 s of stereo AAC with a cover picture (which must not count as video).
  const std::string& audio_clip() {
    const std::string& cover = make("cover.png", {"-f", "lavfi", "-i", "color=red:size=32x32", "-frames:v", "1"});
    return make("sound.m4a", {"-f",
                              "lavfi",
                              "-i",
                              "sine=frequency=440:sample_rate=44100",
                              "-i",
                              cover,
                              "-t",
                              "1",
                              "-map",
                              "0:a",
                              "-map",
                              "1:v",
                              "-ac",
                              "2",
                              "-c:a",
                              "aac",
                              "-c:v",
                              "png",
                              "-disposition:v:0",
                              "attached_pic"});
  }
  // Eight PNG pictures pic001.png .. pic008.png; the result is the pattern that opens them.
  const std::string& png_sequence() {
    const std::string& first = make(
        "pic001.png",
        {"-f", "lavfi", "-i", "testsrc2=size=34x20:rate=25", "-frames:v", "8", (folder() + "/pic%03d.png")}, false);
    (void)first;
    return pattern_ = folder() + "/pic%03d.png";
  }

  const std::string& folder() {
    if (folder_.empty()) folder_ = fresh_folder("ffmpeg_clips");
    return folder_;
  }

 private:
  const std::string& make(const std::string& name, std::vector<std::string> args, bool output_last = true) {
    auto it = made_.find(name);
    if (it != made_.end()) return it->second;
    const std::string path = folder() + "/" + name;
    if (output_last) args.push_back(path);
    if (!run_ffmpeg(args)) ADD_FAILURE() << "ffmpeg could not make " << name;
    return made_[name] = path;
  }
  const std::vector<std::string>& hashes(const std::string& clip, const std::vector<std::string>& extra) {
    const std::string key = clip + (extra.empty() ? "" : " " + extra.back());
    auto it = hashes_.find(key);
    if (it != hashes_.end()) return it->second;
    return hashes_[key] = ffmpeg_framemd5(clip, extra, folder() + "/hashes.txt");
  }
  std::string folder_;
  std::string pattern_;
  std::map<std::string, std::string> made_;
  std::map<std::string, std::vector<std::string>> hashes_;
};

}  // namespace ktv::test
