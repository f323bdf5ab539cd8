#include "core/ktv_folders.h"

#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_values.h"
#include "platform/process_launch.h"
#include "platform/user_folders.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <chrono>
#include <climits>
#include <mutex>

namespace {

std::string make_subdir(const std::string& base, const std::string& name) {
  const std::string folder = base + "/" + name;
  ktv::platform::make_folders(folder);
  if (!ktv::platform::folder_exists(folder)) {
    KTV_INFO("S001:Thumbnail directory does not exist ( cannot create? )");
    return {};
  }
  return folder + "/";
}

}  // namespace

std::string user_local_data_subdir(const std::string& name) { return make_subdir(ktv::platform::cache_folder(), name); }

std::string user_persistent_data_subdir(const std::string& name) {
  return make_subdir(ktv::platform::data_folder(), name);
}

std::string fileinfo_cache_folder() { return user_local_data_subdir("fileinfo_cache"); }

std::string user_cache_root() { return ktv::platform::cache_folder(); }

size_t clear_cache_folder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  size_t removed = 0;
  // Directory links are not followed; a folder is removed only when it is empty as it is reached.
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    const fs::file_status status = it->symlink_status(entry_ec);
    if (entry_ec) continue;
    if (fs::is_directory(status)) {
      if (fs::is_empty(it->path(), entry_ec) && !entry_ec) {
        fs::remove(it->path(), entry_ec);
        // The iterator must not descend into a folder that is gone.
        it.disable_recursion_pending();
      }
    } else if (fs::remove(it->path(), entry_ec) && !entry_ec) {
      ++removed;
    }
  }
  return removed;
}

uint64_t file_info_hash(const std::string& file_name) {
  int32_t seconds = -1;
  struct stat st {};
  if (::stat(file_name.c_str(), &st) == 0) {
    const int64_t ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    if (ms >= 0 && ms / 1000 < INT32_MAX) seconds = static_cast<int32_t>(ms / 1000);
  }
  const uint64_t s = static_cast<uint64_t>(static_cast<int64_t>(seconds));
  const uint64_t h = murmur_hash2(file_name.data(), file_name.size(), 0);
  return s ^ h;
}

std::string thumbnail_path_for_file(const std::string& file_name) {
  return fileinfo_cache_folder() + std::to_string(file_info_hash(file_name)) + ".thumbnail";
}

std::string app_relative_path(const std::string& relative) {
  static std::once_flag once;
  static std::string prefix;
  std::call_once(once, [] {
    char buffer[PATH_MAX];
    prefix = ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
  });
  return prefix + relative;
}

bool path_stays_inside(const std::string& path) {
  if (!path.empty() && path.front() == '/') return false;
  int depth = 0;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string_view part(path.data() + start, slash - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = slash + 1;
  }
  return true;
}

namespace {

// xdg-open returns once it has handed the folder to a file manager; without a desktop it runs one
// itself and ends only with it. Failures (no handler, a missing folder) end it at once.
constexpr std::chrono::seconds kOpenerPatience(5);

// Runs the work on the GUI thread: through the application's event queue when there is one, else here.
void on_gui_thread(std::function<void()> work) {
  if (wxAppConsole* app = wxAppConsole::GetInstance()) {
    app->CallAfter(std::move(work));
    return;
  }
  work();
}

// The log window and, on the GUI thread, the status strip.
void tell_operator_of_folder(const std::string& text, bool error) {
  if (error) {
    KTV_ERROR(text);
  } else {
    KTV_INFO(text);
  }
  if (!wxThread::IsMain()) return;
  if (ktv_host* host = ktv_get_host()) host->host_show_notice(text);
}

}  // namespace

bool open_in_explorer(const std::string& path, t_folder_opened done) {
  return ktv::platform::start_watched(
      {"xdg-open", path}, kOpenerPatience, [done = std::move(done)](const ktv::platform::t_watched_end& end) mutable {
        const bool opened = end.still_running || (end.exited && end.exit_status == 0);
        std::string why;
        if (!opened) {
          why = end.exited ? "xdg-open could not show it (it ended with status " + std::to_string(end.exit_status) + ")"
                           : "xdg-open could not show it (it was ended by a signal)";
        }
        // Handed on, never copied here: what the caller's function holds is the GUI thread's.
        on_gui_thread([done = std::move(done), opened, why] { done(opened, why); });
      });
}

bool open_folder_or_report(const std::string& folder, const std::string& what) {
  const std::string named = what.empty() ? std::string() : " of " + what;
  const auto refused = [folder, named](const std::string& why) {
    tell_operator_of_folder("S023: Cannot open the folder" + named + " (" + folder + "): " + why, true);
  };
  const bool started =
      !folder.empty() && open_in_explorer(folder, [folder, named, refused](bool opened, const std::string& why) {
        if (opened) {
          tell_operator_of_folder("Opened the folder" + named + " in the file manager: " + folder, false);
        } else {
          refused(why);
        }
      });
  if (!started) refused("no file manager could be started");
  return started;
}
