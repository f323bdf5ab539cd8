/*
 * Calls the block function at the pace of a sound device, without one. In real-time pacing start
 * launches a thread that renders a block, moves its deadline on by one block length and sleeps
 * until then or until stop wakes it; in manual pacing the owner calls render_blocks instead. Both
 * ways go through render_one and use the same channel buffers.
 */
#include "audio/ktv_audio_null_stream.h"

#include "core/ktv_crash.h"

#include <algorithm>
#include <chrono>

ktv_audio_null_stream::ktv_audio_null_stream(double rate, int channels, double latency, t_null_output_pacing pacing,
                                             t_audio_block_fn fn, void* user)
    : rate_(rate), latency_(latency), pacing_(pacing), fn_(fn), user_(user) {
  buffers_.assign(channels > 0 ? channels : 0, std::vector<int16_t>(kAudioFramesPerBlock, 0));
  // These pointers refer to the vectors' own storage, so buffers_ must not be resized after this.
  for (auto& buffer : buffers_) pointers_.push_back(buffer.data());
  silence_ = buffers_;
  for (const auto& buffer : silence_) input_pointers_.push_back(buffer.data());
}

ktv_audio_null_stream::~ktv_audio_null_stream() { stop(); }

int ktv_audio_null_stream::start() {
  if (pacing_ == t_null_output_pacing::manual || thread_.joinable()) return 0;
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = false;
  }
  thread_ = std::thread([this] { run(); });
  return 0;
}

int ktv_audio_null_stream::stop() {
  if (!thread_.joinable()) return 0;
  {
    // Setting the flag under the mutex keeps the wake-up from slipping in between the thread's
    // check and its wait.
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }
  wake_.notify_all();
  thread_.join();
  return 0;
}

int ktv_audio_null_stream::render_blocks(int n) {
  if (pacing_ != t_null_output_pacing::manual) return 0;
  int done = 0;
  while (done < n && render_one()) ++done;
  // The block that aborts is not counted.
  return done;
}

bool ktv_audio_null_stream::render_one() {
  const t_audio_block_result result =
      fn_(user_, input_pointers_.empty() ? nullptr : input_pointers_.data(), static_cast<int>(input_pointers_.size()),
          pointers_.data(), static_cast<int>(pointers_.size()), kAudioFramesPerBlock);
  return result == t_audio_block_result::continue_stream;
}

void ktv_audio_null_stream::run() {
  install_se_translator();
  set_thread_name("ktv_audio_null");
  using clock = std::chrono::steady_clock;
  // 1024 frames at 44100 Hz last about 23.2 ms. Four of them make 92.9 ms, so a latency of 0.1 s
  // sets the catch-up limit below to 100 ms.
  const auto block = std::chrono::duration_cast<clock::duration>(
      std::chrono::duration<double>(static_cast<double>(kAudioFramesPerBlock) / (rate_ > 0 ? rate_ : 44100.0)));
  // A device would have consumed its buffer by now: catch up no more than the latency (at least four
  // blocks) after a stall, then go on at the rate.
  const auto max_behind =
      std::max(block * 4, std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(latency_)));
  auto deadline = clock::now();
  std::unique_lock lock(mutex_);
  while (!stop_requested_) {
    // The block runs without the mutex, so stop can set its flag meanwhile; the loop sees it
    // before the next block.
    lock.unlock();
    const bool go_on = render_one();
    lock.lock();
    if (!go_on) break;
    deadline += block;
    if (clock::now() - deadline > max_behind) deadline = clock::now();
    wake_.wait_until(lock, deadline, [this] { return stop_requested_; });
  }
}
