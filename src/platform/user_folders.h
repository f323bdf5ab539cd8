#pragma once
// Per-user folders of KTV on this operating system.
//
// Settings, caches and other per-user data live in three separate trees so that clearing the caches
// can never delete settings:
//   settings   $XDG_CONFIG_HOME/ktv   (default ~/.config/ktv)
//   caches     $XDG_CACHE_HOME/ktv    (default ~/.cache/ktv)
//   other data $XDG_DATA_HOME/ktv     (default ~/.local/share/ktv)
// Every path returned here ends without a separator; callers append their own names.

#include <string>

namespace ktv::platform {

std::string settings_folder();
std::string cache_folder();
std::string data_folder();

// The user's desktop folder: the home folder + "/Desktop" (it may not exist yet).
std::string desktop_folder();

// The system's temporary folder ($TMPDIR or /tmp).
std::string temp_folder();

// The login name of the current user; empty when it cannot be determined.
std::string login_name();

// Creates the folder and all missing parents (permissions 0777 before the umask).
// True when the folder exists afterwards.
bool make_folders(const std::string& path);

bool folder_exists(const std::string& path);
bool file_exists(const std::string& path);

// The folder of the running executable, without a trailing separator.
std::string executable_folder();

}  // namespace ktv::platform
