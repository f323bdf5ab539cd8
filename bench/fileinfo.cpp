// ktv_bench_fileinfo: file information with thumbnails per second, as the file browser's thread
// makes them: 100 generated videos and 1000 generated PNG pictures, each with a cold cache (probe,
// thumbnail and cache file written) and a warm one (answered from the cache files), and in the same
// run Debian's ffmpegthumbnailer making 256-pixel thumbnails of the same videos. Prints the rates
// and the ratio of the cold video rate to ffmpegthumbnailer's (goal: at least 0.5).

#include "bench_ffmpeg.h"
#include "bench_sandbox.h"
#include "core/ktv_folders.h"
#include "editor/ktv_fileinfo.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Probes every file (the browser thread's work: probe, then write the cache file); files per second.
double probe_all(const std::vector<std::string>& files, bool& all_ok) {
  const auto start = clock_type::now();
  for (const std::string& f : files) {
    ktv_fileinfo info;
    const bool ok = ktv_fileinfo::generate_fileinfo(info, f) && info.has_pixels();
    all_ok = all_ok && ok;
    if (ok && !info.from_cache) ktv_fileinfo::save_to_cache(info);
  }
  return static_cast<double>(files.size()) / seconds_since(start);
}

void clear_cache() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(fileinfo_cache_folder(), ec))
    std::filesystem::remove(e.path(), ec);
  fileinfo_forget_failures();
}

}  // namespace

int main() {
  bench_sandbox();
  const std::string folder = bench_sandbox() + "/media";
  std::filesystem::create_directories(folder);
  const std::string log = bench_sandbox() + "/ffmpeg.log";
  std::vector<std::string> videos, pictures;
  std::printf("making 100 videos and 1000 pictures ...\n");
  for (int i = 0; i < 100; ++i) {
    const std::string v = folder + "/clip" + std::to_string(i) + ".mp4";
    if (bench_run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                   "testsrc2=size=640x360:rate=25", "-t", "4", "-pix_fmt", "yuv420p", v},
                  log) != 0) {
      std::fprintf(stderr, "ffmpeg could not make the videos\n");
      return 1;
    }
    videos.push_back(v);
  }
  if (bench_run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25",
                 "-frames:v", "1000", folder + "/pic%04d.png"},
                log) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the pictures\n");
    return 1;
  }
  for (int i = 1; i <= 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/pic%04d.png", i);
    pictures.push_back(folder + name);
  }

  bool ok = true;
  clear_cache();
  const double video_cold = probe_all(videos, ok);
  const double video_warm = probe_all(videos, ok);
  clear_cache();
  const double picture_cold = probe_all(pictures, ok);
  const double picture_warm = probe_all(pictures, ok);

  const std::string thumbs = bench_sandbox() + "/ffmpegthumbnailer";
  std::filesystem::create_directories(thumbs);
  const auto start = clock_type::now();
  int made = 0;
  for (size_t i = 0; i < videos.size(); ++i) {
    if (bench_run({"ffmpegthumbnailer", "-i", videos[i], "-o", thumbs + "/" + std::to_string(i) + ".png", "-s", "256"},
                  log) == 0) {
      ++made;
    }
  }
  const double peer = made > 0 ? made / seconds_since(start) : 0;

  std::printf("videos, cold cache:   %8.1f per second\n", video_cold);
  std::printf("videos, warm cache:   %8.1f per second\n", video_warm);
  std::printf("pictures, cold cache: %8.1f per second\n", picture_cold);
  std::printf("pictures, warm cache: %8.1f per second\n", picture_warm);
  if (made > 0) {
    std::printf("ffmpegthumbnailer:    %8.1f per second (same videos, 256 pixels, %d of %zu made)\n", peer, made,
                videos.size());
    std::printf("cold videos / ffmpegthumbnailer: %.2f (goal: at least 0.5)\n", video_cold / peer);
  } else {
    std::printf("ffmpegthumbnailer did not run; install it for the comparison\n");
  }
  if (!ok) std::printf("some files got no information\n");
  std::filesystem::remove_all(bench_sandbox());
  return ok ? 0 : 1;
}
