// ktv_bench_layer_playback [FILE or ""] [SECONDS] [CASES]: clips playing on layers of track 1 through
// the program's own frame sequence and the output window of 960 x 540 that it presents, with the
// render size of that window, as the program has them: the frame timer of the main canvas posts the
// frames on its schedule of the show rate, the toolkit's event loop hands them to the canvas, and the
// show clock follows the timer's stamps (real time, as the program runs unless "Record in fixed frame
// times" is checked). The clips go onto the layers the way a file dropped on a track goes (media
// cache, Live Editor clip, track manager). Each case runs SECONDS (default 6). CASES is a comma list
// (default all, in this order):
//   idle60, idle30  nothing playing, at 60 and 30 frames per second: the idle frame time of the run;
//   1, 2, 4, 8      N layers, each a copy of a 1920 x 1080 60 fps H.264 clip (FILE, when given), 60 fps;
//   4x30            four 1920 x 1080 30 fps clips on four layers at 30 fps: every picture must show;
//   steady          one 1280 x 720 25 fps clip looping at 30 fps for 5 x SECONDS, recalled from a
//                   patch every 10 s, with an OSC "info" query to the clip every second.
// Per case it prints: KTV's output frames per second (frames presented in the output window), the
// operator's window's frames per second (frames in which the main window was drawn), the new
// pictures shown per second (all layers together) against those wanted, the video frames missed
// (frames of the played span that no frame showed), the GUI thread's time per frame (mean, 95th
// percentile, and the mean as a multiple of the idle frame time at the same rate), the gaps between
// presented output frames over 100 ms and the worst gap, and the whole process's CPU time per output
// frame (all its threads, from /proc). Beside the 60 fps cases it runs mpv on the same display with
// the same file in a window of the output window's size (one mpv per layer at once, `--vo=gpu
// --gpu-sw --untimed`): its frames per second per window and the ratio KTV output fps / mpv fps (mpv
// counted at most at the show rate), its CPU time per frame (all windows together, as KTV's output
// frame shows all layers) and the ratio of KTV's to it; and ffmpeg decoding the same files and
// overlaying them into one picture to null as fast as it can (pictures per second x N); and the
// allocations (operator new) the GUI thread made per frame. Per case it also splits KTV's CPU time by
// thread (the GUI thread, Mesa's rasterizer threads, the decoding threads, the rest). After the cases:
// a table of the main canvas's frame phases (ms per frame, a column per case), and per case the GL
// work per output frame by phase (bench_gl_work.h: render-target switches, passes, full-size
// passes, clears, flushes, fence waits, read-backs, presented buffers). On llvmpipe the GL work of a
// phase is rasterized at the next flush (mostly a swap); with KTV_BENCH_FLUSH_PASSES=1 and
// LP_NUM_THREADS=0 (below) each phase's own passes are rasterized inside it, so the table says where
// the frame's time goes. The load average is printed before and after.
//
// KTV_BENCH_ALLOC_SITES=1 also prints, per case, where the GUI thread's allocations of the measured
// frames come from (the call chains, as offsets into the program for addr2line -f -C -i -e).
// KTV_BENCH_NO_PEERS=1 leaves mpv and ffmpeg out (for a profile of KTV alone, under callgrind).
// Without FILE it makes the clips with ffmpeg (testsrc2). Needs an X display with GLX (make bench
// starts Xvfb); without one it says so and ends.

#include "bench_canvas.h"  // GLEW before any other GL header

#include "bench_cpu.h"
#include "bench_ffmpeg.h"
#include "bench_gl_work.h"
#include "bench_sandbox.h"

#include "app/ktv_app.h"
#include "app/ktv_glcanvas.h"
#include "app/ktv_glslavecanvas.h"
#include "app/ktv_slaveframe.h"
#include "app/ktv_timer.h"
#include "clips/ktv_clip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "io/ktv_osc.h"
#include "media/ktv_ffmpeg_pipeline.h"
#include "media/ktv_ffmpegmedia.h"
#include "media/ktv_globalmediacache.h"
#include "output/ktv_patch.h"
#include "widgets/ktv_frame_phases.h"
#include "widgets/ktv_widgetregistry.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kOutputWidth = 960, kOutputHeight = 540;
constexpr double kGapMs = 100;
constexpr int kMpvFrames = 120;

// The program's allocations on the GUI thread (operator new below).
std::atomic<long> g_gui_allocations{0};
thread_local bool t_gui_thread = false;

// The call chains of the GUI thread's allocations inside measured frames, kept while
// KTV_BENCH_ALLOC_SITES is set: a fixed table, so recording allocates nothing itself.
constexpr int kSiteDepth = 8, kSiteSlots = 4096;
struct t_alloc_site {
  void* chain[kSiteDepth];
  int depth;
  long count;
};
t_alloc_site g_alloc_sites[kSiteSlots];
bool g_alloc_sites_on = false;
long g_alloc_site_frames = 0;  // the measured frames the table covers
thread_local bool t_in_measured_frame = false, t_recording_site = false;

void record_alloc_site() {
  if (!g_alloc_sites_on || !t_in_measured_frame || t_recording_site) return;
  t_recording_site = true;
  void* chain[kSiteDepth + 2];
  const int got = backtrace(chain, kSiteDepth + 2);
  const int depth = std::max(0, got - 2);  // without this function and operator new
  uintptr_t hash = 1469598103934665603ull;
  for (int i = 0; i < depth; ++i) hash = (hash ^ reinterpret_cast<uintptr_t>(chain[i + 2])) * 1099511628211ull;
  for (int probe = 0; probe < kSiteSlots; ++probe) {
    t_alloc_site& site = g_alloc_sites[(hash + probe) % kSiteSlots];
    const bool same = site.count > 0 && site.depth == depth && std::equal(site.chain, site.chain + depth, chain + 2);
    if (site.count == 0) {
      std::copy(chain + 2, chain + 2 + depth, site.chain);
      site.depth = depth;
    }
    if (site.count == 0 || same) {
      ++site.count;
      break;
    }
  }
  t_recording_site = false;
}

// The sites of the case, most allocations first, per frame; the table is emptied.
void print_alloc_sites(long frames) {
  if (!g_alloc_sites_on || frames <= 0) return;
  std::vector<const t_alloc_site*> sites;
  for (const t_alloc_site& site : g_alloc_sites)
    if (site.count > 0) sites.push_back(&site);
  std::sort(sites.begin(), sites.end(),
            [](const t_alloc_site* a, const t_alloc_site* b) { return a->count > b->count; });
  Dl_info self{};
  dladdr(reinterpret_cast<void*>(&print_alloc_sites), &self);
  for (size_t i = 0; i < std::min<size_t>(sites.size(), 60); ++i) {
    std::printf("  alloc site %6.2f/frame:", static_cast<double>(sites[i]->count) / static_cast<double>(frames));
    for (int k = 0; k < sites[i]->depth; ++k) {
      Dl_info info{};
      const bool known = dladdr(sites[i]->chain[k], &info) && info.dli_fbase == self.dli_fbase;
      if (known) {
        std::printf(" 0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(sites[i]->chain[k]) -
                                                         reinterpret_cast<uintptr_t>(self.dli_fbase) - 1));
      } else {
        std::printf(" [%s]", info.dli_fname ? std::filesystem::path(info.dli_fname).filename().c_str() : "?");
      }
    }
    std::printf("\n");
  }
  for (t_alloc_site& site : g_alloc_sites) site.count = 0;
  g_alloc_site_frames = 0;
}

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A 10 s H.264 clip (testsrc2) of the size and rate, made with ffmpeg on first use; "" when it could
// not be made.
std::string bench_clip(int width, int height, int rate) {
  const std::string folder = bench_clip_folder();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string path = folder + "/h264_" + size + "_" + std::to_string(rate) + "fps_10s.mp4";
  if (std::filesystem::exists(path)) return path;
  std::printf("making %s with ffmpeg ...\n", path.c_str());
  std::fflush(stdout);
  const std::string temporary = folder + "/making_" + size + "_" + std::to_string(rate) + ".mp4";
  if (bench_run(
          {"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + std::to_string(rate),
           "-t", "10", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", temporary},
          temporary + ".log") != 0) {
    return "";
  }
  std::filesystem::rename(temporary, path);
  return path;
}

// One path per layer (the media cache shares one media per path): copies beside the clip.
std::vector<std::string> layer_copies(const std::string& file, int n) {
  std::vector<std::string> copies;
  for (int i = 0; i < n; ++i) {
    const std::string copy =
        bench_clip_folder() + "/layer_" + std::to_string(i) + "_" + std::filesystem::path(file).filename().string();
    if (!std::filesystem::exists(copy)) std::filesystem::copy_file(file, copy);
    copies.push_back(copy);
  }
  return copies;
}

// The output window: a frame with the program's output canvas, fed after every frame the way the
// frame sequence feeds it.
struct bench_output_window {
  bench_output_window() {
    // As the application makes and places its output frame.
    frame =
        new ktvSlaveframe(nullptr, wxID_ANY, "bench output", wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "frame");
    wxGLAttributes attributes;
    ktvApp::make_gl_attributes(attributes);
    canvas = new ktvGLSlaveCanvas(frame, attributes);
    frame->set_canvas(canvas);
    // Outside the toolkit's main loop the first size event comes before the canvas has its window,
    // where the canvas's size handler could not make the context current: it waits for the window.
    canvas->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
      if (canvas->GetXWindow()) event.Skip();
    });
    frame->Move(1100, 0);
    frame->SetClientSize(kOutputWidth, kOutputHeight);
    frame->Show();
    wait_until_shown();
  }
  void wait_until_shown() {
    for (int i = 0; i < 200 && !(canvas->IsShownOnScreen() && canvas->GetXWindow()); ++i) {
      bench_pump_events();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bench_pump_events();
  }
  void close() { frame->Destroy(); }
  ktvSlaveframe* frame = nullptr;
  ktvGLSlaveCanvas* canvas = nullptr;
};

struct playing {
  std::string file;
  ktv_ffmpegmedia* media = nullptr;
  ktv_wptr<ktv_layer> layer;
  std::set<int32_t> shown;
  int32_t first = 0;
  int32_t newest = -1;  // the frame in the clip's texture after the last frame drawn
  long new_pictures = 0;
};

struct case_result {
  int rate = 0;
  double output_fps = 0;
  double operator_fps = 0;  // frames in which the operator's window was drawn
  double pictures_per_second = 0;
  int wanted_per_second = 0;
  long missed = -1, wanted_frames = 0;
  double mean_ms = 0, p95_ms = 0;
  double allocations_per_frame = 0;
  long gaps = 0;
  double worst_gap_ms = 0;
  // The steady case: the worst gap over the frames of a recall (the recall and the two frames after
  // it) and over all others.
  double worst_recall_gap_ms = 0, worst_other_gap_ms = 0;
  // CPU ms per output frame: the whole process, and its GUI thread, Mesa's rasterizer threads and
  // the decoding threads.
  double cpu_ms = 0, gui_cpu_ms = 0, raster_cpu_ms = 0, decode_cpu_ms = 0;
  // The main canvas's frame phases over the measured frames (mean ms per frame).
  std::vector<ktv_frame_phases::t_phase> phases;
  // The GL work of the measured frames by phase (totals) and the output frames it is spread over.
  std::vector<std::pair<std::string, t_gl_work>> gl_work;
  long frames = 0;
};

// The program's frames as the program runs them: the main canvas's frame timer posts them, the
// toolkit's event loop hands them to the canvas. The benchmark's own handler comes first in the
// canvas's handlers, draws the frame through the canvas's PrePaint and then asks whether to go on.
class bench_frames {
 public:
  explicit bench_frames(ktvGLCanvas* canvas) : canvas_(canvas) {
    canvas_->Bind(g_frame_event_type, &bench_frames::on_frame, this);
  }
  ~bench_frames() { canvas_->Unbind(g_frame_event_type, &bench_frames::on_frame, this); }

  // Runs the loop until `more`, asked after each frame, answers false (or no frame came for 30 s).
  void run(std::function<bool()> more) {
    more_ = std::move(more);
    exiting_ = false;
    wxEventLoop loop;
    loop_ = &loop;
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      std::fprintf(stderr, "no frame for 30 s: the case ends\n");
      loop.Exit();
    });
    watchdog_ = &watchdog;
    watchdog.StartOnce(30000);
    loop.Run();
    watchdog_ = nullptr;
    loop_ = nullptr;
    more_ = nullptr;
  }
  // n frames.
  void run_frames(int n) {
    run([&n] { return --n > 0; });
  }

  double last_ms = 0;         // the last frame's time in PrePaint
  long last_allocations = 0;  // the GUI thread's allocations in it
  bool in_measured = false;   // whether the frames count for the allocation sites

 private:
  void on_frame(wxCommandEvent& event) {
    const auto begin = clock_type::now();
    const long allocated_before = g_gui_allocations.load();
    t_in_measured_frame = in_measured;
    if (in_measured) ++g_alloc_site_frames;
    measured_frame(event);
    t_in_measured_frame = false;
    gl_work::g_phase = "outside";
    last_allocations = g_gui_allocations.load() - allocated_before;
    last_ms = std::chrono::duration<double, std::milli>(clock_type::now() - begin).count();
    if (!loop_ || exiting_) return;
    if (watchdog_) watchdog_->StartOnce(30000);
    if (!more_()) {
      exiting_ = true;
      loop_->Exit();
    }
  }
  // A frame of the measured span: a profile collects these alone (callgrind
  // --toggle-collect='*measured_frame*').
  [[gnu::noinline]] void measured_frame(wxCommandEvent& event) { canvas_->PrePaint(event); }

  ktvGLCanvas* canvas_;
  std::function<bool()> more_;
  wxEventLoop* loop_ = nullptr;
  wxTimer* watchdog_ = nullptr;
  bool exiting_ = false;
};

// Frames in which the operator's window was drawn (its GUI frame began), counted by the phase
// observer.
long g_operator_frames = 0;

// The frames the clip's decoder has put into its texture so far this frame.
void note_shown(playing& p) {
  ktv_wptr<ktv_clip> clip = p.layer ? p.layer->get_clip() : ktv_wptr<ktv_clip>();
  if (!clip) return;
  if (t_decoder* pipeline = p.media->pipeline_of(clip.raw())) {
    const std::vector<int32_t> frames = pipeline->texture_frames();
    if (frames.empty()) return;
    p.shown.insert(frames.back());
    if (frames.back() != p.newest) ++p.new_pictures;
    p.newest = frames.back();
  }
}

// Layer i of track 1 shows files[i].
std::vector<playing> place_clips(const std::vector<std::string>& files) {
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
  return clips;
}

void set_rate(int rate) {
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int("/performance/", "framerate", rate);
}

// An OSC "info" query to the clip of layer 1 of track 1, as a controller sends it.
void query_clip_info() {
  if (!g_osc) return;
  char buffer[256];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  stream << osc::BeginMessage("/ktv/track/1/layer/1/clip") << "info" << osc::EndMessage;
  g_osc->queue_received_packet(stream.Data(), stream.Size(), t_osc_endpoint{0x7F000001u, 9});
}

// CPU ms of the process's threads by kind: GUI thread, rasterizer threads, decoding threads, all.
struct t_cpu_split {
  double gui = 0, raster = 0, decode = 0, all = 0;
};
t_cpu_split cpu_split() {
  t_cpu_split split;
  const pid_t self = getpid();
  split.all = bench_process_cpu_ms(self);
  for (const auto& [tid, thread] : bench_thread_cpu(self)) {
    if (tid == self) {
      split.gui += thread.ms;
    } else if (thread.name.rfind("llvmpipe", 0) == 0) {
      split.raster += thread.ms;
    } else if (thread.name.rfind("ff", 0) == 0) {  // the pipelines' threads and FFmpeg's own under them
      split.decode += thread.ms;
    }
  }
  return split;
}

// The clips play for the seconds on the frame timer's schedule of the rate; the steady case recalls
// the patch and queries the clip on the way.
case_result play(bench_frames& frames, const std::vector<std::string>& files, int rate, int clip_rate, double seconds,
                 ktv_patch* patch) {
  set_rate(rate);
  std::vector<playing> clips = place_clips(files);
  if (patch && !clips.empty()) {
    // The patch holds track 1 as it is now; each recall builds its layer and clip anew.
    g_trackmanager->store_in_patch(*patch, 1);
  }
  // Every clip shows its first pictures before the clock runs.
  const auto ready_by = clock_type::now() + std::chrono::seconds(10);
  frames.run([&] {
    bool ready = true;
    for (playing& p : clips) {
      note_shown(p);
      ready = ready && !p.shown.empty();
    }
    return !ready && clock_type::now() < ready_by;
  });
  for (playing& p : clips) {
    p.shown.clear();
    note_shown(p);
    p.first = p.shown.empty() ? 0 : *p.shown.rbegin();
    p.new_pictures = 0;
  }

  case_result r;
  r.rate = rate;
  r.wanted_per_second = clip_rate * static_cast<int>(files.size());
  std::vector<double> cost;
  long allocations = 0;
  frame_phases().clear();
  bench_gl_work_take();
  gl_work::g_output_presents.clear();
  g_operator_frames = 0;
  const t_cpu_split cpu_before = cpu_split();
  const auto start = clock_type::now();
  double next_recall_ms = 10000, next_query_ms = 1000;
  size_t recall_presents = 0;  // the presents before the recall
  int recall_frames = 0;
  std::vector<std::pair<size_t, size_t>> recall_spans;  // the presents of a recall's frames
  frames.in_measured = true;
  frames.run([&] {
    const double now_ms = ms_since(start);
    allocations += frames.last_allocations;
    cost.push_back(frames.last_ms);
    ++r.frames;
    for (playing& p : clips) note_shown(p);
    if (recall_frames > 0 && --recall_frames == 0) {
      recall_spans.emplace_back(recall_presents, gl_work::g_output_presents.size());
    }
    // The timer posts no frame while one is drawn, so the work between frames happens here.
    frames.in_measured = now_ms > 1000;  // the allocation sites of the frames after the first second
    if (patch && now_ms >= next_recall_ms) {
      next_recall_ms += 10000;
      recall_frames = 3;
      recall_presents = gl_work::g_output_presents.size();
      patch->play();
      for (playing& p : clips) p.layer = g_trackmanager->get_track(0)->get_layer(0);
    }
    if (patch && now_ms >= next_query_ms) {
      next_query_ms += 1000;
      query_clip_info();
    }
    return now_ms < seconds * 1000.0;
  });
  frames.in_measured = false;
  const double played_s = ms_since(start) / 1000.0;
  const t_cpu_split cpu_after = cpu_split();
  r.phases = frame_phases().phases();
  r.gl_work = bench_gl_work_take();
  // The gaps between the output window's presents.
  const auto& presents = gl_work::g_output_presents;
  for (size_t i = 1; i < presents.size(); ++i) {
    const double gap = std::chrono::duration<double, std::milli>(presents[i] - presents[i - 1]).count();
    if (gap > kGapMs) ++r.gaps;
    r.worst_gap_ms = std::max(r.worst_gap_ms, gap);
    const bool at_recall = std::any_of(recall_spans.begin(), recall_spans.end(),
                                       [i](const auto& span) { return i > span.first && i <= span.second; });
    double& worst = at_recall ? r.worst_recall_gap_ms : r.worst_other_gap_ms;
    worst = std::max(worst, gap);
  }
  long delivered = 0;
  for (playing& p : clips) {
    delivered += p.new_pictures;
    if (patch) continue;  // a looping, recalled clip has no single played span
    // The frames the show clock passed over, after the first shown and before the last (which may
    // still be on its way).
    const int32_t last = p.shown.empty() ? p.first : *p.shown.rbegin();
    r.missed = std::max(r.missed, 0L);
    for (int32_t n = p.first + 1; n < last; ++n) {
      ++r.wanted_frames;
      if (!p.shown.count(n)) ++r.missed;
    }
  }
  print_alloc_sites(g_alloc_site_frames);
  const long output_frames = static_cast<long>(presents.size());
  r.output_fps = static_cast<double>(output_frames) / played_s;
  r.operator_fps = static_cast<double>(g_operator_frames) / played_s;
  r.allocations_per_frame = r.frames > 0 ? static_cast<double>(allocations) / static_cast<double>(r.frames) : 0;
  r.pictures_per_second = static_cast<double>(delivered) / played_s;
  if (output_frames > 0) {
    const double n = static_cast<double>(output_frames);
    r.cpu_ms = (cpu_after.all - cpu_before.all) / n;
    r.gui_cpu_ms = (cpu_after.gui - cpu_before.gui) / n;
    r.raster_cpu_ms = (cpu_after.raster - cpu_before.raster) / n;
    r.decode_cpu_ms = (cpu_after.decode - cpu_before.decode) / n;
  }
  if (!cost.empty()) {
    double sum = 0;
    for (double c : cost) sum += c;
    r.mean_ms = sum / static_cast<double>(cost.size());
    std::sort(cost.begin(), cost.end());
    r.p95_ms = cost[cost.size() * 95 / 100];
  }
  // Empty the track and give the media back before the next case.
  if (ktv_wptr<ktv_track> track = g_trackmanager->get_track(0)) track->clear();
  frames.run_frames(10);
  for (playing& p : clips) g_globalmediacache->release(p.file);
  frames.run_frames(10);
  return r;
}

// The GUI thread's milliseconds per frame by phase, a column per case.
void print_phases(const std::vector<std::string>& names, const std::vector<case_result>& results) {
  std::vector<std::string> rows;
  for (const case_result& r : results)
    for (const auto& phase : r.phases)
      if (std::find(rows.begin(), rows.end(), phase.name) == rows.end()) rows.push_back(phase.name);
  std::printf("\nms per frame by phase\n%-20s", "phase");
  for (const std::string& name : names) std::printf(" %8s", name.c_str());
  std::printf("\n");
  const auto mean_of = [](const case_result& r, const std::string& name) {
    for (const auto& phase : r.phases)
      if (phase.name == name) return phase.mean_ms;
    return 0.0;
  };
  for (const std::string& row : rows) {
    std::printf("%-20s", row.c_str());
    for (const case_result& r : results) std::printf(" %8.2f", mean_of(r, row));
    std::printf("\n");
  }
  std::printf("%-20s", "whole frame");
  for (const case_result& r : results) std::printf(" %8.2f", r.mean_ms);
  std::printf("\n");
}

// Per case, the GL work per output frame by phase, and all of it.
void print_gl_work(const std::vector<std::string>& names, const std::vector<case_result>& results) {
  std::printf(
      "\nGL work per output frame by phase: render-target switches, passes, full-size passes (at least\n"
      "the output's area), clears, flushes, fence waits, read-backs, presented buffers\n");
  const auto row = [](const std::string& name, const t_gl_work& w, double frames) {
    std::printf("  %-20s %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f\n", name.c_str(), w.switches / frames,
                w.passes / frames, w.full_passes / frames, w.clears / frames, w.flushes / frames,
                w.fence_waits / frames, w.readbacks / frames, w.swaps / frames);
  };
  for (size_t i = 0; i < results.size(); ++i) {
    const case_result& r = results[i];
    const double frames = std::max(1.0, r.output_fps > 0 ? static_cast<double>(r.frames) : 1.0);
    std::printf("case %s\n  %-20s %7s %7s %7s %7s %7s %7s %7s %7s\n", names[i].c_str(), "phase", "switch", "pass",
                "full", "clear", "flush", "wait", "read", "present");
    t_gl_work all;
    for (const auto& [phase, work] : r.gl_work) {
      row(phase, work, frames);
      all += work;
    }
    row("whole frame", all, frames);
  }
}

// ffmpeg decoding the files and overlaying them into one picture, to null: layer pictures per second.
double ffmpeg_overlay(const std::vector<std::string>& files, long frames_per_file) {
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-benchmark"};
  for (const std::string& f : files) args.insert(args.end(), {"-i", f});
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

// The seconds of an mpv message line written with --msg-time ("[   1.234][...] text"); -1 without.
double mpv_line_seconds(const std::string& line) {
  if (line.size() < 3 || line[0] != '[') return -1;
  return std::atof(line.c_str() + 1);
}

struct t_mpv_result {
  double fps = -1;     // mean frames per second of one window
  double cpu_ms = -1;  // CPU ms per frame of all windows together
};

// The CPU ms of a process at the time (s since its start) from samples taken while it ran.
double cpu_at(const std::vector<std::pair<double, double>>& samples, double seconds) {
  if (samples.empty()) return 0;
  if (seconds <= samples.front().first) return samples.front().second;
  for (size_t i = 1; i < samples.size(); ++i) {
    const auto& [t1, c1] = samples[i];
    if (seconds > t1) continue;
    const auto& [t0, c0] = samples[i - 1];
    return t1 > t0 ? c0 + (c1 - c0) * (seconds - t0) / (t1 - t0) : c1;
  }
  return samples.back().second;
}

// mpv showing each file in a window of the output window's size, all at once, as fast as it can:
// the mean frames per second of one window (from its first video output to its end) and the CPU
// time of all of them per frame, from /proc while they run; -1 when mpv is missing or failed.
t_mpv_result mpv_run(const std::vector<std::string>& files) {
  std::vector<pid_t> pids;
  std::vector<std::string> logs;
  const auto spawned = clock_type::now();
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string log = bench_clip_folder() + "/mpv_" + std::to_string(i) + ".log";
    logs.push_back(log);
    pids.push_back(bench_spawn({"mpv", "--no-config", "--vo=gpu", "--gpu-sw", "--untimed", "--ao=null", "--no-audio",
                                "--frames=" + std::to_string(kMpvFrames), "--msg-time", "--msg-level=all=info",
                                "--geometry=" + std::to_string(kOutputWidth) + "x" + std::to_string(kOutputHeight),
                                "--no-input-default-bindings", "--input-terminal=no", files[i]},
                               log + ".status", log));
  }
  // CPU samples (s since the start, ms) until each has ended; an ended one's figures are its last.
  std::vector<std::vector<std::pair<double, double>>> samples(pids.size());
  std::vector<int> codes(pids.size(), -1);
  std::vector<bool> running(pids.size());
  for (size_t i = 0; i < pids.size(); ++i) running[i] = pids[i] > 0;
  while (std::find(running.begin(), running.end(), true) != running.end()) {
    for (size_t i = 0; i < pids.size(); ++i) {
      if (!running[i]) continue;
      const double cpu = bench_process_cpu_ms(pids[i]);
      if (cpu >= 0) samples[i].emplace_back(ms_since(spawned) / 1000.0, cpu);
      int status = 0;
      if (waitpid(pids[i], &status, WNOHANG) == pids[i]) {
        running[i] = false;
        codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  t_mpv_result result;
  double fps_sum = 0, cpu_sum = 0;
  int counted = 0;
  for (size_t i = 0; i < pids.size(); ++i) {
    if (codes[i] != 0) continue;
    std::ifstream in(logs[i]);
    std::string line;
    double first = -1, last = -1;
    while (std::getline(in, line)) {
      if (line.find("VO: [") != std::string::npos && first < 0) first = mpv_line_seconds(line);
      if (line.find("Exiting") != std::string::npos) last = mpv_line_seconds(line);
    }
    if (first < 0 || last <= first) continue;
    fps_sum += kMpvFrames / (last - first);
    cpu_sum += (cpu_at(samples[i], last) - cpu_at(samples[i], first)) / kMpvFrames;
    ++counted;
  }
  if (counted == static_cast<int>(files.size()) && counted > 0) {
    result.fps = fps_sum / counted;
    result.cpu_ms = cpu_sum;
  }
  return result;
}

// ---- the phase observer and the profile mode ----
// The GL work counts under the phase that runs, and the frames in which the operator's window is
// drawn are counted at the start of its GUI frame.
// KTV_BENCH_FLUSH_PASSES=1: every draw, clear and copy of the program flushes the GL work it queued
// (bench_gl_work.h), and so does the end of every phase of the frame. Mesa's llvmpipe rasterizes on
// the calling thread when run with LP_NUM_THREADS=0, so a profile (callgrind) then charges each pass
// to the code that drew it, instead of to the next framebuffer change or the swap; what the end of a
// phase flushes goes to that phase's function below.

[[gnu::noinline]] void flush_after_gui_frame_start() { glFlush(); }
[[gnu::noinline]] void flush_after_main_window_layout() { glFlush(); }
[[gnu::noinline]] void flush_after_gui_render() { glFlush(); }
[[gnu::noinline]] void flush_after_editor_overlay() { glFlush(); }
[[gnu::noinline]] void flush_after_other_phase() { glFlush(); }

void observe_phases(ktvGLCanvas& canvas) {
  const bool flush = std::getenv("KTV_BENCH_FLUSH_PASSES") != nullptr;
  gl_work::g_flush_each_pass = flush;
  canvas.set_phase_observer([flush, previous = std::string()](const char* name) mutable {
    if (!flush) {
    } else if (previous == "gui frame" || previous == "2d view") {
      flush_after_gui_frame_start();
    } else if (previous == "main window layout") {
      flush_after_main_window_layout();
    } else if (previous == "gui render") {
      flush_after_gui_render();
    } else if (previous == "editor overlay") {
      flush_after_editor_overlay();
    } else if (!previous.empty() && previous != "pacing") {
      flush_after_other_phase();
    }
    previous = name;
    gl_work::g_phase = name;
    if (previous == "gui frame") ++g_operator_frames;
  });
}

}  // namespace

// Counts the allocations the GUI thread makes; the frames should make none on their main path.
void* operator new(std::size_t n) {
  if (t_gui_thread) {
    g_gui_allocations.fetch_add(1, std::memory_order_relaxed);
    record_alloc_site();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct bench_case {
  std::string name;
  int layers = 0;
  int rate = 60;
  int clip_rate = 60;
  bool peers = false;  // mpv and ffmpeg beside it
};

std::vector<bench_case> parse_cases(const std::string& text) {
  const std::vector<bench_case> all = {{"idle60", 0, 60, 0, false}, {"idle30", 0, 30, 0, false}, {"1", 1, 60, 60, true},
                                       {"2", 2, 60, 60, true},      {"4", 4, 60, 60, true},      {"8", 8, 60, 60, true},
                                       {"4x30", 4, 30, 30, false},  {"steady", 1, 30, 25, false}};
  if (text.empty()) return all;
  std::vector<bench_case> chosen;
  std::stringstream in(text);
  std::string name;
  while (std::getline(in, name, ',')) {
    for (const bench_case& c : all)
      if (c.name == name) chosen.push_back(c);
  }
  return chosen;
}

}  // namespace

int main(int argc, char** argv) {
  t_gui_thread = true;
  g_alloc_sites_on = std::getenv("KTV_BENCH_ALLOC_SITES") != nullptr;
  bench_sandbox();
  const std::string given = argc > 1 && argv[1][0] ? std::filesystem::absolute(argv[1]).string() : "";
  const double seconds = argc > 2 ? std::atof(argv[2]) : 6.0;
  const std::vector<bench_case> cases = parse_cases(argc > 3 ? argv[3] : "");
  work_beside_the_programs();
  if (!std::getenv("DISPLAY")) {
    std::puts("ktv_bench_layer_playback: no X display with GLX, nothing measured");
    return 0;
  }
  const std::string clip60 = given.empty() ? bench_clip(1920, 1080, 60) : given;
  const std::string clip30 = given.empty() ? bench_clip(1920, 1080, 30) : given;
  const std::string clip25 = given.empty() ? bench_clip(1280, 720, 25) : given;
  if (clip60.empty() || clip30.empty() || clip25.empty()) {
    std::fprintf(stderr, "ffmpeg could not make the test clips\n");
    return 1;
  }
  wxApp::SetInstance(new ktvApp);
  if (!wxEntryStart(argc, argv)) {
    std::puts("ktv_bench_layer_playback: the GUI toolkit did not start, nothing measured");
    return 0;
  }
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxLog::SetLogLevel(wxLOG_Warning);
  {
    // Held for the whole run: the settings below stay what the frame sequence reads.
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int("/windows/out/", "sizeX", kOutputWidth);
    config->set_int("/windows/out/", "sizeY", kOutputHeight);
    config->set_int("/windows/misc/", "layer_count", 8);
    // The clip queries arrive through the OSC device's own queue; its socket listens on loopback only.
    config->set_bool("/osc/", "receive", true);
    config->set_int("/osc/receiving/", "port", 0);
    config->set_int("/osc/receiving/", "address", 0x7F000001);
    config->set_string("/osc/sendingreply/", "address", "127.0.0.1");
    config->set_string("/osc/sending/", "address", "127.0.0.1");
    set_rate(60);

    // A Capture menu as the main frame has it, nothing checked: the show clock runs in real time.
    wxMenu capture_menu;
    capture_menu.AppendCheckItem(6042, "Record before keystone");
    capture_menu.AppendCheckItem(6041, "Record in fixed frame times");
    wxGetApp().set_capture_menu(&capture_menu);

    bench_main_canvas main;
    bench_output_window output;
    main.canvas->set_output_canvas(output.canvas);
    observe_phases(*main.canvas);
    bench_frames frames(main.canvas);
    g_starting_up = false;

    long frames_per_file = 0;
    if (auto* probe = dynamic_cast<ktv_ffmpegmedia*>(g_globalmediacache->open(clip60))) {
      frames_per_file = static_cast<long>(probe->frame_count());
      std::printf(
          "%s: %d x %d %s, %ld frames of %.2f ms; %u processors, load %s; main window 1100 x 700, "
          "output window and render %d x %d, %.0f s per case\n",
          clip60.c_str(), probe->width(), probe->height(), probe->video_codec_name.c_str(), frames_per_file,
          probe->frame_ms(), std::thread::hardware_concurrency(), load_average().c_str(), kOutputWidth, kOutputHeight,
          seconds);
      g_globalmediacache->release(clip60);
    } else {
      std::fprintf(stderr, "cannot open %s\n", clip60.c_str());
      return 1;
    }
    std::printf("%-6s %4s %6s %6s %7s %6s %13s %8s %7s %6s %5s %7s %7s %6s %7s %7s %6s %8s %9s\n", "case", "fps",
                "out/s", "gui/s", "pics/s", "want/s", "missed", "frame ms", "p95 ms", "xidle", "gaps", "worst",
                "mpv fps", "ratio", "cpu ms", "mpv cpu", "ratio", "ffmpeg", "new/frame");
    std::fflush(stdout);
    double idle_ms[2] = {0, 0};  // at 60 and 30
    std::vector<std::string> case_names;
    std::vector<case_result> results;
    for (const bench_case& c : cases) {
      std::vector<std::string> files;
      if (c.name == "4x30") {
        files = layer_copies(clip30, c.layers);
      } else if (c.name == "steady") {
        files = {clip25};
      } else {
        files = layer_copies(clip60, c.layers);
      }
      const bool steady = c.name == "steady";
      ktv_patch* patch = steady ? new ktv_patch : nullptr;
      const double case_seconds = steady ? 5 * seconds : seconds;
      bench_gl_work_install(static_cast<long>(kOutputWidth) * kOutputHeight, output.canvas->GetXWindow());
      const case_result r = play(frames, files, c.rate, c.clip_rate, case_seconds, patch);
      delete patch;
      case_names.push_back(c.name);
      results.push_back(r);
      double& idle = idle_ms[c.rate == 60 ? 0 : 1];
      if (c.layers == 0) idle = r.mean_ms;
      const bool peers = c.peers && !std::getenv("KTV_BENCH_NO_PEERS");
      const t_mpv_result mpv = peers ? mpv_run(files) : t_mpv_result{};
      const double ffmpeg = peers ? ffmpeg_overlay(files, frames_per_file) : -1;
      char missed[32] = "-", xidle[16] = "-", mpv_text[16] = "-", ratio[16] = "-", mpv_cpu[16] = "-",
           cpu_ratio[16] = "-", ffmpeg_text[16] = "-";
      if (r.missed >= 0) std::snprintf(missed, sizeof missed, "%ld/%ld", r.missed, r.wanted_frames);
      if (c.layers > 0 && idle > 0) std::snprintf(xidle, sizeof xidle, "%.2f", r.mean_ms / idle);
      if (mpv.fps > 0) {
        std::snprintf(mpv_text, sizeof mpv_text, "%.1f", mpv.fps);
        std::snprintf(ratio, sizeof ratio, "%.2f", r.output_fps / std::min(mpv.fps, static_cast<double>(c.rate)));
      }
      if (mpv.cpu_ms > 0) {
        std::snprintf(mpv_cpu, sizeof mpv_cpu, "%.1f", mpv.cpu_ms);
        std::snprintf(cpu_ratio, sizeof cpu_ratio, "%.2f", r.cpu_ms / mpv.cpu_ms);
      }
      if (ffmpeg > 0) std::snprintf(ffmpeg_text, sizeof ffmpeg_text, "%.1f", ffmpeg);
      std::printf("%-6s %4d %6.1f %6.1f %7.1f %6d %13s %8.2f %7.2f %6s %5ld %7.1f %7s %6s %7.1f %7s %6s %8s %9.1f\n",
                  c.name.c_str(), c.rate, r.output_fps, r.operator_fps, r.pictures_per_second, r.wanted_per_second,
                  missed, r.mean_ms, r.p95_ms, xidle, r.gaps, r.worst_gap_ms, mpv_text, ratio, r.cpu_ms, mpv_cpu,
                  cpu_ratio, ffmpeg_text, r.allocations_per_frame);
      std::printf(
          "       cpu ms per output frame: GUI thread %.1f, rasterizer threads %.1f, decoding %.1f, rest %.1f\n",
          r.gui_cpu_ms, r.raster_cpu_ms, r.decode_cpu_ms,
          std::max(0.0, r.cpu_ms - r.gui_cpu_ms - r.raster_cpu_ms - r.decode_cpu_ms));
      if (steady) {
        std::printf("       worst gap at a patch recall %.1f ms, elsewhere %.1f ms\n", r.worst_recall_gap_ms,
                    r.worst_other_gap_ms);
      }
      std::fflush(stdout);
    }
    print_phases(case_names, results);
    print_gl_work(case_names, results);
    std::printf("load after the run: %s\n", load_average().c_str());
    main.canvas->set_output_canvas(nullptr);
    output.close();
    main.close();
    wxGetApp().set_capture_menu(nullptr);
  }
  wxEntryCleanup();
  return 0;
}
