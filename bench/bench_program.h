#pragma once
// What the benchmarks that run the real program share: whether such a run can be measured here (an
// X display, and a network of loopback only, made here where it may) and small file helpers.

#include "support/ktv_network_namespace.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
