#include "platform/ktv_ipc_memory.h"

#include "platform/camera_frame_block.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>

namespace block = ktv::camera_block;
using ktv::platform::named_mutex;

namespace {

std::atomic_ref<uint32_t> state_of(uint8_t* base) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base + block::kStateOffset));
}

uint32_t& users_of(uint8_t* base) { return *reinterpret_cast<uint32_t*>(base + block::kUsersOffset); }

// The state word is a futex of the shared mapping (a shared one, not private: the creator and the
// waiter are different processes). A waiter sleeps while the word still holds what it saw, at most
// for the time left; the creator wakes every waiter once it has stored kBlockReady.
void wait_while_state_is(uint8_t* base, uint32_t seen, std::chrono::steady_clock::duration left) {
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec relative{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  ::syscall(SYS_futex, base + block::kStateOffset, FUTEX_WAIT, seen, &relative, nullptr, 0);
}

void wake_state_waiters(uint8_t* base) {
  ::syscall(SYS_futex, base + block::kStateOffset, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// A side that finds the block existing may meet it just as its last user closes and removes the
// name: it then tries again, and makes the block anew.
constexpr int kOpenAttempts = 3;

}  // namespace

bool ktv_ipc_memory::open(const std::string& name, int64_t data_size, int timeout_ms) {
  error_.clear();
  if (opened_) {
    error_ = "already opened";
    return false;
  }
  if (data_size < 1 || data_size > INT64_MAX / 2) {
    error_ = "invalid data size";
    return false;
  }
  name_ = name;
  timeout_ms_ = timeout_ms;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (!block_.open(name, static_cast<size_t>(data_size) + block::kHeaderSize, block::kHeaderSize + 1, timeout_ms)) {
      error_ = block_.error();
      return false;
    }
    existed_ = block_.existed();
    uint8_t* base = block_.base();
    if (!existed_) {
      std::memcpy(base + block::kDataSizeOffset, &data_size, sizeof data_size);
      if (!named_mutex::initialise(base + block::kMutexOffset)) {
        error_ = "cannot set up the lock";
        block_.close();
        ktv::platform::shared_memory_block::remove(name);
        return false;
      }
      users_of(base) = 1;
      counted_ = true;
      state_of(base).store(block::kBlockReady, std::memory_order_release);
      wake_state_waiters(base);
      data_size_ = data_size;
    } else {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
      for (;;) {
        const uint32_t state = state_of(base).load(std::memory_order_acquire);
        if (state == block::kBlockReady) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
          error_ = "the existing object is no frame block";
          block_.close();
          return false;
        }
        wait_while_state_is(base, state, end - now);
      }
      // Counted under the lock, and only while the name is still this block's (its last user may
      // have removed it meanwhile). A lock not had in time leaves this handle uncounted: the
      // block then outlives it, as one a crashed side left.
      const named_mutex::t_lock taken = named_mutex::lock(base + block::kMutexOffset, timeout_ms);
      if (taken == named_mutex::t_lock::locked || taken == named_mutex::t_lock::recovered) {
        const bool mine = block_.name_is_mine(name);
        if (mine) {
          ++users_of(base);
          counted_ = true;
        }
        named_mutex::unlock(base + block::kMutexOffset);
        if (!mine) {
          block_.close();
          continue;
        }
      }
      int64_t stored = 0;
      std::memcpy(&stored, base + block::kDataSizeOffset, sizeof stored);
      // The stored size is another process's word: never more than the object really holds.
      const auto room = static_cast<int64_t>(block_.size() - block::kHeaderSize);
      data_size_ = stored > 0 && stored <= room ? stored : room;
    }
    data_ = base + block::kHeaderSize;
    opened_ = true;
    return true;
  }
  error_ = "the block was removed each time it was found";
  return false;
}

uint8_t* ktv_ipc_memory::lock() {
  if (!opened_) return nullptr;
  if (!locked_) {
    const named_mutex::t_lock result = named_mutex::lock(block_.base() + block::kMutexOffset, timeout_ms_);
    if (result != named_mutex::t_lock::locked && result != named_mutex::t_lock::recovered) return nullptr;
    recovered_ = result == named_mutex::t_lock::recovered;
    locked_ = true;
  }
  return data_;
}

void ktv_ipc_memory::unlock() {
  if (!locked_) return;
  named_mutex::unlock(block_.base() + block::kMutexOffset);
  locked_ = false;
}

void ktv_ipc_memory::close() {
  if (!opened_) return;
  unlock();
  if (counted_) {
    uint8_t* base = block_.base();
    const named_mutex::t_lock taken = named_mutex::lock(base + block::kMutexOffset, timeout_ms_);
    if (taken == named_mutex::t_lock::locked || taken == named_mutex::t_lock::recovered) {
      uint32_t& users = users_of(base);
      if (users > 0) --users;
      if (users == 0 && block_.name_is_mine(name_)) ktv::platform::shared_memory_block::remove(name_);
      named_mutex::unlock(base + block::kMutexOffset);
    }
    counted_ = false;
  }
  block_.close();
  data_ = nullptr;
  opened_ = false;
}
