#pragma once
// The tests' DMX peer (tests/fixtures/dmx_peer.py, python3): run to its end, or in the background
// with its output collected in a file; the flood peer (tests/fixtures/flood_peer.py) runs the same
// way in the background.
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace ktv::test {

inline std::string dmx_peer_path() { return std::string(KTV_TEST_FIXTURES) + "/dmx_peer.py"; }
inline std::string flood_peer_path() { return std::string(KTV_TEST_FIXTURES) + "/flood_peer.py"; }

// Runs the peer with the arguments (fixed texts of the tests) and answers what it printed; a peer
// that fails answers "failed".
inline std::string run_dmx_peer(const std::string& arguments) {
  std::string out;
  FILE* pipe = ::popen(("python3 " + dmx_peer_path() + " " + arguments + " 2>&1").c_str(), "r");
  if (!pipe) return "failed";
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return ::pclose(pipe) == 0 ? out : "failed: " + out;
}

struct dmx_peer_process {
  dmx_peer_process(const std::string& file, std::vector<std::string> arguments,
                   const std::string& script = dmx_peer_path())
      : file(file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    arguments.insert(arguments.begin(), {"python3", script});
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~dmx_peer_process() { finish(); }
  // Asks the peer to end (a flood peer then sends its final state) and waits for it.
  void finish() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  dmx_peer_process(const dmx_peer_process&) = delete;
  dmx_peer_process& operator=(const dmx_peer_process&) = delete;
  std::string text() const { return read_file(file); }
  bool shows(const std::string& part) const { return text().find(part) != std::string::npos; }
  // The port a listening peer printed first; 0 while there is none.
  int port() const {
    const std::string t = text();
    return t.rfind("port=", 0) == 0 ? std::atoi(t.c_str() + 5) : 0;
  }
  std::string file;
  pid_t pid = -1;
};

}  // namespace ktv::test
