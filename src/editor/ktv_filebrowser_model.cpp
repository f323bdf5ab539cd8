/*
 * Plain functions that turn paths, folder contents, clicks and typed names into the browser's
 * data: they keep no state between calls and change nothing on disk. Listing and the drives view
 * read the system, while pasting and renaming ask about existing names through the caller's
 * "exists" function. A batch rename passes through three steps: the typed text is parsed into a
 * template, the template is applied to each selected path to give from/to pairs, and the pairs are
 * checked for clashes before the caller acts on them.
 */
#include "editor/ktv_filebrowser_model.h"

#include <wx/intl.h>
#include <wx/string.h>
#include <wx/utils.h>

#include <dirent.h>
#include <mntent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cwctype>

// The result has no trailing slash except for the root: "/a/b" gives "/a", "/a" gives "/", and a
// name without a slash gives an empty string.
std::string filebrowser_folder_part(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The folder keeps its trailing slash, so folder + name can be joined directly. Only the last dot
// splits: "a.tar.gz" gives "a.tar" and "gz".
t_path_name filebrowser_split_name(const std::string& path) {
  t_path_name n;
  const auto slash = path.find_last_of('/');
  n.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = last.find_last_of('.');
  // A leading dot belongs to the name, so ".profile" has no extension. "a." does have one, though
  // empty, and the flag lets callers put that dot back.
  n.has_extension = dot != std::string::npos && dot != 0;
  n.name = n.has_extension ? last.substr(0, dot) : last;
  n.extension = n.has_extension ? last.substr(dot + 1) : std::string();
  return n;
}

std::string filebrowser_full_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares character by character without regard to case; when one string is the start of the
// other, the shorter comes first. Strings that differ only in case count as equal, so neither
// sorts before the other.
bool filebrowser_sorts_before(const std::string& a, const std::string& b) {
  const std::wstring wa = wxString::FromUTF8(a).ToStdWstring(), wb = wxString::FromUTF8(b).ToStdWstring();
  const size_t n = std::min(wa.size(), wb.size());
  for (size_t i = 0; i < n; ++i) {
    const wint_t ca = std::towlower(wa[i]), cb = std::towlower(wb[i]);
    if (ca != cb) return ca < cb;
  }
  return wa.size() < wb.size();
}

bool filebrowser_list_folder(const std::string& folder, std::vector<std::string>& entries) {
  // Emptied before the folder is opened, so a failed call leaves no rows of an earlier listing
  // behind.
  entries.clear();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  const std::string base = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
  while (dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // stat follows links: a link to a folder is listed as a folder, and a link whose target is
    // gone is left out.
    if (::stat((base + name).c_str(), &st) != 0) continue;
    const bool is_folder = S_ISDIR(st.st_mode);
    // Dot files are hidden but dot folders stay; sockets, devices and pipes are dropped.
    if (!is_folder && (!S_ISREG(st.st_mode) || name[0] == '.')) continue;
    entries.push_back(base + name);
  }
  closedir(dir);
  std::stable_sort(entries.begin(), entries.end(), filebrowser_sorts_before);
  return true;
}

std::vector<std::string> filebrowser_drive_entries() {
  std::vector<std::string> drives{"/"};
  const std::string home = wxGetHomeDir().utf8_string();
  if (!home.empty() && home != "/") drives.push_back(home);
  if (FILE* table = setmntent("/proc/self/mounts", "r")) {
    mntent entry{};
    char buffer[4096];
    while (getmntent_r(table, &entry, buffer, sizeof buffer)) {
      const std::string dir = entry.mnt_dir;
      const bool media = dir.rfind("/media/", 0) == 0 || dir.rfind("/mnt/", 0) == 0 || dir.rfind("/run/media/", 0) == 0;
      // A folder mounted more than once, or a home that is itself a mount point, appears a single
      // time.
      if (media && std::find(drives.begin(), drives.end(), dir) == drives.end()) drives.push_back(dir);
    }
    endmntent(table);
  }
  return drives;
}

// Ctrl wins over Shift. Every click moves the anchor, a Shift click too: with rows a to d and the
// anchor on b, Shift on d selects b to d, and Shift on a then selects a to d, counted from d.
void filebrowser_select(std::set<std::string>& selection, std::string& anchor, const std::vector<std::string>& entries,
                        const std::string& path, bool ctrl, bool shift) {
  if (ctrl) {
    // erase returns 0 when the path was not selected, which makes this a toggle.
    if (!selection.erase(path)) selection.insert(path);
  } else if (!shift) {
    selection = {path};
  } else if (!anchor.empty()) {
    const auto a = std::find(entries.begin(), entries.end(), anchor);
    const auto b = std::find(entries.begin(), entries.end(), path);
    // Outside the listing (the parent row) the range has no end: the selection stays.
    if (a != entries.end() && b != entries.end()) {
      selection.clear();
      for (auto it = std::min(a, b); it <= std::max(a, b); ++it) selection.insert(*it);
    }
  }
  anchor = path;
}

// Tries the plain name first, then numbered copies: "a.txt" becomes "a(Copy).txt", then
// "a(Copy)1.txt". The name is free only as of the last "exists" call; nothing reserves it.
std::string filebrowser_paste_destination(const std::string& target_folder, const std::string& source,
                                          const std::function<bool(const std::string&)>& exists) {
  const t_path_name n = filebrowser_split_name(source);
  const std::string base = target_folder.empty() || target_folder.back() == '/' ? target_folder : target_folder + "/";
  const std::string ext = n.has_extension ? "." + n.extension : std::string();
  std::string candidate = base + n.name + ext;
  const std::string copy = wxGetTranslation("(Copy)").utf8_string();
  for (int attempt = 0; exists(candidate); ++attempt) {
    candidate = base + n.name + copy + (attempt == 0 ? std::string() : std::to_string(attempt)) + ext;
  }
  return candidate;
}

// A '#' run takes precedence over digits, and only the last run counts: "img2_010.jpg" gives the
// prefix "img2_", width 3 and start 10. The typed extension is cut off because each file keeps its
// own.
t_rename_template filebrowser_parse_rename(const std::string& typed, size_t selected_count) {
  std::string t = typed;
  const auto dot = t.find_last_of('.');
  if (dot != std::string::npos && dot != 0) t = t.substr(0, dot);
  t_rename_template r;
  const auto hash = t.find_last_of('#');
  const auto digit = t.find_last_of("0123456789");
  if (hash != std::string::npos) {
    size_t begin = hash;
    while (begin > 0 && t[begin - 1] == '#') --begin;
    r.prefix = t.substr(0, begin);
    r.suffix = t.substr(hash + 1);
    r.number = t_rename_template::t_number::plain;
  } else if (digit != std::string::npos) {
    size_t begin = digit;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(t[begin - 1]))) --begin;
    r.prefix = t.substr(0, begin);
    r.suffix = t.substr(digit + 1);
    r.number = t_rename_template::t_number::padded;
    r.width = static_cast<int>(digit + 1 - begin);
    // A run too long for a number starts at its largest value rather than wrapping.
    const std::string run = t.substr(begin, digit + 1 - begin);
    // Up to 15 digits fit a long long, so std::stoll has no reason to throw out_of_range.
    r.start = run.size() > 15 ? 999999999999999LL : std::stoll(run);
  } else {
    r.prefix = t;
    // Several files need a number to get different names; a single file takes the text as typed.
    if (selected_count > 1) r.number = t_rename_template::t_number::plain;
  }
  return r;
}

std::string filebrowser_rename_name(const t_rename_template& t, long long number) {
  std::string digits;
  if (t.number == t_rename_template::t_number::plain) digits = std::to_string(number);
  if (t.number == t_rename_template::t_number::padded) {
    digits = std::to_string(number);
    // The width is a minimum: with width 2, 9 becomes "09" and 100 stays "100".
    if (static_cast<int>(digits.size()) < t.width) digits.insert(0, t.width - digits.size(), '0');
  }
  return t.prefix + digits + t.suffix;
}

// Numbers are handed out in the set's byte order, not in the order of the listing: "B" comes
// before "a" here, but after it on screen.
std::vector<std::pair<std::string, std::string>> filebrowser_rename_moves(const std::set<std::string>& selection,
                                                                          const std::string& folder,
                                                                          const t_rename_template& t) {
  std::vector<std::pair<std::string, std::string>> moves;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  long long number = t.start;
  for (const std::string& path : selection) {
    const t_path_name n = filebrowser_split_name(path);
    moves.emplace_back(path, base + filebrowser_rename_name(t, number++) + (n.has_extension ? "." + n.extension : ""));
  }
  return moves;
}

// An empty result means the batch may go ahead; otherwise the first problem found is returned as
// the message.
std::string filebrowser_rename_clash(const std::vector<std::pair<std::string, std::string>>& moves,
                                     const std::function<bool(const std::string&)>& exists) {
  std::set<std::string> targets;
  for (const auto& [from, to] : moves) {
    if (to.empty() || filebrowser_full_name(to).empty()) return "FB001: Nothing renamed: the new name is empty";
    if (!targets.insert(to).second) {
      return "FB001: Nothing renamed: two files would get the name " + filebrowser_full_name(to);
    }
    // A file that keeps its own name is no clash. A target that another selected file still holds
    // is one if "exists" reports it, so moving "a1" and "a2" up by one is refused.
    if (from != to && exists(to)) {
      return "FB001: Nothing renamed: " + filebrowser_full_name(to) + " exists already";
    }
  }
  return {};
}
