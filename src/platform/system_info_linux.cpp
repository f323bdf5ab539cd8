/*
 * Asks the kernel afresh on each call and keeps nothing between calls.
 */
#include "platform/system_info.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace ktv::platform {

uint64_t available_physical_memory() {
  if (std::FILE* f = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    unsigned long long kib = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
      // Other lines fail on the literal name; "MemAvailable: 2048 kB" gives 2048 * 1024 = 2097152
      // bytes.
      if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
        found = true;
        break;
      }
    }
    std::fclose(f);
    if (found) return static_cast<uint64_t>(kib) * 1024u;
  }
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // The counts are in units of mem_unit bytes, hence the multiplication.
  return (static_cast<uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
}

bool process_is_administrator() { return geteuid() == 0; }

}  // namespace ktv::platform
