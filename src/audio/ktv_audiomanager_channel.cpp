/*
 * Carries 16-bit samples from the producers of the clip feeds to one output channel. A producer's
 * write queues a block in the feed's byte ring, and the mixer drains a block's worth from each
 * ring and sums it into the output under a gain ramp. Flush and remove only change a FIFO's state
 * under the lock; the audible effect and the erasing come with the next mix.
 */
#include "audio/ktv_audiomanager_channel.h"

#include "core/ktv_configuration.h"
#include "core/ktv_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::atomic<double> g_audiomanager_latency{0};
std::atomic<double> g_audiomanager_samplerate{0};

namespace {
// Silence for the pre-fill of new FIFOs: blocks of 2048 samples.
constexpr size_t kPrefillSamples = 2048;
const int16_t g_silence[kPrefillSamples] = {};
}  // namespace

t_audiomanager_ringbuffer::t_audiomanager_ringbuffer(size_t capacity_bytes) : storage_(capacity_bytes, 0) {}

size_t t_audiomanager_ringbuffer::write(const void* data, size_t bytes) {
  const size_t capacity = storage_.size();
  const size_t n = std::min(bytes, capacity - fill_);
  // The mask wraps the index only because the capacity is a power of two. With capacity 4096, read
  // index 4000 and 50 bytes queued, a write of 100 starts at 4050, puts 46 bytes at the end and 54
  // at the front.
  const size_t start = (read_index_ + fill_) & (capacity - 1);
  const size_t first = std::min(n, capacity - start);
  const auto* src = static_cast<const uint8_t*>(data);
  std::memcpy(storage_.data() + start, src, first);
  std::memcpy(storage_.data(), src + first, n - first);
  fill_ += n;
  return n;
}

size_t t_audiomanager_ringbuffer::read(void* data, size_t bytes) {
  const size_t capacity = storage_.size();
  const size_t n = std::min(bytes, fill_);
  const size_t first = std::min(n, capacity - read_index_);
  auto* dst = static_cast<uint8_t*>(data);
  std::memcpy(dst, storage_.data() + read_index_, first);
  std::memcpy(dst + first, storage_.data(), n - first);
  read_index_ = (read_index_ + n) & (capacity - 1);
  fill_ -= n;
  return n;
}

void t_audiomanager_channel::mix(int16_t* out, unsigned long frames, float channel_volume,
                                 std::vector<int16_t>& scratch) {
  std::lock_guard lock(mutex_);
  const size_t n = frames;
  std::fill(out, out + n, 0);
  if (scratch.size() < n) scratch.resize(n);
  int16_t* samples = scratch.data();
  for (auto& [feed, fifo] : fifos_) {
    const size_t read = fifo->ring.read(samples, 2 * n);
    // What the FIFO did not deliver is silence, never the samples another feed left in the buffer.
    std::fill(samples + read / 2, samples + n, 0);
    feed->set_fill_level(static_cast<int32_t>(fifo->ring.readable()));

    double target;
    if (fifo->remove) {
      target = 0;
      removal_.insert(feed);
    } else if (read < 2 * n) {
      // A short read fades the samples that did arrive towards silence, and the next full block
      // ramps up again from 0.
      target = 0;
    } else {
      target = static_cast<float>(static_cast<double>(channel_volume) * feed->volume());
    }
    // The ramp starts where the last block ended, so a volume change makes no jump. From 0 to 1
    // over 4 frames the gains are 0, 0.25, 0.5 and 0.75, and the next block starts at 1.
    const double previous = fifo->previous_gain;
    const double step = (target - previous) / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) {
      double s = std::trunc((previous + static_cast<double>(i) * step) * samples[i] + out[i]);
      // Limits the sum after each feed, before the narrowing cast: 40000 becomes 32766, while
      // 32767 passes unchanged.
      if (s > 32767.0 || s < -32768.0) s = s > 32766.0 ? 32766.0 : -32767.0;
      out[i] = static_cast<int16_t>(s);
    }
    fifo->previous_gain = target;
  }
  purge_removed();
}

std::unique_ptr<t_audiomanager_fifo> t_audiomanager_channel::make_fifo(t_audiomanager_clip* feed) {
  const double rate = g_audiomanager_samplerate.load();
  const uint32_t capacity = next_power_of_two(std::max<uint32_t>(static_cast<uint32_t>(std::max(rate, 0.0)), 4096u));
  auto fifo = std::make_unique<t_audiomanager_fifo>(feed, capacity);
  double factor;
  {
    ktv_singleton_ref<ktv_configuration> config;
    factor = config->get_double("/audiomanager/out/", "preload_samples_factor", 0.5);
  }
  // The stored factor is the operator's: beyond what the FIFO holds it only fills it up.
  const double delay = g_audiomanager_latency.load() * factor * rate;
  const double most = double(capacity) / 2;
  // NaN or infinity must not reach the integer cast, so such a delay means no pre-fill. At 44100
  // Hz, 0.1 s and factor 0.5 the delay is 2205 samples, rounded up to two blocks of silence.
  const auto samples = static_cast<size_t>(std::isfinite(delay) ? std::clamp(delay, 0.0, most) : 0.0);
  const size_t blocks = (samples + kPrefillSamples - 1) / kPrefillSamples;
  for (size_t b = 0; b < blocks; ++b) {
    if (fifo->ring.write(g_silence, sizeof g_silence) < sizeof g_silence) break;
  }
  return fifo;
}

void t_audiomanager_channel::write(t_audiomanager_clip* feed, const int16_t* block, int frames) {
  if (!feed || !block || frames <= 0) return;
  const size_t bytes = 2 * static_cast<size_t>(frames);
  {
    std::lock_guard lock(mutex_);
    if (auto it = fifos_.find(feed); it != fifos_.end()) {
      it->second->bytes_written = static_cast<int32_t>(it->second->ring.write(block, bytes));
      return;
    }
  }
  // The first block of this feed here: the FIFO (storage, pre-fill, settings read) is made unlocked.
  std::unique_ptr<t_audiomanager_fifo> made = make_fifo(feed);
  std::lock_guard lock(mutex_);
  // Another thread may have added this feed's FIFO while the lock was free; try_emplace then keeps
  // that one, and the block joins its queue.
  auto [it, inserted] = fifos_.try_emplace(feed, std::move(made));
  it->second->bytes_written = static_cast<int32_t>(it->second->ring.write(block, bytes));
}

void t_audiomanager_channel::flush(t_audiomanager_clip* feed) {
  std::lock_guard lock(mutex_);
  if (auto it = fifos_.find(feed); it != fifos_.end()) {
    it->second->ring.reset();
    // The next full block fades in from silence.
    it->second->previous_gain = 0;
  }
}

void t_audiomanager_channel::remove(t_audiomanager_clip* feed) {
  std::lock_guard lock(mutex_);
  if (auto it = fifos_.find(feed); it != fifos_.end()) it->second->remove = true;
}

bool t_audiomanager_channel::holds(t_audiomanager_clip* feed) const {
  std::lock_guard lock(mutex_);
  return fifos_.count(feed) > 0;
}

size_t t_audiomanager_channel::queued_bytes(t_audiomanager_clip* feed) const {
  std::lock_guard lock(mutex_);
  auto it = fifos_.find(feed);
  // Silence from the pre-fill counts as queued until the mixer has read it.
  return it == fifos_.end() ? 0 : it->second->ring.readable();
}

void t_audiomanager_channel::purge_removed() {
  // Runs after the mixing loop, because erasing there would invalidate its iterator.
  for (t_audiomanager_clip* feed : removal_) fifos_.erase(feed);
  removal_.clear();
}
