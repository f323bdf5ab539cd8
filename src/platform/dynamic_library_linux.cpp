/*
 * Loads shared libraries and looks up their functions through one replaceable loader, by default
 * the dlopen family. Each call picks the loader anew, so a handle has to be searched and freed
 * under the loader that produced it.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <atomic>

namespace ktv::platform {

namespace {

thread_local std::string t_error;

class system_loader : public library_loader {
 public:
  int load(const std::string& path, library_handle& handle) override {
    // RTLD_NOW makes an unresolved symbol fail here, not at the first call into the library.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) return 0;
    const char* error = dlerror();
    t_error = error ? error : "";
    return 2;  // "file not found", as the system reports a missing library
  }
  void free(library_handle handle) override {
    if (handle) dlclose(handle);
  }
  void* symbol(library_handle handle, const char* name) override { return handle ? dlsym(handle, name) : nullptr; }
};

system_loader g_system_loader;
std::atomic<library_loader*> g_loader{nullptr};

library_loader& loader() {
  library_loader* own = g_loader.load();
  return own ? *own : g_system_loader;
}

}  // namespace

int load_library(const std::string& path, library_handle& handle) {
  t_error.clear();
  handle = nullptr;
  return loader().load(path, handle);
}

int free_library(library_handle handle) {
  loader().free(handle);
  return 0;
}

int bind_function_table(library_handle library, library_function* table) {
  // Slots bound before a missing name keep their functions, so the result decides whether the
  // table is usable, not a single slot.
  for (library_function* entry = table; entry->name; ++entry) {
    entry->function = loader().symbol(library, entry->name);
    if (!entry->function) return 0;
  }
  return 1;
}

std::string library_error_text() { return t_error; }

void library_loader_set(library_loader* loader) { g_loader.store(loader); }

}  // namespace ktv::platform
