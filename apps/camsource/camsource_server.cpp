/*
 * Hands out class factories, which in turn create filters, and keeps the registration records of
 * the class. Factories and server locks are counted here and filters count themselves;
 * can_unload_now needs all three counts at zero. An install first picks the classes root, then
 * register_server writes or removes the records in whatever file classes_file names at that
 * moment. The redirect flag is guarded by its mutex and, once set, stays set.
 */
#include "camsource_server.h"

#include "camsource_stream.h"

#include "platform/user_folders.h"
#include "platform/user_registry.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace camsource {
namespace {

std::atomic<int> g_factories{0};
std::atomic<int> g_locks{0};

std::mutex g_root_mutex;
bool g_redirected = false;

// The version-1 filter record: the merit, then the one pin and its one media type.
std::string filter_data() {
  return "version=1 merit=0x600000 pins=1 pin=Output rendered=0 output=1 zero=0 many=0 filter=" + kNullGuid.text() +
         " connects_to=none types=1 major=" + kMediaTypeVideo.text() + " minor=" + kNullGuid.text();
}

HRESULT write_all(ktv::platform::user_registry& root, const std::pair<std::string, std::string>* records,
                  size_t count) {
  // Stops at the first record that fails and leaves the earlier ones written; install undoes them.
  for (size_t i = 0; i < count; ++i) {
    if (!root.write(records[i].first, records[i].second)) return kAccessDenied;
  }
  return kOk;
}

HRESULT remove_all(ktv::platform::user_registry& root, const std::string* keys, size_t count) {
  HRESULT result = kOk;
  // Unlike write_all it goes on after a failure, so that as many records as possible are removed,
  // and still reports the failure.
  for (size_t i = 0; i < count; ++i) {
    if (!root.remove(keys[i])) result = kAccessDenied;
  }
  return result;
}

}  // namespace

HRESULT class_factory::CreateInstance(void* outer, const t_guid& iid, void** object) {
  if (!object) return kPointer;
  *object = nullptr;
  if (outer) return kNoAggregation;
  // A new filter starts with one reference. QueryInterface raises it to 2 and Release brings it
  // back to 1, the caller's own; if the interface is refused, Release takes it from 1 to 0 and
  // deletes the filter.
  auto* filter = new Cktv_VidCamsource();
  const HRESULT result = filter->QueryInterface(iid, object);
  filter->Release();
  return result;
}

HRESULT class_factory::LockServer(bool lock) {
  if (lock) {
    ++g_locks;
  } else if (g_locks > 0) {
    --g_locks;
  }
  return kOk;
}

uint32_t class_factory::Release() {
  // The count is kept in a local because the object is gone after the delete; g_factories is a
  // global and can still be lowered then.
  const uint32_t left = --references_;
  if (left == 0) {
    delete this;
    --g_factories;
  }
  return left;
}

HRESULT get_class_object(const t_guid& clsid, const t_guid& iid, void** object) {
  if (!object) return kPointer;
  *object = nullptr;
  if (clsid != kCameraClass) return kClassNotAvailable;
  if (iid != kUnknownInterface && iid != kClassFactoryInterface) return kNoInterface;
  ++g_factories;
  *object = new class_factory();
  return kOk;
}

HRESULT can_unload_now() { return Cktv_VidCamsource::alive() == 0 && g_factories == 0 && g_locks == 0 ? kOk : kFalse; }

std::string machine_classes_file() {
  std::string folder = "/etc/xdg";
  // Only an absolute path counts: "/a:/b" gives "/a", while an unset or relative value leaves
  // /etc/xdg.
  if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs && dirs[0] == '/') {
    folder = dirs;
    folder = folder.substr(0, folder.find(':'));
  }
  return folder + "/ktv/KTVBase.registry";
}

std::string classes_file() {
  std::lock_guard lock(g_root_mutex);
  return g_redirected ? ktv::platform::user_registry().file() : machine_classes_file();
}

bool redirect_classes_to_user() {
  // The folder comes first, so a failure leaves the machine file in force.
  if (!ktv::platform::make_folders(ktv::platform::settings_folder())) return false;
  std::lock_guard lock(g_root_mutex);
  g_redirected = true;
  return true;
}

std::string class_key() { return kClassesPrefix + kCameraClass.text(); }

std::string filter_key() { return kClassesPrefix + kFilterCategory.text() + "/Instance/" + kCameraClass.text(); }

HRESULT register_server(bool register_it, const std::string& module) {
  if (module.empty()) return kFileNotFound;
  ktv::platform::user_registry root(classes_file());
  const std::string cls = class_key(), filter = filter_key();
  HRESULT result = kOk;
  if (register_it) {
    const std::pair<std::string, std::string> records[] = {
        {cls, kServerName}, {cls + "/InprocServer32", module}, {cls + "/InprocServer32/ThreadingModel", "Both"}};
    result = write_all(root, records, std::size(records));
    if (failed(result)) return result;
  }
  // The filter entry: removed (a missing one counts as removed), and written anew when registering.
  const std::string filter_keys[] = {filter + "/FriendlyName", filter + "/CLSID", filter + "/FilterData"};
  result = remove_all(root, filter_keys, std::size(filter_keys));
  if (!failed(result) && register_it) {
    const std::pair<std::string, std::string> records[] = {{filter + "/FriendlyName", kServerName},
                                                           {filter + "/CLSID", kCameraClass.text()},
                                                           {filter + "/FilterData", filter_data()}};
    result = write_all(root, records, std::size(records));
  }
  // The class records go last and only once the filter entry is gone, so a failed removal does not
  // leave a filter entry pointing to a class that is no longer registered.
  if (!register_it && !failed(result)) {
    const std::string class_keys[] = {cls, cls + "/InprocServer32", cls + "/InprocServer32/ThreadingModel"};
    result = remove_all(root, class_keys, std::size(class_keys));
  }
  return result;
}

bool per_user_command_line(const char* command_line) {
  if (!command_line) return false;
  std::string head = std::string(command_line).substr(0, 4);
  // tolower is undefined for negative values, hence the cast to unsigned char. "User" and "USERS"
  // both match, "use" does not.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "user";
}

HRESULT install(bool install_it, const char* command_line, const std::string& module) {
  if (per_user_command_line(command_line) && !redirect_classes_to_user()) return kFail;
  if (!install_it) return register_server(false, module);
  const HRESULT result = register_server(true, module);
  // The result of the rollback is dropped, so the caller learns why the registration failed.
  if (failed(result)) register_server(false, module);
  return result;
}

}  // namespace camsource
