// ktv_bench_framecache_playback: plays a frame-cache chunk of DXT5 frames (1920 x 1080 and
// 3840 x 2160, packed as the compression thread packs them) the way pooled media draw it: each
// frame's packed record is unpacked from the mapped chunk into one reused destination, like the
// region of the shared unpack buffer. In the same run a plain single-threaded memcpy copies the same
// number of unpacked bytes from as many distinct frames. Each side runs nine times, taking turns;
// the best run of each counts. Figures are unpacked bytes per second; the last line of each size is
// the ratio playback / memcpy.
//
// Then, with an X display (make bench starts Xvfb): one 1920 x 1080 clip at 60 frames per second
// (H.264, made by ffmpeg) converted by KTV_ENCODER's conversion (Fast quality), played by the media
// cache as the main canvas does (each 60 Hz frame the cache's upkeep, the clip's texture for its
// frame, glFinish), once from the encoder's cache and once decoded from a copy without a cache, in
// the same run, each side twice in turns (the second run counts). Per side: the GUI thread's
// milliseconds per frame (mean and worst) and the CPU time of the whole process (every thread) per
// second played; then the ratios cache / decoded.

#include "../tests/media/ktv_media_test_images.h"
#include "bench_clip.h"
#include "bench_ffmpeg.h"
#include "bench_gl.h"
#include "bench_sandbox.h"
#include "ktvse_conversion.h"

#include "clips/ktv_clip.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_ffmpegmedia.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_dxt.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_framecache_writer.h"
#include "media/ktv_media_types.h"
#include "media/ktv_pooledmedia.h"

#include <sys/resource.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kFrames = 50;
constexpr int kTurns = 9;

// Best rates of two runs, taken in turns so that a change in the machine's load meets both.
std::pair<double, double> best_rates(const std::function<size_t()>& first, const std::function<size_t()>& second) {
  auto rate = [](const std::function<size_t()>& run) {
    const auto start = std::chrono::steady_clock::now();
    const size_t bytes = run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds > 0 ? static_cast<double>(bytes) / seconds : 0.0;
  };
  std::pair<double, double> best{0, 0};
  for (int i = 0; i < kTurns; ++i) {
    best.first = std::max(best.first, rate(first));
    best.second = std::max(best.second, rate(second));
  }
  return best;
}

void measure(int w, int h) {
  auto media = std::make_unique<ktv_cachedpicturefolder>();
  media->set_file_name(bench_sandbox() + "/seq" + std::to_string(w) + "/f_0001.png");
  if (!media->open_media(w, h, kFrames, 40.0f, true)) return;
  media->set_cache_lossless(false);
  {
    // Frames that differ a little, as in a real sequence.
    ktv_framecache_writer writer(*media, 0);
    std::vector<uint8_t> work, packed;
    for (uint32_t i = 0; i < kFrames; ++i) {
      const auto bgra = ktv::test::rgba_to_bgra(ktv::test::test_frame_rgba(w, h, i + 1));
      if (!framecache_pack_frame(bgra.data(), bgra.size(), ktv_frame_format::bgra, w, h, false, 0, work, packed) ||
          !writer.add_record(packed.data(), packed.size())) {
        std::puts("cannot write the chunk");
        return;
      }
    }
    if (!writer.finish()) return;
  }
  if (!ktv_readcache(media.get(), 0)) {
    std::puts("cannot map the chunk");
    return;
  }
  const size_t n = static_cast<size_t>(dxt5_image_bytes(w, h));
  // memcpy reads as many distinct frames as the chunk holds, so neither side plays from the caches.
  std::vector<uint8_t> destination(n), source(static_cast<size_t>(kFrames) * n, 7);
  const auto [playback, copy] = best_rates(
      [&] {
        size_t total = 0;
        for (uint32_t f = 0; f < kFrames; ++f) total += media->get_frame(f)->copy_pixels(destination.data(), n);
        return total;
      },
      [&] {
        for (uint32_t f = 0; f < kFrames; ++f) {
          std::memcpy(destination.data(), source.data() + static_cast<size_t>(f) * n, n);
        }
        return static_cast<size_t>(kFrames) * n;
      });
  std::printf("%d x %d DXT5 chunk playback: %.1f MB/s\n", w, h, playback / 1e6);
  std::printf("%d x %d memcpy (one thread): %.1f MB/s\n", w, h, copy / 1e6);
  std::printf("%d x %d ratio playback / memcpy: %.2f\n", w, h, copy > 0 ? playback / copy : 0.0);
}

// ---- one clip played from its encoder cache and decoded ----

using clock_type = std::chrono::steady_clock;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct t_play {
  double mean_ms = 0, worst_ms = 0, cpu_per_second = 0;
  long frames = 0;
  bool from_cache = false;
};

// Plays the file from its start for the seconds at a 60 Hz frame clock.
t_play play(ktv_globalmediacache& cache, const std::string& file, double seconds) {
  t_play r;
  auto* media = dynamic_cast<ktv_ffmpegmedia*>(cache.open(file));
  if (!media) return r;
  r.from_cache = media->plays_from_frame_cache();
  bench_clip clip;
  media->request_frames(true, &clip);
  const double frame_ms = media->frame_ms();
  auto frame = [&](double time_ms) {
    const auto start = clock_type::now();
    frame_clock_set(time_ms);
    ++g_frame_counter;
    cache.update();
    clip.show(time_ms, frame_ms);
    unsigned int texture = static_cast<unsigned int>(time_ms / frame_ms);
    media->loadFrameIntoTexture(texture, &clip, 0);
    glFinish();
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
  };
  // The first pictures before the clock runs.
  const auto ready_by = clock_type::now() + std::chrono::seconds(10);
  while (!media->is_user_ready(&clip) && clock_type::now() < ready_by) {
    frame(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double period_ms = 1000.0 / 60.0;
  const double cpu_start = cpu_seconds();
  const auto start = clock_type::now();
  double total = 0;
  for (long k = 0;; ++k) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(k * period_ms * 1000.0)));
    const double now_ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    if (now_ms > seconds * 1000.0) break;
    const double ms = frame(now_ms);
    total += ms;
    r.worst_ms = std::max(r.worst_ms, ms);
    ++r.frames;
  }
  const double played = std::chrono::duration<double>(clock_type::now() - start).count();
  r.cpu_per_second = (cpu_seconds() - cpu_start) / played;
  r.mean_ms = r.frames ? total / static_cast<double>(r.frames) : 0;
  media->request_frames(false, &clip);
  cache.release(file);
  cache.update();
  return r;
}

struct quiet_host : ktvse_conversion_host {
  bool should_stop() override { return false; }
  void progress(const std::string&) override {}
  void remaining(const std::string&) override {}
};

void cached_beside_decoded() {
  wxLog::SetLogLevel(wxLOG_Warning);
  const std::string folder = bench_clip_folder();
  const std::string clip = folder + "/h264_1920x1080_60fps_5s.mp4";
  if (!std::filesystem::exists(clip) &&
      bench_run({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60", "-t", "5", "-c:v",
                 "libx264", "-pix_fmt", "yuv420p", clip},
                folder + "/making60.log") != 0) {
    std::puts("ffmpeg could not make the 1080p60 clip");
    return;
  }
  // The cached one in the sandbox, converted anew; the decoded one a copy beside it without a cache.
  const std::string cached = bench_sandbox() + "/cached.mp4", decoded = bench_sandbox() + "/decoded.mp4";
  std::filesystem::copy_file(clip, cached, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(clip, decoded, std::filesystem::copy_options::overwrite_existing);
  g_starting_up = false;
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int("/filecache/", "usecache", 2);
  config->set_string("/filecache/", "abspath_x64", bench_sandbox() + "/framecache/");
  {
    t_encoder_job job;
    job.file_name = cached;
    job.quality = ENC_FAST;
    job.state = JOB_RUNNING;
    quiet_host host;
    const auto began = clock_type::now();
    const std::string result = encoder_convert(job, host);
    if (result != kEncoderNoError) {
      std::printf("the conversion failed: %s\n", result.c_str());
      return;
    }
    std::printf("1920 x 1080 at 60 fps, 300 frames: converted (Fast) in %.1f s\n",
                std::chrono::duration<double>(clock_type::now() - began).count());
  }
  std::fflush(stdout);
  ktv_globalmediacache cache;
  constexpr double kSeconds = 5;
  // Each side twice, taking turns; the second run of each counts (files and chunks in the page cache).
  t_play from_cache, from_decoder;
  for (int turn = 0; turn < 2; ++turn) {
    from_cache = play(cache, cached, kSeconds);
    from_decoder = play(cache, decoded, kSeconds);
  }
  if (!from_cache.from_cache) std::puts("the converted clip did not play from its cache");
  for (const auto& [name, r] : {std::pair{"from the encoder cache", from_cache}, {"decoded", from_decoder}}) {
    std::printf("1080p60 %-22s GUI thread %.2f ms per frame (worst %.2f) over %ld frames, CPU %.2f s per s played\n",
                name, r.mean_ms, r.worst_ms, r.frames, r.cpu_per_second);
  }
  if (from_decoder.mean_ms > 0 && from_decoder.cpu_per_second > 0) {
    std::printf("1080p60 ratio cache / decoded: GUI thread time %.2f, CPU time %.2f\n",
                from_cache.mean_ms / from_decoder.mean_ms, from_cache.cpu_per_second / from_decoder.cpu_per_second);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bench_sandbox();
  // The toolkit with its windows when there is a display (the playback needs GL), else its base.
  std::unique_ptr<wxInitializer> base;
  bool gui = false;
  if (std::getenv("DISPLAY")) {
    wxApp::SetInstance(new wxApp);
    gui = wxEntryStart(argc, argv);
  }
  if (!gui) base = std::make_unique<wxInitializer>(argc, argv);
  // Notices go to the terminal, never into a message box.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  {
    ktv_singleton_ref<ktv_configuration> config;
    measure(1920, 1080);
    measure(3840, 2160);
  }
  std::fflush(stdout);
  if (gui && bench_make_gl_context()) {
    cached_beside_decoded();
  } else {
    std::puts("no X display with GLX: the playback of a clip from its encoder cache is not measured");
  }
  if (gui) wxEntryCleanup();
  return 0;
}
