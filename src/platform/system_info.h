#pragma once
// Facts about the machine and the process that the engine asks for.

#include <cstdint>

namespace ktv::platform {

// Physical memory available for new allocations now, in bytes ("MemAvailable" of the kernel, or
// free plus buffer memory on kernels without it); 0 when unknown.
uint64_t available_physical_memory();

// True when the process runs with administrator rights (the root user on Linux).
bool process_is_administrator();

}  // namespace ktv::platform
