#pragma once
// The clip of the playback benchmarks: it plays from the start at the benchmark's clock and asks for
// the frame-cache chunks of its next two seconds, as a playing clip does. Needs the engine's clips.

#include "clips/ktv_clip.h"
#include "media/ktv_framecache_file.h"

#include <atomic>
#include <cstdint>
#include <vector>

class bench_clip : public ktv_clip {
 public:
  bench_clip() { add_strong(); }
  ~bench_clip() override {
    end_sync();
    release_strong();
  }
  void show(double time_ms, double frame_ms) {
    time_ms_ = time_ms;
    frame_ = time_ms / frame_ms;
    frame_ms_ = frame_ms;
  }
  float get_current_frame() override { return static_cast<float>(frame_.load()); }
  void sync_times(double& time_ms, double& seek_ms, double& frame) override {
    time_ms = time_ms_;
    seek_ms = -1;
    frame = frame_;
  }
  bool prefetch_frames(std::vector<uint32_t>& chunks, int) override {
    const auto now = static_cast<uint32_t>(frame_.load());
    const auto ahead = static_cast<uint32_t>(frame_ms_.load() > 0 ? 2000.0 / frame_ms_.load() : 50.0);
    for (uint32_t f = now; f <= now + ahead; f += kFramesPerChunk) chunks.push_back(framecache_chunk_start(f));
    return true;
  }
  double get_audio_gain(int64_t) override { return 1.0; }

 private:
  std::atomic<double> time_ms_{0}, frame_{0}, frame_ms_{0};
};
