// Redirection of missing media files into replacement folders chosen by the operator.

#include "core/ktv_configuration.h"
#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_unattended_load.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/thread.h>

#include <map>
#include <mutex>

namespace {

// A depth rather than a flag, so scopes can nest: an inner scope that ends leaves the thread
// unattended until the outermost one ends. Each thread has its own count.
thread_local int t_unattended_depth = 0;

std::mutex& chooser_mutex() {  // guards chooser()
  static std::mutex m;
  return m;
}
t_missing_folder_chooser& chooser() {
  // The default chooser opens the wx folder dialog, which answers an empty string when it is
  // cancelled.
  static t_missing_folder_chooser c = [](const std::string& message, const std::string& start) {
    return wxDirSelector(wxString::FromUTF8(message), wxString::FromUTF8(start)).utf8_string();
  };
  return c;
}

// Stored folder -> replacement folder, for this run (GUI thread only).
std::map<std::string, std::string>& g_missing_folder_replacements() {
  static std::map<std::string, std::string> map;
  return map;
}

// Whether the "/"-separated parts of the path climb above its start; an absolute path is taken
// from its root.
bool climbs_above_start(const std::string& path) {
  // The leading slashes are dropped so that path_stays_inside gets a relative path: "/a/../../b"
  // is judged as "a/../../b". A path of slashes alone is judged as an empty one.
  const size_t first = path.find_first_not_of('/');
  return !path_stays_inside(first == std::string::npos ? std::string() : path.substr(first));
}

// A regular file this process can read, on the local file system (no URL).
bool readable_local_file(const std::string& path) {
  if (path.find("://") != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

ktv_unattended_load_scope::ktv_unattended_load_scope() { ++t_unattended_depth; }
ktv_unattended_load_scope::~ktv_unattended_load_scope() { --t_unattended_depth; }
bool ktv_unattended_load_scope::active() { return t_unattended_depth > 0; }

void ktv_log_unattended_choice(const std::string& question, const std::string& taken) {
  KTV_INFO("ME035: Not asked in a load nobody opened by hand (" + question + "): " + taken);
}

void set_missing_folder_chooser(t_missing_folder_chooser new_chooser) {
  std::lock_guard lock(chooser_mutex());
  chooser() = std::move(new_chooser);
}

bool media_path_is_missing(const std::string& path) {
  if (climbs_above_start(path)) return true;
  const wxFileName name(wxString::FromUTF8(path));
  // A path without an extension is not reported here even if nothing exists under it, so it never
  // leads to a question.
  return name.HasExt() && !name.FileExists();
}

bool replace_missing_media(std::string& path) {
  if (!media_path_is_missing(path)) return false;
  // The replacement map has no lock and the chooser may open a dialog, so both are reached on the
  // main thread only.
  if (!wxThread::IsMain() || ktv_unattended_load_scope::active()) return false;
  ktv_singleton_ref<ktv_configuration> config;
  if (!config->get_bool("/media/general/", "check_and_ask_for_alternative_path", false)) return false;
  const wxFileName name(wxString::FromUTF8(path));
  const std::string folder = name.GetPath(wxPATH_GET_VOLUME).utf8_string();
  const std::string file = name.GetFullName().utf8_string();
  if (file.empty()) return false;
  auto& replacements = g_missing_folder_replacements();
  // A remembered folder that lacks this file does not end the search: the operator is asked again,
  // and a usable answer overwrites the old one.
  if (auto it = replacements.find(folder); it != replacements.end()) {
    const std::string candidate = it->second + "/" + file;
    if (readable_local_file(candidate)) {
      path = wxFileName(wxString::FromUTF8(candidate)).GetFullPath().utf8_string();
      return true;
    }
  }
  t_missing_folder_chooser ask;
  {
    // The chooser is copied under the lock and called after it is released, so an open dialog does
    // not block set_missing_folder_chooser.
    std::lock_guard lock(chooser_mutex());
    ask = chooser();
  }
  // An empty chooser counts as a cancelled question. The loop below turns "/media/new/" into
  // "/media/new" but keeps a lone "/".
  std::string chosen = ask ? ask((wxGetTranslation("Replacement path for") + " ").utf8_string() + file, folder) : "";
  while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
  if (chosen.empty()) return false;
  const std::string candidate = chosen + "/" + file;
  if (!readable_local_file(candidate)) return false;
  // Remembered only once the file was found there, so a wrong choice does not affect later files
  // of the folder.
  replacements[folder] = chosen;
  path = wxFileName(wxString::FromUTF8(candidate)).GetFullPath().utf8_string();
  return true;
}
