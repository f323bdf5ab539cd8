#pragma once
// camsource as an in-process server: its one class (the camera source filter), the class factory,
// the unload test, and the registration of the class and of its filter entry in a classes root.
//
// The classes root is a registry file of records "/Software/Classes/CLSID/{class}..." (one
// "key=value" line each, as the user registry holds them). Machine-wide it is the file
// "ktv/KTVBase.registry" in the first folder of $XDG_CONFIG_DIRS (default /etc/xdg), which only an
// administrator can write; a per-user install redirects it, for the rest of the process, to the
// user's registry file (the one KTV and the camera read).

#include "camsource_types.h"

#include <atomic>
#include <string>

namespace camsource {

inline constexpr const char* kServerName = "Lumeranta_01";
inline constexpr uint32_t kFilterMerit = 0x600000;
inline constexpr const char* kClassesPrefix = "/Software/Classes/CLSID/";

// Virtual like a COM interface: a client calls the code of the module that made the object.
class class_factory {
 public:
  virtual ~class_factory() = default;
  // A new filter for iid (the unknown or base-filter interface); no aggregation.
  virtual HRESULT CreateInstance(void* outer, const t_guid& iid, void** object);
  virtual HRESULT LockServer(bool lock);
  virtual uint32_t AddRef() { return ++references_; }
  virtual uint32_t Release();

 private:
  std::atomic<uint32_t> references_{1};
};

// The class factory of the camera class (iid: the unknown or class-factory interface).
HRESULT get_class_object(const t_guid& clsid, const t_guid& iid, void** object);
// kOk when no filter, factory and server lock is alive, else kFalse.
HRESULT can_unload_now();

// The classes root in force: the machine file unless a per-user install redirected it.
std::string classes_file();
std::string machine_classes_file();
// Redirects the classes root to the user's registry file; false when that file's folder cannot be
// made.
bool redirect_classes_to_user();

// Writes (or, register_it false, removes) the class records with module as in-process server and
// the filter entry among the ordinary filters.
HRESULT register_server(bool register_it, const std::string& module);
// True when the command line's first four characters are "user", in any case.
bool per_user_command_line(const char* command_line);
// The install switch: a command line whose first four characters are "user" (any case) redirects
// the classes root first; installing rolls a failed registration back.
HRESULT install(bool install_it, const char* command_line, const std::string& module);

// The record keys (tests read them).
std::string class_key();
std::string filter_key();

}  // namespace camsource
