#pragma once
// The entry points the camsource module exports (C linkage).

#include "camsource_types.h"

extern "C" {
camsource::HRESULT DllGetClassObject(const camsource::t_guid* clsid, const camsource::t_guid* iid, void** object);
camsource::HRESULT DllCanUnloadNow();
camsource::HRESULT DllRegisterServer();
camsource::HRESULT DllUnregisterServer();
// install: nonzero installs, zero uninstalls; a command line starting "user" works per user.
camsource::HRESULT DllInstall(int install, const char* command_line);
}
