// The exported entry points of the camsource module. Only these five leave the module (see
// camsource_exports.map); registration records the module's own path as the in-process server.

#include "camsource_entry.h"
#include "camsource_server.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <string>

namespace {

// The file the system loaded this module from; empty when it cannot say.
const std::string& module_path() {
  static const std::string path = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&DllInstall), &info) == 0 || !info.dli_fname) return std::string();
    char resolved[4096];
    return std::string(realpath(info.dli_fname, resolved) ? resolved : info.dli_fname);
  }();
  return path;
}

}  // namespace

extern "C" {

camsource::HRESULT DllGetClassObject(const camsource::t_guid* clsid, const camsource::t_guid* iid, void** object) {
  if (!clsid || !iid) return camsource::kPointer;
  return camsource::get_class_object(*clsid, *iid, object);
}

camsource::HRESULT DllCanUnloadNow() { return camsource::can_unload_now(); }

camsource::HRESULT DllRegisterServer() { return camsource::register_server(true, module_path()); }

camsource::HRESULT DllUnregisterServer() { return camsource::register_server(false, module_path()); }

camsource::HRESULT DllInstall(int install, const char* command_line) {
  return camsource::install(install != 0, command_line, module_path());
}
}
