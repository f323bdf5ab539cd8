// ktv_bench_hap_media: HAP movies of 1920 x 1080 and 3840 x 2160 (Hap, Hap Alpha, Hap Q, and Hap Q in
// 8 chunks), 60 frames each, played frame by frame through the HAP media: the prefetch thread decodes
// each frame into a pixel buffer and the GUI thread uploads it into the user's texture, ready to draw.
// In the same run ffmpeg decodes the same file with its own HAP decoder ("-f null", -benchmark real
// time). Figures are frames per second; the last line of each movie is the ratio media / ffmpeg.
// Needs an X display with GLX (make bench starts Xvfb); without one it says so and ends.

#include "bench_ffmpeg.h"
#include "bench_gl.h"
#include "bench_sandbox.h"
#include "core/ktv_configuration.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_media_hap.h"

#include <X11/Xlib.h>
#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

constexpr int kFrames = 60;

double media_fps(const std::string& path) {
  ktv_media_hap media;
  if (!media.openVerifyInit(path)) return 0;
  const uint32_t frames = media.frame_count();
  glFinish();
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t f = 0; f < frames; ++f) {
    unsigned int texture = f;
    media.loadFrameIntoTexture(texture, {}, 0);  // asks for the window ahead
    while (!media.is_frame_decoded(f)) {
      std::this_thread::yield();
    }
    texture = f;
    media.loadFrameIntoTexture(texture, {}, 0);
    media.update_decoder();
  }
  glFinish();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds > 0 ? frames / seconds : 0;
}

double ffmpeg_fps(const std::string& path, const std::string& log) {
  if (bench_run({"ffmpeg", "-nostdin", "-benchmark", "-i", path, "-f", "null", "-"}, log) != 0) return 0;
  const double rtime = bench_ffmpeg_rtime(log);
  return rtime > 0 ? kFrames / rtime : 0;
}

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();
  bench_sandbox();
  wxApp::SetInstance(new wxApp);
  if (!std::getenv("DISPLAY") || !wxEntryStart(argc, argv) || !bench_make_gl_context()) {
    std::puts("ktv_bench_hap_media: no X display with GLX, nothing measured");
    return 0;
  }
  ktv_singleton_ref<ktv_configuration> config;
  auto cache = std::make_unique<ktv_globalmediacache>();
  const std::string folder = bench_clip_folder();
  struct t_kind {
    const char* name;
    std::vector<std::string> codec;
  };
  const t_kind kinds[] = {{"hap", {"-format", "hap"}},
                          {"hap_alpha", {"-format", "hap_alpha"}},
                          {"hap_q", {"-format", "hap_q"}},
                          {"hap_q_chunked", {"-format", "hap_q", "-chunks", "8"}}};
  for (const char* size : {"1920x1080", "3840x2160"}) {
    for (const t_kind& k : kinds) {
      const std::string path = folder + "/" + k.name + "_" + size + ".mov";
      if (!std::filesystem::exists(path)) {
        std::vector<std::string> args = {"ffmpeg",
                                         "-nostdin",
                                         "-y",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         std::string("testsrc2=size=") + size + ":rate=25",
                                         "-frames:v",
                                         std::to_string(kFrames),
                                         "-c:v",
                                         "hap"};
        args.insert(args.end(), k.codec.begin(), k.codec.end());
        args.push_back(path);
        if (bench_run(args, folder + "/making.log") != 0) {
          std::printf("%s %s: ffmpeg could not make the movie\n", k.name, size);
          continue;
        }
      }
      const double ours = media_fps(path);
      const double theirs = ffmpeg_fps(path, folder + "/hap_decode.log");
      std::printf("%s %s HAP media: %.1f frames/s\n", k.name, size, ours);
      std::printf("%s %s ffmpeg -f null: %.1f frames/s\n", k.name, size, theirs);
      std::printf("%s %s ratio media / ffmpeg: %.2f\n", k.name, size, theirs > 0 ? ours / theirs : 0.0);
      std::fflush(stdout);
    }
  }
  cache.reset();
  return 0;
}
