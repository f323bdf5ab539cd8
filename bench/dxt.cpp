// First a table: the library's three DXT5 compressors on one thread, on generated 1920 x 1080 frames
// (smooth, detailed, noisy, alpha), each with its speed, its PSNR in colour and in alpha, and its
// speed and PSNR against stb_dxt measured in the same run (five runs each, taking turns; the best
// counts). Speed counts the processor time of the calling thread, which does all the work with one
// thread, so other work on the machine does not count against a coder. Then DXT5 compression of a photo-like frame
// single- and multi-threaded, against libsquish and stb_dxt called directly on the same frame; and unpacking of packed
// frame records against a plain copy of the same bytes.
//
// Argument of the library's benchmarks: threads per call (1, or 0 for every processor).

#include "../tests/media/ktv_media_test_images.h"
#include "media/ktv_dxt.h"
#include "media/ktv_mt_utils.h"

#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb_dxt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const std::vector<uint8_t>& frame_rgba() {
  static const std::vector<uint8_t> frame = ktv::test::test_frame_rgba(kWidth, kHeight);
  return frame;
}

void use_threads(const benchmark::State& state) {
  const auto n = static_cast<unsigned>(state.range(0));
  mt_set_thread_count(n ? n : std::thread::hardware_concurrency());
}

void report_frames(benchmark::State& state, size_t bytes_per_frame) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_per_frame));
}

// Root mean square error of the decoded blocks against the frame, over the colour channels.
double rms_colour_error(const std::vector<uint8_t>& blocks) {
  std::vector<uint8_t> decoded(frame_rgba().size());
  dxt5_decode_image(blocks.data(), kWidth, kHeight, decoded.data());
  const auto e = ktv::test::compare_rgba(frame_rgba(), decoded);
  return (e.rms[0] + e.rms[1] + e.rms[2]) / 3;
}

template <void (*Compress)(const uint8_t*, uint8_t*, int, int)>
void library_dxt5(benchmark::State& state) {
  use_threads(state);
  std::vector<uint8_t> blocks(dxt5_image_bytes(kWidth, kHeight));
  for (auto _ : state) {
    Compress(frame_rgba().data(), blocks.data(), kWidth, kHeight);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.counters["rms"] = rms_colour_error(blocks);
  report_frames(state, frame_rgba().size());
}
BENCHMARK(library_dxt5<mt_compress_dxt5_fastdxtc>)->Name("fastdxtc")->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(library_dxt5<mt_compress_dxt5_squish_fast>)->Name("squish_fast")->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(library_dxt5<mt_compress_dxt5_stb>)->Name("stb")->Arg(1)->Arg(0)->UseRealTime();

// libsquish's image call, which spreads its blocks over OpenMP threads (every processor).
void squish_direct_image(benchmark::State& state) {
  std::vector<uint8_t> blocks(dxt5_image_bytes(kWidth, kHeight));
  for (auto _ : state) {
    squish::CompressImage(frame_rgba().data(), kWidth, kHeight, blocks.data(), squish::kDxt5 | squish::kColourRangeFit);
    benchmark::DoNotOptimize(blocks.data());
  }
  report_frames(state, frame_rgba().size());
}
BENCHMARK(squish_direct_image)->UseRealTime();

// Gathers 4 x 4 blocks of the frame (a multiple of 4 in both directions) and codes each with code.
template <class Code>
void each_block(std::vector<uint8_t>& blocks, Code code) {
  uint8_t block[64];
  uint8_t* out = blocks.data();
  for (int by = 0; by < kHeight / 4; ++by) {
    for (int bx = 0; bx < kWidth / 4; ++bx, out += 16) {
      for (int y = 0; y < 4; ++y) std::memcpy(block + y * 16, &frame_rgba()[((by * 4 + y) * kWidth + bx * 4) * 4], 16);
      code(block, out);
    }
  }
}

// libsquish block by block on one thread.
void squish_direct_blocks(benchmark::State& state) {
  std::vector<uint8_t> blocks(dxt5_image_bytes(kWidth, kHeight));
  for (auto _ : state) {
    each_block(blocks, [](const uint8_t* block, uint8_t* out) {
      squish::Compress(block, out, squish::kDxt5 | squish::kColourRangeFit);
    });
    benchmark::DoNotOptimize(blocks.data());
  }
  report_frames(state, frame_rgba().size());
}
BENCHMARK(squish_direct_blocks)->UseRealTime();

// stb_dxt block by block on one thread, in its normal (0) and high-quality (2) mode.
void stb_direct(benchmark::State& state) {
  std::vector<uint8_t> blocks(dxt5_image_bytes(kWidth, kHeight));
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    each_block(blocks, [mode](const uint8_t* block, uint8_t* out) { stb_compress_dxt_block(out, block, 1, mode); });
    benchmark::DoNotOptimize(blocks.data());
  }
  report_frames(state, frame_rgba().size());
}
BENCHMARK(stb_direct)->Arg(STB_DXT_NORMAL)->Arg(STB_DXT_HIGHQUAL)->UseRealTime();

// Packed records of the frame as a "ktv6" chunk holds them (DXT5) and as a "ktv5" chunk does (BGRA).
struct packed_record {
  std::vector<uint8_t> raw, packed;
};
packed_record make_record(bool lossless) {
  packed_record r;
  if (lossless) {
    r.raw = ktv::test::rgba_to_bgra(frame_rgba());
  } else {
    r.raw.resize(dxt5_image_bytes(kWidth, kHeight));
    mt_compress_dxt5_stb(frame_rgba().data(), r.raw.data(), kWidth, kHeight);
  }
  r.packed.resize(mt_compress_bound(r.raw.size()));
  r.packed.resize(mt_compress(r.raw.data(), r.raw.size(), r.packed.data(), r.packed.size(), 1));
  return r;
}
const packed_record& record(bool lossless) {
  static const packed_record dxt5 = make_record(false);
  static const packed_record bgra = make_record(true);
  return lossless ? bgra : dxt5;
}

void unpack(benchmark::State& state, bool lossless) {
  use_threads(state);
  const packed_record& r = record(lossless);
  std::vector<uint8_t> out(r.raw.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(mt_decompress(r.packed.data(), r.packed.size(), out.data(), out.size(), 1));
  }
  state.counters["ratio"] = static_cast<double>(r.packed.size()) / r.raw.size();
  report_frames(state, r.raw.size());
}
void unpack_dxt5(benchmark::State& state) { unpack(state, false); }
void unpack_bgra(benchmark::State& state) { unpack(state, true); }
BENCHMARK(unpack_dxt5)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(unpack_bgra)->Arg(1)->Arg(0)->UseRealTime();

void copy(benchmark::State& state, bool lossless) {
  const packed_record& r = record(lossless);
  std::vector<uint8_t> out(r.raw.size());
  for (auto _ : state) {
    std::memcpy(out.data(), r.raw.data(), r.raw.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  report_frames(state, r.raw.size());
}
void memcpy_dxt5(benchmark::State& state) { copy(state, false); }
void memcpy_bgra(benchmark::State& state) { copy(state, true); }
BENCHMARK(memcpy_dxt5)->UseRealTime();
BENCHMARK(memcpy_bgra)->UseRealTime();

void pack(benchmark::State& state, bool lossless) {
  use_threads(state);
  const packed_record& r = record(lossless);
  std::vector<uint8_t> out(mt_compress_bound(r.raw.size()));
  for (auto _ : state) benchmark::DoNotOptimize(mt_compress(r.raw.data(), r.raw.size(), out.data(), out.size(), 1));
  report_frames(state, r.raw.size());
}
void pack_dxt5(benchmark::State& state) { pack(state, false); }
void pack_bgra(benchmark::State& state) { pack(state, true); }
BENCHMARK(pack_dxt5)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(pack_bgra)->Arg(1)->Arg(0)->UseRealTime();

// ---- the table ----

using compressor = void (*)(const uint8_t*, uint8_t*, int, int);
struct coder_row {
  const char* name;
  compressor compress;
  double best_seconds = 1e9;
  ktv::test::image_psnr psnr;
};

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void print_scene_table() {
  mt_set_thread_count(1);
  std::printf("DXT5 on one thread, %d x %d, best of 5 runs (processor time)\n", kWidth, kHeight);
  std::printf("%-9s %-12s %9s %9s %9s %9s %10s %10s\n", "frame", "coder", "ms", "MB/s", "PSNR rgb", "PSNR a",
              "speed/stb", "dB rgb/a");
  std::vector<uint8_t> blocks(dxt5_image_bytes(kWidth, kHeight));
  std::vector<uint8_t> decoded(static_cast<size_t>(kWidth) * kHeight * 4);
  for (ktv::test::dxt_scene scene : {ktv::test::dxt_scene::smooth, ktv::test::dxt_scene::detailed,
                                     ktv::test::dxt_scene::noisy, ktv::test::dxt_scene::alpha}) {
    const std::vector<uint8_t> frame = ktv::test::dxt_scene_rgba(scene, kWidth, kHeight);
    coder_row rows[] = {{"fastdxtc", mt_compress_dxt5_fastdxtc, 1e9, {}},
                        {"squish_fast", mt_compress_dxt5_squish_fast, 1e9, {}},
                        {"stb", mt_compress_dxt5_stb, 1e9, {}}};
    for (int run = 0; run < 5; ++run) {
      for (coder_row& row : rows) {
        const double start = thread_seconds();
        row.compress(frame.data(), blocks.data(), kWidth, kHeight);
        const double s = thread_seconds() - start;
        row.best_seconds = std::min(row.best_seconds, s);
        if (run == 0) {
          dxt5_decode_image(blocks.data(), kWidth, kHeight, decoded.data());
          row.psnr = ktv::test::psnr_rgba(frame, decoded);
        }
      }
    }
    const coder_row& stb = rows[2];
    for (const coder_row& row : rows) {
      std::printf("%-9s %-12s %9.2f %9.1f %9.2f %9.2f %10.2f %+5.2f/%+5.2f\n", ktv::test::dxt_scene_name(scene),
                  row.name, row.best_seconds * 1000, frame.size() / row.best_seconds / 1e6, row.psnr.rgb,
                  row.psnr.alpha, stb.best_seconds / row.best_seconds, row.psnr.rgb - stb.psnr.rgb,
                  row.psnr.alpha - stb.psnr.alpha);
    }
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  print_scene_table();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
