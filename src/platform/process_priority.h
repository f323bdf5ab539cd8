#pragma once
// Scheduling priority of the program's process.

namespace ktv::platform {

// Raises the process to "above normal" priority (nice -5 on Linux). Needs the right to raise the
// priority (root or CAP_SYS_NICE); false when the system refuses.
bool raise_process_priority();

}  // namespace ktv::platform
