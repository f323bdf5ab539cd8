#include "platform/ndi_library.h"

#include <atomic>

namespace ktv::platform {

namespace {
// No NDI runtime is packaged for this system: none is looked for, none is loaded.
std::atomic<ndi_library*> g_library{nullptr};
}  // namespace

ndi_library* ndi_library_get() { return g_library.load(); }
void ndi_library_set(ndi_library* library) { g_library.store(library); }

}  // namespace ktv::platform
