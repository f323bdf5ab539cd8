#pragma once
// One program instance per user and name: an exclusive lock on a file in the user's data folder.
// The lock belongs to the process and disappears with it, also when it crashes.

#include <string>

namespace ktv::platform {

class single_instance_lock {
 public:
  enum class state { acquired, held_elsewhere, unavailable };

  // name: the instance name, for example "ktv-" + login name.
  explicit single_instance_lock(const std::string& name);
  ~single_instance_lock();
  single_instance_lock(const single_instance_lock&) = delete;
  single_instance_lock& operator=(const single_instance_lock&) = delete;

  // acquired: this process is the instance; held_elsewhere: another process holds the name;
  // unavailable: the lock file could not be made (the caller decides what that means).
  state get_state() const { return state_; }
  const std::string& lock_path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  state state_ = state::unavailable;
};

}  // namespace ktv::platform
