// The frame loop's figures: the jitter of the frame period as the frame timer posts frames (10 s at
// 30 and at 60 frames per second, on PortTime's 1 ms thread and the audio clock), and the cost of one
// frame of the per-frame sequence with an empty show (needs an X display with GLX).
//
//   ktv_bench_frame_loop [seconds per rate]

#include "bench_canvas.h"  // GLEW before any other GL header

#include "app/ktv_app.h"
#include "app/ktv_glcanvas.h"
#include "core/ktv_globals.h"
#include "app/ktv_timer.h"
#include "audio/ktv_audio_clock.h"
#include "core/ktv_frame_clock.h"

#include <porttime.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct jitter_run {
  int rate = 30;
  std::atomic<bool> running{true};
  std::mutex mutex;                // guards post_times
  std::vector<double> post_times;  // audio clock at each posted frame
  ktv_frame_scheduler* scheduler = nullptr;
};
jitter_run* g_run = nullptr;

void tick(PtTimestamp, void*) {
  if (g_run && g_run->running) g_run->scheduler->tick();
}

void measure_jitter(int rate, double seconds) {
  jitter_run run;
  run.rate = rate;
  ktv_frame_scheduler scheduler({ktv_audio_clock_ms, [] { return true; }, [&] { return run.rate; },
                                 [] { return false; },
                                 [&] {
                                   std::lock_guard lock(run.mutex);
                                   run.post_times.push_back(ktv_audio_clock_ms());
                                   --g_pending_frame_events;  // handled at once
                                 }});
  run.scheduler = &scheduler;
  g_pending_frame_events = 0;
  g_run = &run;
  if (!Pt_Started()) Pt_Start(1, tick, nullptr);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  run.running = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  g_run = nullptr;

  std::lock_guard lock(run.mutex);
  const auto& t = run.post_times;
  if (t.size() < 3) {
    std::printf("%d fps: too few frames (%zu)\n", rate, t.size());
    return;
  }
  const double period = 1000.0 / rate;
  std::vector<double> d;
  for (size_t i = 1; i < t.size(); ++i) d.push_back(t[i] - t[i - 1]);
  double mean = 0;
  for (double v : d) mean += v;
  mean /= static_cast<double>(d.size());
  double var = 0, worst = 0;
  for (double v : d) {
    var += (v - mean) * (v - mean);
    worst = std::max(worst, std::fabs(v - period));
  }
  const double sd = std::sqrt(var / static_cast<double>(d.size()));
  std::printf("%3d fps: %5zu frames in %.0f s, period mean %.3f ms (target %.3f), jitter sd %.3f ms, worst %.3f ms\n",
              rate, t.size(), seconds, mean, period, sd, worst);
}

void measure_frame_cost(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::printf("frame cost: no X display, skipped\n");
    return;
  }
  wxApp::SetInstance(new ktvApp);
  if (!wxEntryStart(argc, argv)) {
    std::printf("frame cost: the GUI toolkit did not start, skipped\n");
    return;
  }
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxLog::SetLogLevel(wxLOG_Warning);
  {
    bench_main_canvas main;
    ktvGLCanvas* canvas = main.canvas;

    wxCommandEvent event(g_frame_event_type);
    for (int i = 0; i < 50; ++i) canvas->PrePaint(event);  // warm up
    constexpr int frames = 500;
    std::vector<double> cost;
    for (int i = 0; i < frames; ++i) {
      const auto start = std::chrono::steady_clock::now();
      canvas->PrePaint(event);
      cost.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(cost.begin(), cost.end());
    double sum = 0;
    for (double c : cost) sum += c;
    std::printf("frame cost (empty show, 1100x700, incl. swap): mean %.3f ms, median %.3f ms, p99 %.3f ms\n",
                sum / frames, cost[frames / 2], cost[frames * 99 / 100]);
    main.close();
  }
  wxEntryCleanup();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  // A sandbox for the settings the frame sequence reads.
  std::string root = (std::filesystem::temp_directory_path() / "ktv-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) setenv(v, root.c_str(), 1);

  measure_jitter(30, seconds);
  measure_jitter(60, seconds);
  measure_frame_cost(argc, argv);
  std::filesystem::remove_all(root);
  return 0;
}
