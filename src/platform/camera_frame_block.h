#pragma once
// The virtual camera's frame block: one named shared-memory object that the output render writes
// each frame and the camera source reads. Both sides include this header and open the block through
// ktv_ipc_memory, so its layout lives here only.
//
//   offset  size       field
//   0       8          data size: signed 64-bit little-endian count of pixel bytes, written by the
//                      side that creates the block, adopted (never beyond the object's real size)
//                      by a side that finds it existing
//   8       4          state: kBlockReady once the creator has set up the lock below; 0 before.
//                      A futex: the creator wakes the sides waiting on it when it stores kBlockReady
//   12      4          users: how many handles have the block open, changed under the lock; the
//                      last to close removes the name, so the next opener makes the block anew at
//                      its own size (a side that died with the block open leaves it behind, and
//                      the next side adopts its size as before)
//   64      64         the lock: a process-shared robust mutex (a peer that died holding it is
//                      detected and the lock recovered)
//   1024    data size  pixels: width x height pixels of 4 bytes in the order blue, green, red, alpha,
//                      rows from the bottom of the picture upwards, no row padding
// Every other byte of the first 1024 is zero as created.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ktv::camera_block {

// The text form of the camera source's class identifier: the block's name (as a POSIX shared-memory
// object "/{...}"). The lock's name for messages is this name followed by ".mutex".
inline constexpr const char* kName = "{82307015-D903-4C42-8DD9-82E4C4C66A77}";
inline constexpr const char* kMutexSuffix = ".mutex";

inline constexpr size_t kHeaderSize = 1024;
inline constexpr size_t kDataSizeOffset = 0;
inline constexpr size_t kStateOffset = 8;
inline constexpr size_t kUsersOffset = 12;
inline constexpr size_t kMutexOffset = 64;
inline constexpr size_t kMutexSpace = 64;
inline constexpr uint32_t kBlockReady = 0x4256544B;  // "KTVB"

// Milliseconds a side waits for the lock.
inline constexpr int kLockTimeoutMs = 5000;

// The registry values both sides read (vendor orvanto, application KTVBase).
inline constexpr const char* kWidthKey = "/media/virtual/width";
inline constexpr const char* kHeightKey = "/media/virtual/height";
inline constexpr const char* kRateKey = "/media/virtual/fps";
inline constexpr int kDefaultWidth = 320;
inline constexpr int kDefaultHeight = 240;
inline constexpr int kDefaultRate = 30;
// Larger values are taken for a damaged entry, not a camera size.
inline constexpr int kMaxSide = 8192;
inline constexpr int kMaxRate = 240;

// The camera size and rate as both sides take them from the registry.
struct t_camera_format {
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  int rate = kDefaultRate;
  // Why a value was not taken (empty when all were): a missing, zero, negative or absurd width or
  // height gives the default size, such a rate the default rate.
  std::string notice;
  int64_t data_size() const { return int64_t{width} * height * 4; }
};

}  // namespace ktv::camera_block

namespace ktv::platform {
class user_registry;
}

namespace ktv::camera_block {

// The one size rule of both sides. Values that are not whole numbers count as missing.
t_camera_format camera_format_from(const ktv::platform::user_registry& registry);

}  // namespace ktv::camera_block
