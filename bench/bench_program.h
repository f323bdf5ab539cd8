#pragma once
// What the benchmarks that run the real program share: whether such a run can be measured here (an
// X display, and a network of loopback only, made here where it may), its end, and small file
// helpers.

#include "support/ktv_network_namespace.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// True when the run can go on; otherwise says why (nothing is measured then).
inline bool bench_program_run_possible() {
  if (!std::getenv("DISPLAY")) {
    std::printf("no X display (make bench starts Xvfb); nothing measured\n");
    return false;
  }
  if (!ktv::test::confine_to_loopback()) {
    std::printf("no network of loopback only can be made here: run inside /work/shared/tools/loopback-only\n");
    return false;
  }
  return true;
}

inline void bench_write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string bench_read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Asks the program to end and waits up to 20 s for it, then kills it; no program (a pid of 0 or
// below, a start that failed) is left alone.
inline void bench_end_program(pid_t program) {
  if (program <= 0) return;
  ::kill(program, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(program, nullptr, WNOHANG) == program) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
}
