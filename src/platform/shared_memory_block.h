#pragma once
// A named block of shared memory (a POSIX shared-memory object mapped read-write) and the
// process-shared lock that lives inside such a block.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ktv::platform {

class shared_memory_block {
 public:
  shared_memory_block() = default;
  ~shared_memory_block() { close(); }
  shared_memory_block(const shared_memory_block&) = delete;
  shared_memory_block& operator=(const shared_memory_block&) = delete;

  // Creates the object "/" + name exclusively with size bytes (zeroed); when it exists already,
  // opens that one instead, whatever its size. Either way the whole object is mapped and size()
  // is its real size (as the system reports it, never what a header inside claims). An existing
  // object smaller than min_existing_size (one still being made by another side, or not ours) is
  // waited for up to wait_ms, then refused. False on failure, with error() saying why.
  bool open(const std::string& name, size_t size, size_t min_existing_size = 0, int wait_ms = 0);
  void close();

  bool is_open() const { return base_ != nullptr; }
  bool existed() const { return existed_; }
  uint8_t* base() const { return base_; }
  size_t size() const { return size_; }
  const std::string& error() const { return error_; }

  // Removes the name (the memory lives on while mapped); false when there was none.
  static bool remove(const std::string& name);
  // True while the name still refers to the object this block mapped (no other side removed it,
  // or removed and made it anew, since).
  bool name_is_mine(const std::string& name) const;

 private:
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  bool existed_ = false;
  // The object's identity (device and inode of its file) as mapped.
  uint64_t device_ = 0, inode_ = 0;
  std::string error_;
};

// A robust, process-shared mutex placed at a given address of shared memory (64 bytes, aligned to
// 8). The creating side sets it up once; every side then locks it with a time-out. A side that died
// holding it does not block the others: the next lock takes it over and reports the recovery.
class named_mutex {
 public:
  static constexpr size_t kSpace = 64;
  enum class t_lock { locked, recovered, timed_out, failed };

  // Sets up the mutex at place (on memory no other side uses yet); false when the system refuses.
  static bool initialise(void* place);
  // Waits up to timeout_ms for the mutex.
  static t_lock lock(void* place, int timeout_ms);
  static void unlock(void* place);
};

}  // namespace ktv::platform
