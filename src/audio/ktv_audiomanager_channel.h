#pragma once
// One output channel of the audio manager: a FIFO per clip feed, filled by the feeds' producers and
// drained by the mixer.
//
// Locking: the channel's lock guards its FIFO map, its removal set and everything inside every FIFO,
// ring-buffer bytes included. Producers hold it while they queue a block, the mixer while it mixes
// the channel, flush and remove while they change a FIFO. Each holder does a bounded amount of copying
// under it (at most one block), so no one waits long, and a FIFO can never be freed while someone
// reads or writes it.

#include "audio/ktv_audiomanager_clip.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// A byte ring of fixed power-of-two capacity. Not thread-safe: its channel's lock guards it.
class t_audiomanager_ringbuffer {
 public:
  explicit t_audiomanager_ringbuffer(size_t capacity_bytes);
  // Answer the bytes actually moved: a write drops what does not fit, a read takes what is there.
  size_t write(const void* data, size_t bytes);
  size_t read(void* data, size_t bytes);
  size_t readable() const { return fill_; }
  size_t capacity() const { return storage_.size(); }
  void reset() { read_index_ = fill_ = 0; }

 private:
  std::vector<uint8_t> storage_;
  size_t read_index_ = 0;
  size_t fill_ = 0;
};

// One clip feed on one output channel.
struct t_audiomanager_fifo {
  explicit t_audiomanager_fifo(t_audiomanager_clip* feed, size_t capacity_bytes) : ring(capacity_bytes), feed(feed) {}
  int32_t bytes_written = 0;  // by the last write
  bool remove = false;
  double previous_gain = 0;
  t_audiomanager_ringbuffer ring;
  ktv_audioclip_ref feed;  // the FIFO's own reference, let go when the FIFO is erased
};

class t_audiomanager_channel {
 public:
  t_audiomanager_channel() = default;
  t_audiomanager_channel(const t_audiomanager_channel&) = delete;
  t_audiomanager_channel& operator=(const t_audiomanager_channel&) = delete;

  // Mixes every FIFO into out (frames samples) at channel_volume, on the mixing thread; scratch is
  // the mixer's own buffer, grown here when needed. Removed FIFOs fade out and are erased.
  void mix(int16_t* out, unsigned long frames, float channel_volume, std::vector<int16_t>& scratch);

  // Queues frames samples of the feed (producer thread). The first write of a feed makes its FIFO,
  // pre-filled with silence.
  void write(t_audiomanager_clip* feed, const int16_t* block, int frames);
  // Empties the feed's FIFO and restarts it from gain 0 (the remove flag stays).
  void flush(t_audiomanager_clip* feed);
  // Marks the feed's FIFO removed.
  void remove(t_audiomanager_clip* feed);

  // Diagnostics and tests: whether the feed has a FIFO here, and its queued bytes.
  bool holds(t_audiomanager_clip* feed) const;
  size_t queued_bytes(t_audiomanager_clip* feed) const;

 private:
  // A FIFO with its silence pre-fill, made before the lock is taken.
  static std::unique_ptr<t_audiomanager_fifo> make_fifo(t_audiomanager_clip* feed);
  void purge_removed();  // caller holds mutex_

  mutable std::mutex mutex_;  // guards fifos_, removal_ and the FIFOs' contents (see above)
  std::map<t_audiomanager_clip*, std::unique_ptr<t_audiomanager_fifo>> fifos_;
  std::set<t_audiomanager_clip*> removal_;
};

// Output format of the last stream with an output: latency in seconds and rate in Hz. They size and
// pre-fill every new FIFO; written when a stream opens, read by producers.
extern std::atomic<double> g_audiomanager_latency;
extern std::atomic<double> g_audiomanager_samplerate;
