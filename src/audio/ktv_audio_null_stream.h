#pragma once
// The null output: a stream of our own for machines without an audio device. It consumes the mix at
// the rate a device would, on a thread of its own paced by the monotonic clock, so clips play and
// their queues drain as they would on a device; the mixed sound goes nowhere (or to the manager's
// capture hook). Beside it runs a null input with as many channels, which hands silence with every
// block, as a capture device without sound would. In manual pacing no thread runs and the owner
// renders blocks on its own thread.

#include "audio/ktv_audio_stream.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

enum class t_null_output_pacing { real_time, manual };

class ktv_audio_null_stream final : public ktv_audio_stream {
 public:
  ktv_audio_null_stream(double rate, int channels, double latency, t_null_output_pacing pacing, t_audio_block_fn fn,
                        void* user);
  ~ktv_audio_null_stream() override;
  ktv_audio_null_stream(const ktv_audio_null_stream&) = delete;
  ktv_audio_null_stream& operator=(const ktv_audio_null_stream&) = delete;

  int start() override;
  int stop() override;
  int close() override { return stop(); }
  double input_latency() const override { return 0; }
  double output_latency() const override { return latency_; }
  double sample_rate() const override { return rate_; }

  t_null_output_pacing pacing() const { return pacing_; }
  // Manual pacing: renders up to n blocks now on the calling thread and answers how many ran (fewer
  // when the block function aborted). 0 in real-time pacing.
  int render_blocks(int n);

 private:
  void run();
  bool render_one();

  const double rate_;
  const double latency_;
  const t_null_output_pacing pacing_;
  const t_audio_block_fn fn_;
  void* const user_;
  // The channel buffers; used by whichever thread renders (the stream thread, or the manual caller).
  std::vector<std::vector<int16_t>> buffers_;
  std::vector<int16_t*> pointers_;
  // The null input's channels: silence, never written.
  std::vector<std::vector<int16_t>> silence_;
  std::vector<const int16_t*> input_pointers_;

  std::mutex mutex_;              // guards stop_requested_
  std::condition_variable wake_;  // signalled by stop
  bool stop_requested_ = false;
  std::thread thread_;  // started and joined by the owner's thread
};
