#pragma once
// One frame of a media that is played from memory (picture folders, live capture, pooled media).
//
// A frame either owns an uncompressed copy of its pixels (GL_BGR or GL_BGRA, a heap-manager block)
// or refers to its packed data inside a frame-cache chunk file (ktv_memcachefile). Frames are made by
// their media's get_frame and die with their media; every operation holds the frame's lock, so the
// loader and compression threads may fill a frame while the GUI thread uploads it.
//
// The media memory total g_media_memory_total counts the owned copies and the registered chunk
// files; it is kept here and in the chunk-file table and read without a lock by the memory budget.
// The owned-frame set lists the frames with owned copies for trim_frame_memory.
//
// Lock order: a frame's lock, then the owned-frame set's lock, then a chunk file's view lock.
// trim_frame_memory holds the set's lock and only tries each frame's lock, skipping busy frames, so
// it never waits against a thread that fills or clears a frame.

#include "core/ktv_heapmanager.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

class ktv_cached_media;
class ktv_memcachefile;

extern std::atomic<int64_t> g_media_memory_total;

class ktv_cachedmediaframe {
 public:
  // An empty frame of the media; the media's kind is read now (live frames are never trimmed).
  ktv_cachedmediaframe(ktv_cached_media* media, int32_t index);
  // Drops the frame's data; an owned copy leaves the memory total.
  ~ktv_cachedmediaframe();
  ktv_cachedmediaframe(const ktv_cachedmediaframe&) = delete;
  ktv_cachedmediaframe& operator=(const ktv_cachedmediaframe&) = delete;

  // Writes the frame's pixels, unpacked, into the destination (never more than destination_size
  // bytes). Returns the bytes written: 0 when the frame holds nothing, its format is unknown, or
  // its packed data cannot be read or unpacked; then the destination may be partly written only by
  // a failed unpack.
  size_t copy_pixels(void* destination, size_t destination_size);
  // Takes an owned copy of size bytes in the format (GL_BGR or GL_BGRA); size 0 empties the frame.
  // Without a heap block the frame is left empty (with a beep on the GUI thread).
  void set_data(const void* source, uint32_t size, uint32_t format);
  // Points the frame at size bytes of packed data at offset inside the chunk (owned by the chunk
  // table; the chunk empties the frame before it goes).
  void setDataByPointer(ktv_memcachefile* chunk, int32_t offset, uint32_t size, uint32_t format);
  // Drops data and reference; an owned copy goes back to the heap manager and leaves the total.
  void clear();
  // clear, when the frame still refers to this chunk.
  void clear_if_chunk(const ktv_memcachefile* chunk);

  uint32_t format() const;
  uint32_t size() const;
  int32_t chunk_offset() const;
  ktv_memcachefile* chunk() const;
  bool has_data() const { return format() != 0; }
  // Waits until the frame holds data, the deadline passes or give_up answers true; true when it
  // holds data. give_up is asked again whenever wake_data_waiters is called; it must not take the
  // frame's lock. Any thread but one that fills the frame.
  bool wait_for_data(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& give_up) const;
  // Makes every wait_for_data ask its give_up again.
  static void wake_data_waiters();

  // Set by the compression thread while it works on the frame's chunk; such frames are not trimmed.
  bool compression_mark() const { return compression_mark_.load(); }
  void set_compression_mark(bool mark) { compression_mark_ = mark; }

  ktv_cached_media* media() const { return media_; }
  int32_t index() const { return index_; }
  std::recursive_mutex& lock() const { return lock_; }

 private:
  friend void trim_frame_memory(double limit);
  void clear_locked();

  // The data came: format_ is no longer 0 (told to wait_for_data, which reads it without the lock).
  void set_filled_locked();

  std::atomic<bool> compression_mark_{false};
  std::atomic<bool> filled_{false};  // format_ != 0, for wait_for_data
  ktv_cached_media* const media_;    // the owner, not owned
  const int32_t index_;
  const bool live_;                    // the media is live capture
  mutable std::recursive_mutex lock_;  // guards the fields below
  ktv_heapblock pixels_;               // the owned copy, or empty
  uint32_t size_ = 0;                  // bytes of the owned copy or of the packed data
  uint32_t format_ = 0;
  int32_t chunk_offset_ = 0;
  ktv_memcachefile* chunk_ = nullptr;  // not owned
};

// Clears owned frame copies, except those of live media and those marked by the compression thread,
// while the memory total is at least the limit (GUI thread, from the memory budget).
void trim_frame_memory(double limit);
// Frames holding owned copies now.
size_t owned_frame_count();
