// HAP frame decode and encode speed on one 1920 x 1080 texture: uncompressed, one snappy stream,
// and chunked frames decoded on the calling thread or spread over a small thread pool through the
// chunk callback. The texture comes from ffmpeg's HAP Q encoder (a 1080p test picture), or from a
// generated pattern when ffmpeg is not there.

#include "media/ktv_hap.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// DXT5 stores each 4 x 4 pixel block in 16 bytes, so the texture is 480 * 270 * 16 = 2,073,600
// bytes, one byte per pixel.
constexpr size_t kTextureBytes = static_cast<size_t>(kWidth / 4) * (kHeight / 4) * 16;  // DXT5 / YCoCg

// Workers that run the chunks of one frame together with the calling thread.
class chunk_pool {
 public:
  // Threads start in the constructor body, when the mutex, the conditions and the job fields that
  // loop() uses are already initialised.
  explicit chunk_pool(unsigned int workers) {
    for (unsigned int i = 0; i < workers; ++i) threads_.emplace_back([this] { loop(); });
  }
  // The flag is set under the mutex so that a worker between testing its wait condition and going
  // to sleep cannot miss the wake-up. The joins must end before the members go, because the
  // workers use them until they return.
  ~chunk_pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  // Has the plain function signature hap_decode expects; info carries the pool, so the decode call
  // must pass a chunk_pool pointer along with this callback.
  static void callback(hap_decode_work_function work, t_hap_chunk* chunks, unsigned int count, void* info) {
    static_cast<chunk_pool*>(info)->run(work, chunks, count);
  }

 private:
  void run(hap_decode_work_function work, t_hap_chunk* chunks, unsigned int count) {
    {
      std::lock_guard lock(mutex_);
      work_ = work;
      chunks_ = chunks;
      count_ = count;
      next_ = 0;
      done_ = 0;
      ++generation_;
    }
    wake_.notify_all();
    // The calling thread takes chunks too, so a frame makes progress even while the workers are
    // still waking up.
    take_chunks();
    std::unique_lock lock(mutex_);
    // The chunk array belongs to the caller, so run() returns only once done_ has reached the
    // count. If the last chunk finished before this point, the condition already holds and there
    // is no sleep.
    finished_.wait(lock, [&] { return done_ == count_; });
  }
  void take_chunks() {
    for (;;) {
      // With 8 chunks the counter hands out 0 to 7, and a thread that draws 8 or more leaves. A
      // fast thread simply draws more often, which evens out chunks of unequal cost.
      const unsigned int i = next_.fetch_add(1);
      if (i >= count_) return;
      work_(chunks_, i);
      std::lock_guard lock(mutex_);
      if (++done_ == count_) finished_.notify_one();
    }
  }
  void loop() {
    // Equals the initial generation_, so a new worker sleeps until the first job. Comparing
    // numbers instead of a flag lets every worker notice a job without anyone having to reset it.
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
      }
      take_chunks();
    }
  }

  std::mutex mutex_;  // guards the job fields, done_, generation_ and stopping_
  std::condition_variable wake_, finished_;
  hap_decode_work_function work_ = nullptr;
  t_hap_chunk* chunks_ = nullptr;
  unsigned int count_ = 0;
  std::atomic<unsigned int> next_{0};
  unsigned int done_ = 0;
  uint64_t generation_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

void serial(hap_decode_work_function work, t_hap_chunk* chunks, unsigned int count, void*) {
  for (unsigned int i = 0; i < count; ++i) work(chunks, i);
}

// Returns the first packet of a one-frame movie, decoded to its raw texture, or an empty vector on
// failure. The movie stays in the temporary folder, so later runs skip ffmpeg.
bytes texture_from_ffmpeg() {
  const std::string folder = (std::filesystem::temp_directory_path() / "ktv_bench").string();
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/hapq_1920x1080.mov";
  if (!std::filesystem::exists(path)) {
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 1 "
        "-c:v hap -format hap_q -compressor snappy '" +
        path + "'";
    if (std::system(command.c_str()) != 0) return {};
  }
  bytes texture;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return {};
  AVPacket* p = av_packet_alloc();
  if (av_read_frame(fmt, p) >= 0) {
    texture.resize(kTextureBytes);
    size_t used = 0;
    unsigned int format = 0;
    // A texture of another size counts as a failure too, since the benchmarks rely on exactly
    // kTextureBytes.
    if (hap_decode(p->data, p->size, 0, serial, nullptr, texture.data(), texture.size(), &used, &format) != 0 ||
        used != kTextureBytes) {
      texture.clear();
    }
  }
  av_packet_free(&p);
  avformat_close_input(&fmt);
  return texture;
}

// Built on first use and then shared, so every benchmark works on the same input.
const bytes& texture() {
  static const bytes t = [] {
    bytes from_ffmpeg = texture_from_ffmpeg();
    if (!from_ffmpeg.empty()) return from_ffmpeg;
    bytes pattern(kTextureBytes);
    // Block n holds n % 61 in its first 8 bytes and zeros in the rest: byte 995 lies in block 62
    // at offset 3 and becomes 1, byte 1000 at offset 8 becomes 0. The pattern repeats every 976
    // bytes, so it compresses well.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>((i / 16) % 61 * (i % 16 < 8));
    return pattern;
  }();
  return t;
}

bytes encode(unsigned int compressor, unsigned int chunks) {
  const bytes& t = texture();
  const size_t size = t.size();
  const unsigned int format = HAP_TEXTURE_FORMAT_YCOCG_DXT5;
  // Sized for the worst case, then cut to the bytes written, so that the frame's size is the
  // encoded length.
  bytes out(hap_max_encoded_length(1, &size, &format, &chunks));
  const void* input = t.data();
  size_t used = 0;
  hap_encode(1, &input, &size, &format, &compressor, &chunks, out.data(), out.size(), &used);
  out.resize(used);
  return out;
}

chunk_pool& pool() {
  // The calling thread works as well, hence the minus one: 16 hardware threads give 7 workers, and
  // a single one still gives 1.
  static chunk_pool p(std::max(1u, std::min(8u, std::thread::hardware_concurrency()) - 1));
  return p;
}

// Arguments: compressor, chunk count, 1 to spread the chunks over the pool.
void BM_hap_decode(benchmark::State& state) {
  // Encoded before the loop, so only decoding is timed.
  const bytes frame = encode(static_cast<unsigned int>(state.range(0)), static_cast<unsigned int>(state.range(1)));
  const bool pooled = state.range(2) != 0;
  bytes out(kTextureBytes);
  for (auto _ : state) {
    size_t used = 0;
    unsigned int format = 0;
    const t_hap_result r = hap_decode(frame.data(), frame.size(), 0, pooled ? chunk_pool::callback : serial,
                                      pooled ? &pool() : nullptr, out.data(), out.size(), &used, &format);
    if (r != HAP_RESULT_NO_ERROR) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Counts unpacked texture bytes, not the compressed frame, so rates compare across compressors
  // and chunk counts.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTextureBytes);
  state.SetItemsProcessed(state.iterations());
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
}
// The two runs with 8 chunks differ only in the pool, which shows the gain from threads.
// Wall-clock time is needed because the calling thread's CPU time leaves out the workers' share.
BENCHMARK(BM_hap_decode)
    ->ArgNames({"snappy", "chunks", "pool"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({1, 8, 0})
    ->Args({1, 8, 1})
    ->Args({1, 16, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_hap_encode(benchmark::State& state) {
  const bytes& t = texture();
  const size_t size = t.size();
  const unsigned int format = HAP_TEXTURE_FORMAT_YCOCG_DXT5, compressor = HAP_COMPRESSOR_SNAPPY;
  const auto chunks = static_cast<unsigned int>(state.range(0));
  // Allocated once for the worst case and overwritten by each iteration, which keeps allocation
  // out of the timing.
  bytes out(hap_max_encoded_length(1, &size, &format, &chunks));
  const void* input = t.data();
  for (auto _ : state) {
    size_t used = 0;
    if (hap_encode(1, &input, &size, &format, &compressor, &chunks, out.data(), out.size(), &used) != 0) {
      state.SkipWithError("encode failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTextureBytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_hap_encode)->ArgName("chunks")->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
