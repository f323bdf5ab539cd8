/*
 * Lends blocks in steps of 4096 bytes and recycles them: cachemalloc searches the free lists
 * before asking the system, cachefree files a block under its recorded size, and purge returns
 * idle ones. The size map covers lent and free blocks alike, which is how a bare pointer finds its
 * list again. ktv_heapblock takes and drops a manager reference together with its block.
 */
#include "core/ktv_heapmanager.h"

#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t kGranule = 4096;
constexpr size_t kAlignment = 64;

std::atomic<int64_t> g_heap_failures{0};  // failed system allocations in this run

}  // namespace

ktv_heapmanager::~ktv_heapmanager() { purge(0, t_purge_scope::every_block); }

size_t ktv_heapmanager::block_size_for(size_t size) {
  // Keeps the rounding sum below from wrapping; 5000 becomes 9095 / 4096 = 2 granules, 8192 bytes.
  if (size > SIZE_MAX - (kGranule - 1)) return 0;
  return (size + kGranule - 1) / kGranule * kGranule;
}

// Integer division drops the fraction: 819 bytes give 5 and count, 820 give 4 and do not.
bool ktv_heapmanager::is_inefficient_size(size_t size) { return size > 0 && block_size_for(size) / size > 4; }

void* ktv_heapmanager::cachemalloc(size_t size) {
  if (size == 0) return nullptr;
  const size_t block_size = block_size_for(size);
  if (is_inefficient_size(size)) {
    KTV_DEBUG("ktv_heapmanager::cachemalloc - inefficient malloc of " + std::to_string(size));
  }
  std::lock_guard lock(mutex_);
  const int64_t now = frame_clock_millis();
  if (block_size != 0) {
    // Sizes ascend, so for 8192 the search takes the first non-empty list up to 16384 and stops
    // beyond it.
    for (auto it = free_lists_.lower_bound(block_size); it != free_lists_.end(); ++it) {
      if (it->second.empty()) continue;
      if (it->first > 2 * block_size) break;  // a much larger block is never cut or used
      void* block = it->second.back();
      it->second.pop_back();
      stamps_[block] = now;
      return block;
    }
  }
  // aligned_alloc wants a multiple of the alignment, which whole granules are.
  void* block = block_size ? std::aligned_alloc(kAlignment, block_size) : nullptr;
  if (!block) {
    KTV_DEBUG("malloc fail " + std::to_string(g_heap_failures.fetch_add(1)));
    return nullptr;
  }
  // Reuse leaves this size alone, so a 16384-byte block lent for 8192 returns to the 16384 list.
  sizes_[block] = block_size;
  stamps_[block] = now;
  return block;
}

void ktv_heapmanager::cachefree(void* block) {
  if (!block) return;
  std::lock_guard lock(mutex_);
  // An unknown pointer gets size 0, a list no request reaches because searches start at 4096 or
  // more.
  auto known = sizes_.try_emplace(block, 0).first;
  free_lists_[known->second].push_back(block);
}

void ktv_heapmanager::purge(int64_t age_ms, t_purge_scope scope) {
  std::lock_guard lock(mutex_);
  const int64_t threshold = frame_clock_millis() - age_ms;
  const bool every = scope == t_purge_scope::every_block;
  for (auto& [size, list] : free_lists_) {
    for (auto it = list.begin(); it != list.end();) {
      const auto stamp = stamps_.find(*it);
      const int64_t last = stamp == stamps_.end() ? 0 : stamp->second;
      // At clock 10000 and age 3000, a stamp of 7000 stays and 6999 goes.
      if (!every && last >= threshold) {
        ++it;
        continue;
      }
      if (size > 0) std::free(*it);
      sizes_.erase(*it);
      if (stamp != stamps_.end()) stamps_.erase(stamp);
      it = list.erase(it);
      if (!every) return;
    }
  }
}

void* ktv_heapmanager::global_cachemalloc(size_t size) {
  ktv_singleton_ref<ktv_heapmanager> manager;
  return manager->cachemalloc(size);
}

size_t ktv_heapmanager::free_block_count() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& [size, list] : free_lists_) n += list.size();
  return n;
}

size_t ktv_heapmanager::known_block_count() const {
  std::lock_guard lock(mutex_);
  return sizes_.size();
}

ktv_heapblock::ktv_heapblock(size_t size) {
  manager_ = ktv_singleton_ref<ktv_heapmanager>::acquire();
  block_ = manager_->cachemalloc(size);
  // No block means no reference, so reset can test manager_ alone.
  if (!block_) {
    ktv_singleton_ref<ktv_heapmanager>::release();
    manager_ = nullptr;
    return;
  }
  size_ = size;
}

ktv_heapblock::ktv_heapblock(ktv_heapblock&& other) noexcept
    : block_(other.block_), size_(other.size_), manager_(other.manager_) {
  other.block_ = nullptr;
  other.size_ = 0;
  other.manager_ = nullptr;
}

ktv_heapblock& ktv_heapblock::operator=(ktv_heapblock&& other) noexcept {
  if (this != &other) {
    reset();
    block_ = other.block_;
    size_ = other.size_;
    manager_ = other.manager_;
    other.block_ = nullptr;
    other.size_ = 0;
    other.manager_ = nullptr;
  }
  return *this;
}

void ktv_heapblock::reset() {
  if (!manager_) return;
  manager_->cachefree(block_);
  block_ = nullptr;
  size_ = 0;
  manager_ = nullptr;
  // Released last, since cachefree still needs the manager.
  ktv_singleton_ref<ktv_heapmanager>::release();
}
