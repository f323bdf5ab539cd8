// Programs started without waiting: each child is reaped once it ends, so none is left a zombie.
#include "platform/process_launch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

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

}  // namespace
