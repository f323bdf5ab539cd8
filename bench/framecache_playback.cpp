// ktv_bench_framecache_playback: plays a frame-cache chunk of DXT5 frames (1920 x 1080 and
// 3840 x 2160, packed as the compression thread packs them) the way pooled media draw it: each
// frame's packed record is unpacked from the mapped chunk into one reused destination, like the
// region of the shared unpack buffer. In the same run a plain single-threaded memcpy copies the same
// number of unpacked bytes from as many distinct frames. Each side runs nine times, taking turns;
// the best run of each counts. Figures are unpacked bytes per second; the last line of each size is
// the ratio playback / memcpy.

#include "../tests/media/ktv_media_test_images.h"
#include "bench_sandbox.h"
#include "core/ktv_configuration.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_dxt.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_framecache_writer.h"
#include "media/ktv_media_types.h"
#include "media/ktv_pooledmedia.h"

#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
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
  std::pair<double, double> best {0, 0};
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

}  // namespace

int main(int argc, char** argv) {
  bench_sandbox();
  wxInitializer init(argc, argv);
  ktv_singleton_ref<ktv_configuration> config;
  measure(1920, 1080);
  measure(3840, 2160);
  return 0;
}
