/*
 * Checks that one process at a time holds the lock of a given name, and that a name cannot steer
 * the lock file out of the data folder. Rival holders are forked children, which report the state
 * they got through their exit code.
 */
#include "platform/single_instance.h"

#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using ktv::platform::single_instance_lock;

// The lock is per process, so a second holder must be another process.
single_instance_lock::state state_in_child(const std::string& name) {
  const pid_t pid = fork();
  if (pid == 0) {
    single_instance_lock lock(name);
    // Ends the child at once, without running the parent's copied test code or destructors.
    _exit(static_cast<int>(lock.get_state()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return static_cast<single_instance_lock::state>(WEXITSTATUS(status));
}

TEST(single_instance_lock, one_holder_per_name_until_it_goes) {
  {
    // The inner scope destroys this lock, after which a child can acquire the name.
    single_instance_lock first("ktv-test-user");
    ASSERT_EQ(first.get_state(), single_instance_lock::state::acquired);
    EXPECT_EQ(state_in_child("ktv-test-user"), single_instance_lock::state::held_elsewhere);
    EXPECT_EQ(state_in_child("ktv-other-user"), single_instance_lock::state::acquired);
  }
  EXPECT_EQ(state_in_child("ktv-test-user"), single_instance_lock::state::acquired);
}

TEST(single_instance_lock, names_cannot_leave_the_data_folder) {
  single_instance_lock lock("ktv-../../evil");
  EXPECT_EQ(lock.lock_path().rfind(ktv::platform::data_folder() + "/", 0), 0u);
  // No further slash after the folder's own, so the file sits directly in it.
  EXPECT_EQ(lock.lock_path().find('/', ktv::platform::data_folder().size() + 1), std::string::npos);
}

}  // namespace
