#pragma once
// The handle of the virtual camera's frame block (layout in camera_frame_block.h): the output render
// writes through one, the camera source reads through another. Not thread-safe; one thread per
// handle.

#include "platform/shared_memory_block.h"

#include <cstdint>
#include <string>

class ktv_ipc_memory {
 public:
  ktv_ipc_memory() = default;
  ~ktv_ipc_memory() { close(); }
  ktv_ipc_memory(const ktv_ipc_memory&) = delete;
  ktv_ipc_memory& operator=(const ktv_ipc_memory&) = delete;

  // Creates the block with data_size pixel bytes, or opens the one that exists and adopts its
  // stored data size, at most what the object really holds past the header. The block's name lives
  // as long as a handle has it open: the last close removes it. Refused when already
  // opened, for a data size below 1, and for an existing object that is no frame block (too small,
  // or its lock never set up within the time-out). error() says why.
  bool open(const std::string& name, int64_t data_size, int timeout_ms);
  // Waits up to the time-out for the lock; the pixels while held, else null. A lock left by a peer
  // that died holding it is taken over (recovered() tells).
  uint8_t* lock();
  void unlock();
  void close();

  bool opened() const { return opened_; }
  bool existed() const { return existed_; }
  bool locked() const { return locked_; }
  bool recovered() const { return recovered_; }
  int64_t data_size() const { return data_size_; }
  uint8_t* data() const { return data_; }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }

 private:
  ktv::platform::shared_memory_block block_;
  bool existed_ = false;
  bool locked_ = false;
  bool opened_ = false;
  bool recovered_ = false;
  // This handle is counted among the block's users.
  bool counted_ = false;
  int64_t data_size_ = 0;
  int timeout_ms_ = 5000;
  uint8_t* data_ = nullptr;
  std::string name_, error_;
};
