#include "media/ktv_cachedmediaframe.h"

#include "core/ktv_log.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_media_types.h"
#include "media/ktv_memcachefile.h"
#include "media/ktv_mt_utils.h"

#include <lzf.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <set>
#include <string>

std::atomic<int64_t> g_media_memory_total{0};

namespace {

std::recursive_mutex& owned_mutex() {  // guards owned_frames()
  static std::recursive_mutex m;
  return m;
}
std::set<ktv_cachedmediaframe*>& owned_frames() {
  static std::set<ktv_cachedmediaframe*> s;
  return s;
}

// The waits for frames' data: one lock and condition for every frame. Kept until the process ends:
// a loader thread may still fill a frame while static objects are destroyed. Taken after a frame's
// lock, never before it.
struct t_data_waits {
  std::mutex lock;
  std::condition_variable filled;
};
t_data_waits& data_waits() {
  static auto* waits = new t_data_waits;
  return *waits;
}

// Unpacks a frame of a chunk by its own format: the media's flags follow the chunk read last, and
// one media may hold chunks of both packings.
size_t unpack(uint32_t format, const uint8_t* source, size_t size, void* destination, size_t destination_size) {
  if (format == ktv_frame_format::lossless_mt || format == ktv_frame_format::dxt5_mt) {
    return mt_decompress(source, size, static_cast<uint8_t*>(destination), destination_size, 1);
  }
  if (size > UINT32_MAX || destination_size > UINT32_MAX) return 0;
  return lzf_decompress(source, static_cast<unsigned>(size), destination, static_cast<unsigned>(destination_size));
}

}  // namespace

ktv_cachedmediaframe::ktv_cachedmediaframe(ktv_cached_media* media, int32_t index)
    : media_(media), index_(index), live_(media && media->get_type() == MEDIA_TYPE_LIVE) {}

ktv_cachedmediaframe::~ktv_cachedmediaframe() { clear(); }

uint32_t ktv_cachedmediaframe::format() const {
  std::lock_guard lock(lock_);
  return format_;
}
uint32_t ktv_cachedmediaframe::size() const {
  std::lock_guard lock(lock_);
  return size_;
}
int32_t ktv_cachedmediaframe::chunk_offset() const {
  std::lock_guard lock(lock_);
  return chunk_offset_;
}
ktv_memcachefile* ktv_cachedmediaframe::chunk() const {
  std::lock_guard lock(lock_);
  return chunk_;
}

size_t ktv_cachedmediaframe::copy_pixels(void* destination, size_t destination_size) {
  std::lock_guard lock(lock_);
  if (pixels_) {
    if (!ktv_frame_format::is_uncompressed(format_)) return 0;
    const size_t n = std::min<size_t>(size_, destination_size);
    std::memcpy(destination, pixels_.data(), n);
    return n;
  }
  if (!ktv_frame_format::is_packed(format_) || !chunk_) return 0;
  size_t produced = 0;
  chunk_->with_bytes(chunk_offset_, static_cast<int32_t>(size_), [&](const uint8_t* source) {
    produced = unpack(format_, source, size_, destination, destination_size);
  });
  return produced;
}

void ktv_cachedmediaframe::set_data(const void* source, uint32_t size, uint32_t format) {
  std::lock_guard lock(lock_);
  const bool mark = compression_mark_;  // filling a frame keeps the compression thread's mark
  if (size == 0) {
    clear_locked();
    compression_mark_ = mark;
    return;
  }
  if (!pixels_ || pixels_.size() != size) {
    clear_locked();  // the old copy goes back and leaves the total
    compression_mark_ = mark;
    ktv_heapblock block(size);
    if (!block) {
      if (wxThread::IsMain()) wxBell();
      KTV_DEBUG("no memory for a frame copy of " + std::to_string(size) + " bytes");
      return;
    }
    pixels_ = std::move(block);
    g_media_memory_total += size;
    std::lock_guard set_lock(owned_mutex());
    owned_frames().insert(this);
  }
  std::memcpy(pixels_.data(), source, size);
  size_ = size;
  format_ = format;
  chunk_ = nullptr;
  chunk_offset_ = 0;
  set_filled_locked();
}

void ktv_cachedmediaframe::setDataByPointer(ktv_memcachefile* chunk, int32_t offset, uint32_t size, uint32_t format) {
  std::lock_guard lock(lock_);
  if ((pixels_ || size_ || format_) && ktv_frame_format::is_packed(format_)) {
    KTV_DEBUG("ktv_cachedmediaframe::setDataByPointer double load");
  }
  if (pixels_) clear_locked();
  chunk_ = chunk;
  chunk_offset_ = offset;
  format_ = format;
  size_ = size;
  set_filled_locked();
}

void ktv_cachedmediaframe::set_filled_locked() {
  filled_ = format_ != 0;
  if (format_ != 0) wake_data_waiters();
}

bool ktv_cachedmediaframe::wait_for_data(std::chrono::steady_clock::time_point deadline,
                                         const std::function<bool()>& give_up) const {
  t_data_waits& waits = data_waits();
  std::unique_lock lock(waits.lock);
  waits.filled.wait_until(lock, deadline, [&] { return filled_.load() || give_up(); });
  return filled_.load();
}

void ktv_cachedmediaframe::wake_data_waiters() {
  t_data_waits& waits = data_waits();
  // Taken and let go before the notice: a waiter that has just found nothing is then already waiting.
  { const std::lock_guard lock(waits.lock); }
  waits.filled.notify_all();
}

void ktv_cachedmediaframe::clear() {
  std::lock_guard lock(lock_);
  clear_locked();
}

void ktv_cachedmediaframe::clear_if_chunk(const ktv_memcachefile* chunk) {
  std::lock_guard lock(lock_);
  if (chunk_ == chunk) clear_locked();
}

void ktv_cachedmediaframe::clear_locked() {
  if (pixels_) {
    g_media_memory_total -= size_;  // every owned copy is counted, whatever its format
    pixels_.reset();
    std::lock_guard set_lock(owned_mutex());
    owned_frames().erase(this);
  }
  format_ = 0;
  filled_ = false;
  chunk_offset_ = 0;
  size_ = 0;
  chunk_ = nullptr;
  compression_mark_ = false;
}

void trim_frame_memory(double limit) {
  std::lock_guard set_lock(owned_mutex());
  auto& frames = owned_frames();
  for (auto it = frames.begin(); it != frames.end() && static_cast<double>(g_media_memory_total.load()) >= limit;) {
    ktv_cachedmediaframe* frame = *it;
    ++it;  // clearing erases the frame from the set
    if (frame->live_ || frame->compression_mark()) continue;
    // A frame that another thread holds is busy being filled or read: skip it rather than wait,
    // since that thread takes this set's lock while it holds the frame's.
    std::unique_lock frame_lock(frame->lock_, std::try_to_lock);
    if (!frame_lock.owns_lock()) continue;
    frame->clear_locked();
  }
}

size_t owned_frame_count() {
  std::lock_guard set_lock(owned_mutex());
  return owned_frames().size();
}
