#include "platform/shared_memory_block.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace ktv::platform {
namespace {

std::string object_name(const std::string& name) { return "/" + name; }

bool valid_name(const std::string& name) {
  return !name.empty() && name.size() < 250 && name.find('/') == std::string::npos;
}

}  // namespace

bool shared_memory_block::open(const std::string& name, size_t size, size_t min_existing_size, int wait_ms) {
  close();
  error_.clear();
  if (!valid_name(name) || size == 0) {
    error_ = "invalid name or size";
    return false;
  }
  const std::string object = object_name(name);
  int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  existed_ = fd < 0 && errno == EEXIST;
  if (fd >= 0) {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      error_ = std::string("cannot size the block: ") + std::strerror(errno);
      ::close(fd);
      ::shm_unlink(object.c_str());
      return false;
    }
  } else if (existed_) {
    fd = ::shm_open(object.c_str(), O_RDWR, 0);
  }
  if (fd < 0) {
    error_ = std::string("cannot open the block: ") + std::strerror(errno);
    return false;
  }
  struct stat identity {};
  if (::fstat(fd, &identity) != 0) {
    error_ = std::string("cannot read the block's size: ") + std::strerror(errno);
    ::close(fd);
    if (!existed_) ::shm_unlink(object.c_str());
    return false;
  }
  device_ = identity.st_dev;
  inode_ = identity.st_ino;
  size_t real = size;
  if (existed_) {
    // The creator sizes the object right after making it: wait a moment for that. Only an opener
    // that comes between the creator's two calls waits at all, and it looks every 5 ms: until the
    // object has a size there is no byte of it to map and wait on (as the frame block's state word
    // is waited on), and the system tells no one when a shared-memory object gets its size.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    struct stat st {};
    for (;;) {
      if (::fstat(fd, &st) != 0) {
        error_ = std::string("cannot read the block's size: ") + std::strerror(errno);
        ::close(fd);
        return false;
      }
      if (st.st_size > 0 && static_cast<size_t>(st.st_size) >= min_existing_size) break;
      if (std::chrono::steady_clock::now() >= end) {
        error_ = "the existing block is too small (" + std::to_string(st.st_size) + " bytes)";
        ::close(fd);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    real = static_cast<size_t>(st.st_size);
  }
  void* view = ::mmap(nullptr, real, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) {
    error_ = std::string("cannot map the block: ") + std::strerror(errno);
    if (!existed_) ::shm_unlink(object.c_str());
    return false;
  }
  base_ = static_cast<uint8_t*>(view);
  size_ = real;
  return true;
}

void shared_memory_block::close() {
  if (base_) ::munmap(base_, size_);
  base_ = nullptr;
  size_ = 0;
}

bool shared_memory_block::remove(const std::string& name) {
  return valid_name(name) && ::shm_unlink(object_name(name).c_str()) == 0;
}

bool shared_memory_block::name_is_mine(const std::string& name) const {
  if (!base_ || !valid_name(name)) return false;
  const int fd = ::shm_open(object_name(name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  struct stat st {};
  const bool same = ::fstat(fd, &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
  ::close(fd);
  return same;
}

static_assert(sizeof(pthread_mutex_t) <= named_mutex::kSpace);

bool named_mutex::initialise(void* place) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                  pthread_mutex_init(static_cast<pthread_mutex_t*>(place), &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

named_mutex::t_lock named_mutex::lock(void* place, int timeout_ms) {
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  const int64_t ns = until.tv_nsec + int64_t{timeout_ms % 1000} * 1000000;
  until.tv_sec += timeout_ms / 1000 + ns / 1000000000;
  until.tv_nsec = static_cast<long>(ns % 1000000000);
  auto* mutex = static_cast<pthread_mutex_t*>(place);
  const int result = pthread_mutex_timedlock(mutex, &until);
  if (result == 0) return t_lock::locked;
  if (result == ETIMEDOUT) return t_lock::timed_out;
  if (result == EOWNERDEAD) {
    // The holder died in the middle of a copy: the pixels may be half a frame, the lock is sound.
    if (pthread_mutex_consistent(mutex) == 0) return t_lock::recovered;
    pthread_mutex_unlock(mutex);
  }
  return t_lock::failed;
}

void named_mutex::unlock(void* place) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(place)); }

}  // namespace ktv::platform
