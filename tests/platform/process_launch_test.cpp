// Programs started without waiting: each child is reaped once it ends, so none is left a zombie; a
// watched one tells its exit status, or that it still runs once the patience is over.
#include "platform/process_launch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

namespace {

using namespace std::chrono_literals;
namespace platform = ktv::platform;

// The state letter and parent of a process from /proc/<pid>/stat; nothing once the process is gone.
struct t_stat {
  char state = 0;
  pid_t parent = 0;
};
std::optional<t_stat> process_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(name_end + 1));
  t_stat s;
  rest >> s.state >> s.parent;
  return s;
}

// The child of this process whose command line holds marker, or 0.
pid_t child_with(const std::string& marker) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const auto stat = process_stat(pid);
    if (!stat || stat->parent != getpid()) continue;
    std::ifstream in(entry.path() / "cmdline");
    const std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (command.find(marker) != std::string::npos) return pid;
  }
  return 0;
}

TEST(process_launch, a_child_started_without_waiting_is_reaped_once_it_ends) {
  const struct {
    const char* name;
    bool in_folder;
  } rows[] = {{"start_detached", false}, {"start_detached_in", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The child runs until the test lets it end: found while it runs, it cannot be reaped unseen.
    const std::string go = ktv::test::sandbox_root() + "/" + row.name + ".go";
    const std::vector<std::string> argv = {"sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.05; done", go};
    if (row.in_folder) {
      ASSERT_EQ(platform::start_detached_in(argv, ktv::test::sandbox_root()), platform::t_start_result::started);
    } else {
      ASSERT_TRUE(platform::start_detached(argv));
    }
    pid_t child = 0;
    ASSERT_TRUE(ktv::test::wait_until([&] { return (child = child_with(go)) != 0; }, 30s))
        << "the child is not running";
    std::ofstream(go) << "go";
    // A zombie keeps its /proc entry (state "Z") until its parent waits for it.
    EXPECT_TRUE(ktv::test::wait_until([&] { return !process_stat(child); }, 30s))
        << "the child is left in state " << process_stat(child).value_or(t_stat{}).state;
  }
}

// What a watched child told, in order.
struct t_told {
  std::mutex lock;
  std::vector<platform::t_watched_end> ends;
  // The function the child tells (on the reaper's thread).
  static std::function<void(const platform::t_watched_end&)> recorder(const std::shared_ptr<t_told>& told) {
    return [told](const platform::t_watched_end& end) {
      const std::lock_guard guard(told->lock);
      told->ends.push_back(end);
    };
  }
  size_t count() {
    const std::lock_guard guard(lock);
    return ends.size();
  }
  platform::t_watched_end first() {
    const std::lock_guard guard(lock);
    return ends.front();
  }
};

TEST(process_launch, a_watched_child_tells_how_it_ended_once) {
  const struct {
    const char* name;
    const char* script;
    bool exited;
    int status;
  } rows[] = {
      {"status 0", "exit 0", true, 0},
      {"status 3", "exit 3", true, 3},
      {"a signal", "kill -9 $$", false, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto told = std::make_shared<t_told>();
    // A patience far beyond the test's wait: only the end can be told.
    ASSERT_TRUE(platform::start_watched({"sh", "-c", row.script}, std::chrono::hours(1), t_told::recorder(told)));
    ASSERT_TRUE(ktv::test::wait_until([&] { return told->count() > 0; }, 30s)) << "the end was not told";
    const platform::t_watched_end end = told->first();
    EXPECT_FALSE(end.still_running);
    EXPECT_EQ(end.exited, row.exited);
    EXPECT_EQ(end.exit_status, row.status);
  }
  bool called = false;
  EXPECT_FALSE(
      platform::start_watched({"ktv-no-such-program"}, 0s, [&](const platform::t_watched_end&) { called = true; }));
  EXPECT_FALSE(called) << "a program that could not start tells nothing";
}

TEST(process_launch, a_watched_child_still_running_after_the_patience_is_told_so_and_then_left_alone) {
  const std::string go = ktv::test::sandbox_root() + "/watched.go";
  auto told = std::make_shared<t_told>();
  ASSERT_TRUE(platform::start_watched({"sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.05; done; exit 3", go}, 100ms,
                                      t_told::recorder(told)));
  ASSERT_TRUE(ktv::test::wait_until([&] { return told->count() > 0; }, 30s)) << "nothing was told";
  EXPECT_TRUE(told->first().still_running);
  pid_t child = 0;
  ASSERT_TRUE(ktv::test::wait_until([&] { return (child = child_with(go)) != 0; }, 30s)) << "it is not running";
  std::ofstream(go) << "go";
  EXPECT_TRUE(ktv::test::wait_until([&] { return !process_stat(child); }, 30s)) << "it is not reaped";
  EXPECT_EQ(told->count(), 1u) << "its later end is not told";
}

}  // namespace
