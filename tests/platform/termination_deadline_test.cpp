// The start-up deadline of a termination request, in child processes: a request the start-up does
// not answer within the grace time ends the process with the start-up's code, after the saves under
// way and only while the deadline is armed.
#include "platform/termination_signals.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace platform = ktv::platform;

struct t_child_end {
  int code = -1;
  std::string stderr_text;
};

// Runs body in a child whose standard error goes to a file; its exit code and what it wrote.
t_child_end run_child(const std::string& name, const std::function<void()>& body) {
  const std::string err = ::testing::TempDir() + "/" + name + ".err";
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    platform::install_termination_watch();
    platform::set_start_up_exit_code(7);
    platform::set_start_up_step("slow step");
    body();
    _exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text.str()};
}

TEST(termination_deadline, a_request_the_start_up_does_not_answer_ends_the_process_after_the_saves) {
  const std::string saved = ::testing::TempDir() + "/deadline-saved";
  std::remove(saved.c_str());
  const struct {
    const char* name;
    std::function<void()> body;
    int code;
  } rows[] = {
      // A step that goes on long after the request.
      {"forced",
       [] {
         platform::arm_start_up_deadline(150ms);
         std::raise(SIGTERM);
         std::this_thread::sleep_for(20s);
       },
       7},
      // The request came before the deadline was armed.
      {"early request",
       [] {
         std::raise(SIGTERM);
         platform::arm_start_up_deadline(150ms);
         std::this_thread::sleep_for(20s);
       },
       7},
      // A save under way when the grace time ends is finished first.
      {"save first",
       [&] {
         platform::arm_start_up_deadline(100ms);
         platform::begin_file_save();
         std::raise(SIGTERM);
         std::this_thread::sleep_for(600ms);
         std::ofstream(saved) << "whole";
         platform::end_file_save();
         std::this_thread::sleep_for(20s);
       },
       7},
      // Once the start-up is over the request is the program's to answer.
      {"disarmed",
       [] {
         platform::arm_start_up_deadline(100ms);
         platform::disarm_start_up_deadline();
         std::raise(SIGTERM);
         std::this_thread::sleep_for(600ms);
         _exit(platform::termination_requested() ? 0 : 9);
       },
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const t_child_end end = run_child(row.name, row.body);
    EXPECT_EQ(end.code, row.code) << end.stderr_text;
    if (row.code == 7)
      EXPECT_NE(end.stderr_text.find("the step \"slow step\" did not finish in time"), std::string::npos);
  }
  std::ifstream in(saved);
  std::string word;
  in >> word;
  EXPECT_EQ(word, "whole");
}

}  // namespace
