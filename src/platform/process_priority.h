#pragma once
// Scheduling priority of the program's process and of its background threads.

namespace ktv::platform {

// Raises the process to "above normal" priority (nice -5 on Linux). Needs the right to raise the
// priority (root or CAP_SYS_NICE); false when the system refuses.
bool raise_process_priority();

// Lowers the calling thread below normal, given a priority on the 0..100 scale of the GUI toolkit's
// threads (50 normal, lower is less). Linux has per-thread nice values; lowering needs no rights.
// Values of 50 and above change nothing. False when the system refuses.
bool lower_current_thread_priority(int priority);

}  // namespace ktv::platform
