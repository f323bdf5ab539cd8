#pragma once
// The heap manager of large frame buffers.
//
// Decoders, the frame-cache compressor, previews and recorders need frame-sized blocks (megabytes)
// many times a second and give them back soon after. The manager keeps returned blocks in free lists
// by size and hands them out again for requests of about the same size, so steady playback makes no
// system allocation; blocks that nobody took for a while go back to the system one at a time.
//
// Block sizes are requests rounded up to a multiple of 4096; blocks are 64-byte aligned. A request is
// served from the smallest free size that is at least its block size and at most twice that.
// Hand-out stamps are the frame clock's 64-bit milliseconds, so ages stay right on installations
// that run for months.
//
// One manager per process, reached through ktv_singleton_ref<ktv_heapmanager>. Every operation holds
// the manager's lock for its whole run; any thread may call it. Prefer ktv_heapblock, which owns a
// block and a reference on the manager and gives the block back when it goes.

#include "core/ktv_ptr.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

class ktv_heapmanager {
 public:
  enum class t_purge_scope { one_block, every_block };

  ktv_heapmanager() = default;
  // Gives every free block back to the system. Blocks still handed out stay their holders'.
  ~ktv_heapmanager();
  ktv_heapmanager(const ktv_heapmanager&) = delete;
  ktv_heapmanager& operator=(const ktv_heapmanager&) = delete;

  // A block of at least size bytes, or null when the system has none (or size is 0).
  void* cachemalloc(size_t size);
  // Returns a block to the free list of its size; null is ignored. A block the manager did not hand
  // out is kept as a free block of size 0 and never given to anyone or to the system.
  void cachefree(void* block);
  // Gives back to the system free blocks not handed out for more than age_ms of frame clock: the
  // first one found (smallest size first), or every one with every_block (used while shutting down).
  void purge(int64_t age_ms, t_purge_scope scope = t_purge_scope::one_block);

  // Acquires the manager, takes a block, releases the manager.
  static void* global_cachemalloc(size_t size);
  // True when the rounded block is more than four times the request.
  static bool is_inefficient_size(size_t size);
  // The request rounded up to the next multiple of 4096 (0 when that does not fit size_t).
  static size_t block_size_for(size_t size);

  // Diagnostics.
  size_t free_block_count() const;
  size_t known_block_count() const;

 private:
  mutable std::mutex mutex_;                         // guards everything below
  std::map<size_t, std::vector<void*>> free_lists_;  // by block size; last given back is handed out first
  std::unordered_map<void*, size_t> sizes_;          // every block the manager holds or lent out
  std::unordered_map<void*, int64_t> stamps_;        // frame-clock ms of the last hand-out
};

// A move-only block from the heap manager. It holds a reference on the manager for as long as it
// holds a block, so the manager outlives every block it lent.
class ktv_heapblock {
 public:
  ktv_heapblock() = default;
  // Takes a block of at least size bytes; empty when none can be had.
  explicit ktv_heapblock(size_t size);
  ~ktv_heapblock() { reset(); }
  ktv_heapblock(ktv_heapblock&& other) noexcept;
  ktv_heapblock& operator=(ktv_heapblock&& other) noexcept;
  ktv_heapblock(const ktv_heapblock&) = delete;
  ktv_heapblock& operator=(const ktv_heapblock&) = delete;

  // Gives the block back to the manager.
  void reset();
  uint8_t* data() const { return static_cast<uint8_t*>(block_); }
  // The size asked for (the block may be larger).
  size_t size() const { return size_; }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  void* block_ = nullptr;
  size_t size_ = 0;
  ktv_heapmanager* manager_ = nullptr;  // the reference taken with the block
};
