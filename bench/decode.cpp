// ktv_bench_decode [FILE]: decodes every video frame of FILE to packed BGRA through
// ktv_ffmpeg_decoder and, in the same run, the same decode by the ffmpeg command line (-f null,
// BGRA, the decoder's thread count, one filter thread). Prints both rates; the last line holds the
// decoder's frames per second. Without FILE it makes a 10 s 1920 x 1080 H.264 clip with ffmpeg.
//
// Both figures count from the first packet to the last picture: the decoder's open is outside its
// time, and ffmpeg's own -benchmark time excludes opening its input too. Each side runs five times,
// taking turns; the best run counts (other work on the machine only ever slows a run down).

#include "bench_ffmpeg.h"
#include "media/ktv_ffmpeg_decoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

struct decode_run {
  int frames = 0;
  double seconds = 0;
};

decode_run decode_with_ktv(const std::string& file) {
  decode_run r;
  ktv_ffmpeg_decoder d(file);
  if (d.open() != 0) return r;
  const auto start = std::chrono::steady_clock::now();
  uint64_t checksum = 0;
  while (d.decode_next_video_frame() == 0) {
    const uint8_t* p = d.get_frame_bgra_packed();
    if (!p) break;
    checksum += p[0];  // the picture is used, so nothing is optimised away
    ++r.frames;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (checksum == 1) std::printf(" ");
  return r;
}

double decode_with_ffmpeg(const std::string& file, int threads, const std::string& log) {
  if (bench_run({"ffmpeg", "-nostdin", "-benchmark", "-filter_threads", "1", "-threads", std::to_string(threads), "-i",
                 file, "-map", "0:v:0", "-pix_fmt", "bgra", "-f", "null", "-"},
                log) != 0) {
    return -1;
  }
  return bench_ffmpeg_rtime(log);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = bench_clip_folder();
  const std::string file = argc > 1 ? argv[1] : bench_h264_clip();
  if (file.empty()) {
    std::fprintf(stderr, "ffmpeg could not make the test clip\n");
    return 1;
  }
  ktv_ffmpeg_decoder probe(file);
  if (probe.open() != 0) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    return 1;
  }
  const int w = probe.get_width(), h = probe.get_height();
  std::string codec;
  probe.get_video_codec_name(codec);
  probe.close();
  // The decoder's own choice: 2 threads below 3840 x 2160, else every processor.
  const int threads =
      static_cast<unsigned int>(w) * h < 8294400u ? 2 : static_cast<int>(std::thread::hardware_concurrency());

  double best_ktv = 0, best_ffmpeg = 0;
  int frames = 0;
  for (int i = 0; i < 5; ++i) {
    const decode_run r = decode_with_ktv(file);
    if (r.frames == 0 || r.seconds <= 0) {
      std::fprintf(stderr, "decoding failed\n");
      return 1;
    }
    frames = r.frames;
    best_ktv = std::max(best_ktv, r.frames / r.seconds);
    const double rtime = decode_with_ffmpeg(file, threads, folder + "/ffmpeg.log");
    if (rtime > 0) best_ffmpeg = std::max(best_ffmpeg, r.frames / rtime);
  }
  std::printf("%s: %d x %d %s, %d frames to BGRA, %d decoder threads\n", file.c_str(), w, h, codec.c_str(), frames,
              threads);
  if (best_ffmpeg > 0) {
    std::printf("ffmpeg command line: %.1f fps\n", best_ffmpeg);
    std::printf("ktv_ffmpeg_decoder: %.1f fps (%.3f of ffmpeg)\n", best_ktv, best_ktv / best_ffmpeg);
  } else {
    std::printf("ffmpeg command line: no figure\n");
  }
  std::printf("%.1f\n", best_ktv);
  return 0;
}
