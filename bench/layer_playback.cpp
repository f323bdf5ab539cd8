// ktv_bench_layer_playback [FILE or ""] [SECONDS]: N = 1, 2, 4 and 8 layers of track 1 each playing a
// copy of a 1920 x 1080 60 fps H.264 clip, through the program's own frame sequence (the main
// canvas's frame: frame clock, widget tree with the output render's mix, GUI, presentation) with a
// 1920 x 1080 render size and a 60 fps clock, for SECONDS (default 6) each. The clips go onto the
// layers the way a file dropped on a track goes (media cache, Live Editor clip, track manager).
// Without FILE it makes a 10 s 1920 x 1080 60 fps H.264 clip (testsrc2) with ffmpeg.
//
// Per N it prints: the pictures delivered per second (new pictures shown in the clips' textures,
// all layers together) against 60 x N wanted, the video frames missed (frames of the played span
// that no frame showed), the clock ticks whose frame ran late or was skipped, the GUI thread's time
// per frame (mean and 95th percentile), and beside it the ffmpeg command line decoding the same N
// files and overlaying them into one picture to null, as fast as it can: its pictures per second
// (output pictures x N) and the ratio delivered / ffmpeg.
//
// Needs an X display with GLX (make bench starts Xvfb); without one it says so and ends.

#include "bench_canvas.h"  // GLEW before any other GL header

#include "bench_ffmpeg.h"
#include "bench_sandbox.h"

#include "app/ktv_app.h"
#include "app/ktv_glcanvas.h"
#include "app/ktv_timer.h"
#include "clips/ktv_clip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "media/ktv_ffmpeg_pipeline.h"
#include "media/ktv_ffmpegmedia.h"
#include "media/ktv_globalmediacache.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kRate = 60;
constexpr int kWidth = 1920, kHeight = 1080;

// A 10 s 1920 x 1080 60 fps H.264 clip, made with ffmpeg on first use; "" when it could not be made.
std::string bench_h264_60_clip() {
  const std::string folder = bench_clip_folder();
  const std::string path = folder + "/h264_1920x1080_60fps_10s.mp4";
  if (std::filesystem::exists(path)) return path;
  std::printf("making %s with ffmpeg ...\n", path.c_str());
  std::fflush(stdout);
  const std::string temporary = folder + "/making60.mp4";
  if (bench_run({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60", "-t", "10",
                 "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", temporary},
                folder + "/making60.log") != 0) {
    return "";
  }
  std::filesystem::rename(temporary, path);
  return path;
}

struct playing {
  std::string file;
  ktv_ffmpegmedia* media = nullptr;
  ktv_wptr<ktv_layer> layer;
  std::set<int32_t> shown;
};

struct layer_result {
  double delivered_per_second = 0;
  long missed = 0, wanted_frames = 0;
  long late = 0, ticks = 0;
  double mean_ms = 0, p95_ms = 0;
};

void frame(ktvGLCanvas& canvas) {
  wxCommandEvent event(g_frame_event_type);
  canvas.PrePaint(event);
}

// The frames the clip's decoder has put into its texture so far this frame.
void note_shown(playing& p) {
  ktv_wptr<ktv_clip> clip = p.layer ? p.layer->get_clip() : ktv_wptr<ktv_clip>();
  if (!clip) return;
  if (t_decoder* pipeline = p.media->pipeline_of(clip.raw())) {
    const std::vector<int32_t> frames = pipeline->texture_frames();
    if (!frames.empty()) p.shown.insert(frames.back());
  }
}

layer_result play(ktvGLCanvas& canvas, const std::vector<std::string>& files, double seconds) {
  std::vector<playing> clips;
  for (size_t i = 0; i < files.size(); ++i) {
    playing p;
    p.file = files[i];
    p.media = dynamic_cast<ktv_ffmpegmedia*>(g_globalmediacache->open(files[i]));
    if (!p.media) continue;
    const ktv_wptr<ktv_clip> clip = compositing_liveeditor_add_file(p.media);
    p.layer = g_trackmanager->place_clip(clip, 0, static_cast<int>(i));
    compositing_release_unshown_clip(clip);
    if (p.layer) clips.push_back(std::move(p));
  }
  // Every clip shows its first pictures before the clock runs.
  const auto ready_by = clock_type::now() + std::chrono::seconds(10);
  for (bool ready = false; !ready && clock_type::now() < ready_by;) {
    frame(canvas);
    ready = true;
    for (playing& p : clips) {
      note_shown(p);
      ready = ready && !p.shown.empty();
    }
  }

  layer_result r;
  const double period_ms = 1000.0 / kRate;
  std::vector<double> cost;
  std::vector<int32_t> first_frame(clips.size(), 0);
  for (size_t i = 0; i < clips.size(); ++i) {
    clips[i].shown.clear();
    frame(canvas);
    note_shown(clips[i]);
    first_frame[i] = clips[i].shown.empty() ? 0 : *clips[i].shown.rbegin();
  }
  const auto start = clock_type::now();
  long tick = 0;
  while (true) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(tick * period_ms * 1000.0)));
    const double now_ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    if (now_ms > seconds * 1000.0) break;
    const auto begin = clock_type::now();
    frame(canvas);
    for (playing& p : clips) note_shown(p);
    const double work = std::chrono::duration<double, std::milli>(clock_type::now() - begin).count();
    cost.push_back(work);
    // Ticks that passed while this frame ran are skipped: they count as late.
    const long next = static_cast<long>(std::floor(
        std::chrono::duration<double, std::milli>(clock_type::now() - start).count() / period_ms)) + 1;
    r.late += std::max(0L, next - tick - 1) + (work > period_ms ? 1 : 0);
    r.ticks += std::max(1L, next - tick);
    tick = std::max(tick + 1, next);
  }
  const double played_ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
  long delivered = 0;
  for (size_t i = 0; i < clips.size(); ++i) {
    playing& p = clips[i];
    delivered += static_cast<long>(p.shown.size());
    // The frames the show clock passed over, after the first shown and before the last (which may
    // still be on its way); the clock of the show runs one frame period per frame drawn.
    const int32_t last = p.shown.empty() ? first_frame[i] : *p.shown.rbegin();
    for (int32_t n = first_frame[i] + 1; n < last; ++n) {
      ++r.wanted_frames;
      if (!p.shown.count(n)) ++r.missed;
    }
  }
  r.delivered_per_second = delivered / (played_ms / 1000.0);
  if (!cost.empty()) {
    double sum = 0;
    for (double c : cost) sum += c;
    r.mean_ms = sum / static_cast<double>(cost.size());
    std::sort(cost.begin(), cost.end());
    r.p95_ms = cost[cost.size() * 95 / 100];
  }
  // Empty the track and give the media back before the next N.
  if (ktv_wptr<ktv_track> track = g_trackmanager->get_track(0))
    for (size_t i = 0; i < clips.size(); ++i) track->remove_layer_at(static_cast<int>(i));
  for (int i = 0; i < 10; ++i) frame(canvas);
  for (playing& p : clips) g_globalmediacache->release(p.file);
  for (int i = 0; i < 10; ++i) frame(canvas);
  return r;
}

// ffmpeg decoding the files and overlaying them into one picture, to null: layer pictures per second.
double ffmpeg_overlay(const std::vector<std::string>& files, long frames_per_file) {
  std::vector<std::string> args {"ffmpeg", "-nostdin", "-benchmark"};
  for (const std::string& f : files) {
    args.insert(args.end(), {"-i", f});
  }
  if (files.size() > 1) {
    std::string graph;
    std::string below = "[0:v]";
    for (size_t i = 1; i < files.size(); ++i) {
      const std::string out = "[o" + std::to_string(i) + "]";
      graph += (i > 1 ? ";" : "") + below + "[" + std::to_string(i) + ":v]overlay" + out;
      below = out;
    }
    args.insert(args.end(), {"-filter_complex", graph, "-map", below});
  } else {
    args.insert(args.end(), {"-map", "0:v:0"});
  }
  args.insert(args.end(), {"-f", "null", "-"});
  const std::string log = bench_clip_folder() + "/overlay.log";
  if (bench_run(args, log) != 0) return -1;
  const double rtime = bench_ffmpeg_rtime(log);
  return rtime > 0 ? static_cast<double>(frames_per_file) * static_cast<double>(files.size()) / rtime : -1;
}

}  // namespace

int main(int argc, char** argv) {
  bench_sandbox();
  const std::string file = argc > 1 && argv[1][0] ? std::string(argv[1]) : bench_h264_60_clip();
  const double seconds = argc > 2 ? std::atof(argv[2]) : 6.0;
  if (file.empty()) {
    std::fprintf(stderr, "ffmpeg could not make the test clip\n");
    return 1;
  }
  if (!std::getenv("DISPLAY")) {
    std::puts("ktv_bench_layer_playback: no X display with GLX, nothing measured");
    return 0;
  }
  wxApp::SetInstance(new ktvApp);
  if (!wxEntryStart(argc, argv)) {
    std::puts("ktv_bench_layer_playback: the GUI toolkit did not start, nothing measured");
    return 0;
  }
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxLog::SetLogLevel(wxLOG_Warning);
  // One path per layer (the media cache shares one media per path): copies beside the clip.
  std::vector<std::string> copies;
  for (int i = 0; i < 8; ++i) {
    const std::string copy = bench_clip_folder() + "/layer_" + std::to_string(i) + "_" +
                             std::filesystem::path(file).filename().string();
    if (!std::filesystem::exists(copy)) std::filesystem::copy_file(file, copy);
    copies.push_back(copy);
  }
  {
    // Held for the whole run: the settings below stay what the frame sequence reads.
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int("/windows/out/", "sizeX", kWidth);
    config->set_int("/windows/out/", "sizeY", kHeight);
    config->set_int("/performance/", "framerate", kRate);
    config->set_int("/windows/misc/", "layer_count", 8);

    bench_main_canvas main;
    ktvGLCanvas* canvas = main.canvas;
    g_starting_up = false;

    long frames_per_file = 0;
    if (auto* probe = dynamic_cast<ktv_ffmpegmedia*>(g_globalmediacache->open(file))) {
      frames_per_file = static_cast<long>(probe->frame_count());
      std::printf("%s: %d x %d %s, %ld frames of %.2f ms; %u processors; render %d x %d, %d fps clock, %.0f s per N\n",
                  file.c_str(), probe->width(), probe->height(), probe->video_codec_name.c_str(), frames_per_file,
                  probe->frame_ms(), std::thread::hardware_concurrency(), kWidth, kHeight, kRate, seconds);
      g_globalmediacache->release(file);
    } else {
      std::fprintf(stderr, "cannot open %s\n", file.c_str());
      return 1;
    }
    std::printf("%3s %12s %9s %15s %13s %9s %9s %14s %7s\n", "N", "delivered/s", "wanted/s", "missed", "late ticks",
                "GUI ms", "p95 ms", "ffmpeg pic/s", "ratio");
    for (int n : {1, 2, 4, 8}) {
      const std::vector<std::string> files(copies.begin(), copies.begin() + n);
      const layer_result r = play(*canvas, files, seconds);
      const double ffmpeg = ffmpeg_overlay(files, frames_per_file);
      std::printf("%3d %12.1f %9d %7ld/%-7ld %6ld/%-6ld %9.2f %9.2f %14.1f %7.2f\n", n, r.delivered_per_second,
                  kRate * n, r.missed, r.wanted_frames, r.late, r.ticks, r.mean_ms, r.p95_ms, ffmpeg,
                  ffmpeg > 0 ? r.delivered_per_second / ffmpeg : 0.0);
      std::fflush(stdout);
    }
    main.close();
  }
  wxEntryCleanup();
  return 0;
}
