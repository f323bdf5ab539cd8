#include "platform/process_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ktv::platform {

bool raise_process_priority() {
  constexpr int above_normal = -5;
  if (getpriority(PRIO_PROCESS, 0) <= above_normal) return true;
  return setpriority(PRIO_PROCESS, 0, above_normal) == 0;
}

bool lower_current_thread_priority(int priority) {
  if (priority >= 50) return true;
  if (priority < 0) priority = 0;
  // 50 -> nice 0, 0 -> nice 10: background work keeps below playback but still gets its turn.
  const int nice = (50 - priority) / 5;
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  return setpriority(PRIO_PROCESS, tid, nice) == 0;
}

}  // namespace ktv::platform
