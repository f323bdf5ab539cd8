#pragma once
// The most memory this test process has held, from the kernel's own count (resident set, which
// under the sanitizers includes their shadow memory): reset before a step, read after it.

#include <cstdint>
#include <fstream>
#include <string>

namespace ktv::test {

// Starts a new peak at the memory held now.
inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak since the last reset (or the start), in bytes; 0 when unknown.
inline uint64_t peak_memory_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// The bound every hostile document must load (or be refused) within.
inline constexpr uint64_t kHostileInputMemoryBound = uint64_t(2) << 30;

}  // namespace ktv::test
