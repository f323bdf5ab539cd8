/*
 * Builds per-user paths from environment variables, with the password database and fixed paths as
 * fallbacks, and tests or creates folders. The three XDG folders share xdg_folder, which turns to
 * home_folder when its variable is unusable. Composing a path neither checks nor creates it, so
 * make_folders has to run before anything is written there.
 */
#include "platform/user_folders.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ktv::platform {
namespace {

std::string home_folder() {
  // An empty HOME counts as unset; the password entry comes next, and /tmp last.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string xdg_folder(const char* variable, const char* fallback_below_home) {
  const char* value = std::getenv(variable);
  // The XDG rules say a relative path in these variables is invalid and must be ignored.
  std::string base = (value && value[0] == '/') ? std::string(value) : home_folder() + "/" + fallback_below_home;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/ktv";
}

}  // namespace

std::string settings_folder() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }
std::string cache_folder() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }
std::string data_folder() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

std::string desktop_folder() { return home_folder() + "/Desktop"; }

std::string temp_folder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string t = (tmp && tmp[0] == '/') ? tmp : "/tmp";
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

std::string login_name() {
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  if (const char* user = std::getenv("USER"); user) return user;
  return {};
}

bool folder_exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool make_folders(const std::string& path) {
  if (path.empty()) return false;
  if (folder_exists(path)) return true;
  std::string partial;
  partial.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    partial.push_back(path[i]);
    const bool at_end = i + 1 == path.size();
    // For "/a/b" this calls mkdir on "/a/" and then on "/a/b"; the leading slash alone is skipped,
    // since the root exists.
    if ((path[i] == '/' && i > 0) || at_end) {
      // EEXIST is normal for parents, but it also comes when a plain file has the name; the
      // folder_exists check at the end answers false for that.
      if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  return folder_exists(path);
}

std::string executable_folder() {
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  // readlink writes no terminating zero, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), PATH_MAX);
  if (n <= 0) return ".";
  std::string exe(buffer.data(), static_cast<size_t>(n));
  const auto slash = exe.rfind('/');
  // "/opt/ktv/bin" gives "/opt/ktv"; "/bin" gives "/", as cutting at index 0 would leave an empty
  // path.
  return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : exe.substr(0, slash));
}

}  // namespace ktv::platform
