// KTV_ENCODER's frame compression at 1920 x 1080: frames per second per quality with one thread and
// with all processors (one frame per processor at once, as the conversion runs them, each handed
// the decoded BGRA picture as a video's conversion hands it), beside ffmpeg's HAP Alpha encoder
// (-c:v hap -format hap_alpha) with the same thread count in the same run.
// ffmpeg encodes the very picture the compressors get, read again and again from a raw BGRA file:
// the coders' speed depends much on the picture (flat areas are quick to code), so a peer coding
// other pictures (its own test source) would measure the pictures as much as the encoders.
// ffmpeg's figure is its encoding time alone: the time of the same run without the encoder (the
// picture read and converted to nothing) is taken off.

#include "bench_ffmpeg.h"

#include "ktvse_framecompressor.h"

#include "media/ktv_mt_utils.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kPeerFrames = 250;
constexpr int kPeerRuns = 3;

std::vector<uint8_t> test_frame() {
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = px.data() + (static_cast<size_t>(y) * kW + x) * 4;
      p[0] = static_cast<uint8_t>(x * 255 / kW);
      p[1] = static_cast<uint8_t>(y * 255 / kH);
      p[2] = static_cast<uint8_t>((x / 64 + y / 64) % 2 ? 220 : 30);
      p[3] = 255;
    }
  }
  return px;
}

// The frame as a decoder holds it: a BGRA picture with rows of its own stride.
AVFrame* test_picture(const std::vector<uint8_t>& px) {
  AVFrame* picture = av_frame_alloc();
  if (!picture) return nullptr;
  picture->format = AV_PIX_FMT_BGRA;
  picture->width = kW;
  picture->height = kH;
  if (av_frame_get_buffer(picture, 0) != 0) {
    av_frame_free(&picture);
    return nullptr;
  }
  for (int y = 0; y < kH; ++y) {
    const size_t row = static_cast<size_t>(kW) * 4;
    std::memcpy(picture->data[0] + static_cast<size_t>(y) * picture->linesize[0], px.data() + y * row, row);
  }
  return picture;
}

unsigned all_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

double seconds_of(std::vector<std::string> args) {
  const auto t0 = std::chrono::steady_clock::now();
  const int code = bench_run(std::move(args), bench_clip_folder() + "/encoder_peer.log");
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return code == 0 ? s : -1;
}

// ffmpeg's HAP Alpha frames per second with the thread count; 0 when ffmpeg cannot run it. Each
// of the two runs is timed kPeerRuns times and its shortest time is taken (the machine is shared:
// a single pair of short runs is as much the other programs' figure as ffmpeg's), and the figure
// is measured once per thread count for the whole run.
// The picture as a raw BGRA file for ffmpeg, written once per run; "" when it cannot be written.
std::string peer_picture_file(const std::vector<uint8_t>& px) {
  static const std::string written = [&]() -> std::string {
    const std::string path = bench_clip_folder() + "/encoder_peer_1920x1080.bgra";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    const bool ok = std::fwrite(px.data(), 1, px.size(), f) == px.size();
    return std::fclose(f) == 0 && ok ? path : "";
  }();
  return written;
}

double peer_fps(unsigned threads, const std::vector<uint8_t>& px) {
  static std::map<unsigned, double> measured;
  if (const auto it = measured.find(threads); it != measured.end()) return it->second;
  const std::string source = peer_picture_file(px);
  if (source.empty()) return 0;
  const std::string n = std::to_string(kPeerFrames), t = std::to_string(threads);
  auto shortest = [&](const std::string& codec, const std::vector<std::string>& options) {
    double best = -1;
    for (int run = 0; run < kPeerRuns; ++run) {
      std::vector<std::string> args = {"ffmpeg",
                                       "-nostdin",
                                       "-v",
                                       "error",
                                       "-f",
                                       "rawvideo",
                                       "-pixel_format",
                                       "bgra",
                                       "-video_size",
                                       std::to_string(kW) + "x" + std::to_string(kH),
                                       "-framerate",
                                       "25",
                                       "-stream_loop",
                                       "-1",
                                       "-i",
                                       source,
                                       "-frames:v",
                                       n,
                                       "-pix_fmt",
                                       "rgba",
                                       "-threads",
                                       t,
                                       "-c:v",
                                       codec};
      args.insert(args.end(), options.begin(), options.end());
      args.insert(args.end(), {"-f", "null", "-"});
      const double s = seconds_of(args);
      if (s < 0) return -1.0;
      best = best < 0 ? s : std::min(best, s);
    }
    return best;
  };
  const double with = shortest("hap", {"-format", "hap_alpha"});
  const double without = shortest("rawvideo", {});
  const double fps = with <= 0 || without < 0 || with <= without ? 0 : kPeerFrames / (with - without);
  measured[threads] = fps;
  return fps;
}

void BM_encoder_compress(benchmark::State& state) {
  const int quality = static_cast<int>(state.range(0));
  const unsigned threads = state.range(1) == 0 ? 1 : all_threads();
  mt_set_thread_count(threads);
  static const std::vector<uint8_t> pixels = test_frame();
  static AVFrame* const picture = test_picture(pixels);
  if (!picture) {
    state.SkipWithError("no picture");
    return;
  }
  const t_encoder_video_info info{kW, kH, 1, 40};
  // One compressor per frame at once, kept from batch to batch as a conversion keeps them for a job.
  ktvse_shared_bands bands;
  std::vector<std::unique_ptr<ktvse_framecompressor>> batch;
  for (unsigned i = 0; i < threads; ++i) {
    batch.push_back(std::make_unique<ktvse_framecompressor>(info, quality, &bands));
  }
  int64_t frames = 0;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Each compressor takes a reference of its own, as a decoder's frames are taken.
    for (auto& c : batch) c->start_picture(av_frame_clone(picture));
    for (auto& c : batch) {
      if (!c->wait()) state.SkipWithError("a frame was not compressed");
      benchmark::DoNotOptimize(c->packed());
    }
    frames += threads;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
  state.counters["fps"] = fps;
  state.counters["threads"] = threads;
  // The peer for every quality: HAP Alpha is plain DXT5 and snappy, as close to these as ffmpeg has,
  // on the same picture.
  const double peer = peer_fps(threads, pixels);
  state.counters["ffmpeg_hap_alpha_fps"] = peer;
  state.counters["ratio"] = peer > 0 ? fps / peer : 0;
  state.SetLabel(encoder_quality_name(quality));
}

}  // namespace

BENCHMARK(BM_encoder_compress)
    ->ArgsProduct({{ENC_FAST, ENC_QUALITY, ENC_HIGH, ENC_ULTRA, ENC_LOSSLESS}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

BENCHMARK_MAIN();
