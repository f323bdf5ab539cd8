#include "platform/process_priority.h"

#include <sys/resource.h>

namespace ktv::platform {

bool raise_process_priority() {
  constexpr int above_normal = -5;
  if (getpriority(PRIO_PROCESS, 0) <= above_normal) return true;
  return setpriority(PRIO_PROCESS, 0, above_normal) == 0;
}

}  // namespace ktv::platform
