/*
 * Takes a non-blocking exclusive flock in the constructor and keeps the descriptor open until the
 * destructor, because the lock lives only as long as the open file.
 */
#include "platform/single_instance.h"

#include "platform/user_folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace ktv::platform {

single_instance_lock::single_instance_lock(const std::string& name) {
  std::string safe;
  // A slash would turn the name into a path through another folder: "a/b" gives "a_b.lock".
  for (char c : name) safe.push_back(c == '/' ? '_' : c);
  const std::string folder = data_folder();
  if (!make_folders(folder)) return;
  path_ = folder + "/" + safe + ".lock";
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    state_ = state::acquired;
  } else {
    state_ = (errno == EWOULDBLOCK) ? state::held_elsewhere : state::unavailable;
    ::close(fd_);
    fd_ = -1;
  }
}

single_instance_lock::~single_instance_lock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

}  // namespace ktv::platform
