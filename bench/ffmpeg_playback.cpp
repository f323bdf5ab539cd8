// ktv_bench_ffmpeg_playback [FILE] [SECONDS]: plays N = 1, 2, 4 and 8 copies of a video file at once
// through FFmpeg media, one clip per copy with its own decoder and unpacker threads, for SECONDS
// (default 6) of a 30 fps frame clock, as the main canvas does: each frame the media cache's upkeep,
// then every clip's texture, then glFinish (the GL work is charged to the frame). Without FILE it
// makes the 10 s 1920 x 1080 H.264 clip of ktv_bench_decode.
//
// Per N it prints: the pictures delivered per second (new pictures shown in the clips' textures, all
// clips together, against 25 x N wanted), the frames missed against the frame clock (video frames of
// the played span that no frame showed), the frames whose work took longer than the frame period,
// and beside it the ffmpeg command line decoding the same N files at the same time (N processes as
// fast as they can, two decoding threads each like the media's decoders).
//
// Needs an X display with GLX (make bench starts Xvfb); without one it says so and ends.

#include "bench_clip.h"
#include "bench_ffmpeg.h"
#include "bench_gl.h"
#include "bench_sandbox.h"

#include "core/ktv_globals.h"
#include "audio/ktv_audiomanager.h"
#include "clips/ktv_clip.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "media/ktv_ffmpegmedia.h"
#include "media/ktv_globalmediacache.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

struct playing {
  ktv_ffmpegmedia* media = nullptr;
  std::unique_ptr<bench_clip> clip;
  std::set<int32_t> shown;
};

struct playback_result {
  double delivered_per_second = 0;
  long wanted = 0;
  long missed = 0;
  long late_frames = 0;
  long frames = 0;
  double mean_work_ms = 0;
};

// One engine frame: upkeep, then every clip's texture for its frame at time_ms.
double engine_frame(ktv_globalmediacache& cache, std::vector<playing>& clips, double time_ms) {
  const auto start = clock_type::now();
  frame_clock_set(time_ms);
  ++g_frame_counter;
  cache.update();
  for (playing& p : clips) {
    const double frame_ms = p.media->frame_ms();
    p.clip->show(time_ms, frame_ms);
    unsigned int texture = static_cast<unsigned int>(time_ms / frame_ms);
    p.media->loadFrameIntoTexture(texture, p.clip.get(), 0);
    if (t_decoder* pipeline = p.media->pipeline_of(p.clip.get())) {
      const std::vector<int32_t> frames = pipeline->texture_frames();
      if (!frames.empty()) p.shown.insert(frames.back());
    }
  }
  glFinish();
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

playback_result play(ktv_globalmediacache& cache, const std::vector<std::string>& files, double seconds) {
  std::vector<playing> clips;
  for (const std::string& file : files) {
    playing p;
    p.media = dynamic_cast<ktv_ffmpegmedia*>(cache.open(file));
    if (!p.media) continue;
    p.clip = std::make_unique<bench_clip>();
    p.media->request_frames(true, p.clip.get());
    clips.push_back(std::move(p));
  }
  // Every clip has its first pictures before the clock runs.
  const auto ready_by = clock_type::now() + std::chrono::seconds(5);
  for (bool ready = false; !ready && clock_type::now() < ready_by;) {
    engine_frame(cache, clips, 0);
    ready = true;
    for (playing& p : clips) ready = ready && p.media->is_user_ready(p.clip.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (playing& p : clips) p.shown.clear();

  playback_result r;
  const double period_ms = 1000.0 / 30.0;
  const auto start = clock_type::now();
  double work_total = 0;
  for (long k = 0;; ++k) {
    const auto due = start + std::chrono::microseconds(static_cast<int64_t>(k * period_ms * 1000.0));
    std::this_thread::sleep_until(due);
    const double now_ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    if (now_ms > seconds * 1000.0) break;
    const double work = engine_frame(cache, clips, now_ms);
    work_total += work;
    ++r.frames;
    if (work > period_ms) ++r.late_frames;
  }
  const double played_ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
  long delivered = 0;
  for (playing& p : clips) {
    delivered += static_cast<long>(p.shown.size());
    // The frames of the span after the first two (already shown before the clock ran) and before
    // the last one (that may still be on its way).
    const auto last = static_cast<int32_t>(std::floor(played_ms / p.media->frame_ms())) - 1;
    for (int32_t n = 2; n <= last; ++n) {
      ++r.wanted;
      if (!p.shown.count(n)) ++r.missed;
    }
    p.media->request_frames(false, p.clip.get());
  }
  r.delivered_per_second = delivered / (played_ms / 1000.0);
  r.mean_work_ms = r.frames ? work_total / static_cast<double>(r.frames) : 0;
  clips.clear();
  for (const std::string& file : files) cache.release(file);
  cache.update();
  return r;
}

// The ffmpeg command line decoding every file at once: total pictures per second.
double ffmpeg_at_once(const std::vector<std::string>& files, long frames_per_file) {
  std::vector<pid_t> running;
  const auto start = clock_type::now();
  for (size_t i = 0; i < files.size(); ++i) {
    running.push_back(
        bench_spawn({"ffmpeg", "-nostdin", "-threads", "2", "-i", files[i], "-map", "0:v:0", "-f", "null", "-"},
                    bench_clip_folder() + "/at_once_" + std::to_string(i) + ".log"));
  }
  bool ok = true;
  for (pid_t pid : running) ok = bench_wait(pid) == 0 && ok;
  const double wall = std::chrono::duration<double>(clock_type::now() - start).count();
  return ok && wall > 0 ? static_cast<double>(frames_per_file * static_cast<long>(files.size())) / wall : -1;
}

}  // namespace

int main(int argc, char** argv) {
  bench_sandbox();
  wxApp::SetInstance(new wxApp);
  if (!std::getenv("DISPLAY") || !wxEntryStart(argc, argv) || !bench_make_gl_context()) {
    std::puts("ktv_bench_ffmpeg_playback: no X display with GLX, nothing measured");
    return 0;
  }
  wxLog::SetLogLevel(wxLOG_Warning);
  const std::string file = argc > 1 ? argv[1] : bench_h264_clip();
  const double seconds = argc > 2 ? std::atof(argv[2]) : 6.0;
  if (file.empty()) {
    std::fprintf(stderr, "ffmpeg could not make the test clip\n");
    return 1;
  }
  // One path per clip (the media cache shares one media per path): copies beside the clip.
  std::vector<std::string> copies;
  for (int i = 0; i < 8; ++i) {
    const std::string copy =
        bench_clip_folder() + "/play_" + std::to_string(i) + "_" + std::filesystem::path(file).filename().string();
    if (!std::filesystem::exists(copy)) std::filesystem::copy_file(file, copy);
    copies.push_back(copy);
  }
  g_starting_up = false;
  {
    ktv_singleton_ref<ktv_configuration> config;
    ktv_globalmediacache cache;
    ktv_audiomanager* audio = ktv_audiomanager::acquire();
    long frames_per_file = 0;
    double file_fps = 25;
    {
      ktv_ffmpegmedia* probe = dynamic_cast<ktv_ffmpegmedia*>(cache.open(file));
      if (!probe) {
        std::fprintf(stderr, "cannot open %s\n", file.c_str());
        return 1;
      }
      frames_per_file = static_cast<long>(probe->frame_count());
      file_fps = 1000.0 / probe->frame_ms();
      std::printf("%s: %d x %d %s, %ld frames of %.1f ms; %u processors; %.0f s per run at a 30 fps frame clock\n",
                  file.c_str(), probe->width(), probe->height(), probe->video_codec_name.c_str(), frames_per_file,
                  probe->frame_ms(), std::thread::hardware_concurrency(), seconds);
      cache.release(file);
      cache.update();
    }
    std::printf("%3s %12s %8s %14s %10s %12s %20s\n", "N", "delivered/s", "wanted/s", "missed", "late", "work ms",
                "ffmpeg at once fps");
    for (int n : {1, 2, 4, 8}) {
      const std::vector<std::string> files(copies.begin(), copies.begin() + n);
      const playback_result r = play(cache, files, seconds);
      const double ffmpeg = ffmpeg_at_once(files, frames_per_file);
      std::printf("%3d %12.1f %8.1f %7ld/%-6ld %4ld/%-5ld %12.2f %20.1f\n", n, r.delivered_per_second, file_fps * n,
                  r.missed, r.wanted, r.late_frames, r.frames, r.mean_work_ms, ffmpeg);
      std::fflush(stdout);
    }
    ktv_audiomanager::release();
    (void)audio;
  }
  wxEntryCleanup();
  return 0;
}
