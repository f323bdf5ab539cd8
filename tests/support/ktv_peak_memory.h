#pragma once
// The most memory this test process has held, from the kernel's own count (resident set, which
// under the sanitizers includes their shadow memory): reset before a step, read after it.

#include <cstdint>
#include <fstream>
#include <string>

namespace ktv::test {

// Starts a new peak at the memory held now.
inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A field of /proc/self/status in bytes; 0 when unknown.
inline uint64_t memory_status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// The peak since the last reset (or the start), in bytes; 0 when unknown.
inline uint64_t peak_memory_bytes() { return memory_status_bytes("VmHWM"); }
// What the process holds now (earlier tests' memory, and the sanitizers' quarantine, included).
inline uint64_t memory_held_bytes() { return memory_status_bytes("VmRSS"); }

// The bound every hostile document must load (or be refused) within.
inline constexpr uint64_t kHostileInputMemoryBound = uint64_t(2) << 30;

}  // namespace ktv::test
