/*
 * Lists one folder, or the drives for an empty path, as row widgets, and carries out selection,
 * clipboard, rename and delete on the paths behind them. set_path rebuilds entries_ and rows_
 * together, so that row indexes and the selection refer to the same listing. A worker thread takes
 * paths from requests_, probes them and fills info_cache_, while get_fileinfo only looks up or
 * queues; both sides share these under lock_. The thread starts at the end of construction and is
 * joined before the rows are disposed of. Last folder, detail value and shortcuts are read from
 * the configuration and written back on destruction.
 */
#include "editor/ktv_filebrowser.h"

#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_messagebox.h"
#include "editor/ktv_filebrowser_model.h"
#include "editor/ktv_filebrowseritem.h"
#include "platform/process_priority.h"
#include "platform/user_folders.h"
#include "widgets/ktv_widgetregistry.h"

#include <wx/intl.h>
#include <wx/utils.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

static constexpr ktv_logger logger{"file browser"};

ktv_filebrowser* g_filebrowser = nullptr;

namespace {

constexpr size_t kMaxShortcuts = 100;
constexpr const char* kSection = "/filebrowser/";
// Not a path but a command word: get_fileinfo empties the request queue when it is given this.
constexpr const char* kClearRequests = "clear_fileinfo_request";

// lstat does not follow links, so a link whose target is gone still counts as an existing name and
// is not taken for a free one.
bool exists_any(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}
bool is_folder(const std::string& path) { return ktv::platform::folder_exists(path); }

// A folder that holds a file or a subfolder, hidden ones counted.
bool folder_has_content(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  // A folder that cannot be read is reported as empty. delete_selected then tries rmdir on it,
  // which by itself refuses a folder that has content.
  if (!dir) return false;
  bool content = false;
  while (dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") {
      content = true;
      break;
    }
  }
  closedir(dir);
  return content;
}

void dispose(const ktv_wptr<ktv_filebrowseritem>& item) {
  if (!item) return;
  if (g_widgetregistry) {
    g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(item.raw()));
  } else {
    delete item.raw();
  }
}

// The last argument forbids overwriting, so a copy onto an existing file fails and leaves that
// file alone.
bool copy_file(const std::string& from, const std::string& to) {
  return wxCopyFile(wxString::FromUTF8(from), wxString::FromUTF8(to), false);
}

}  // namespace

std::string filebrowser_window_name() {
  // The GUI id differs from the right column's stand-in panel of the same title.
  return (wxGetTranslation("File Browser") + "##ktv_filebrowser").utf8_string();
}

// Any build but the full one ends after the basic widget setup: no configuration is read, no
// folder listed and no thread started. The destructor makes the same distinction.
ktv_filebrowser::ktv_filebrowser(t_filebrowser_build build) : build_(build) {
  lock_x = true;
  lock_y = true;
  detail_slider_.set_value_range(0, 3);
  if (build_ != t_filebrowser_build::full) return;
  // The GUI id differs from the right column's stand-in panel of the same title, which would
  // otherwise take this window into its dock node behind the other panels.
  set_window_name(wxString::FromUTF8(filebrowser_window_name()), ktv_wptr<ktv_widget>(this));
  std::string last;
  {
    ktv_singleton_ref<ktv_configuration> config;
    last = config->get_string(kSection, "lastpath", "./Footage/");
    set_detail_value(config->get_double(kSection, "detail_slider_value", 0));
  }
  reset_items(true);
  set_path(last);
  load_shortcuts();
  selection_anchor_.clear();
  current_index = 0;
  // Started last, once the members it works on are set up. Until then get_fileinfo queues nothing,
  // because it tests whether the thread is joinable.
  thread_ = std::thread([this] { thread_main(); });
}

ktv_filebrowser::~ktv_filebrowser() {
  if (thread_.joinable()) {
    {
      // stop_ is set under the lock so that the worker cannot test it, find it false and fall
      // asleep after the notification has gone by. The join waits for a probe already under way.
      std::lock_guard lock(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Only a full build has read these values, so only it may write them back; another would replace
  // them with blanks. The shortcuts are saved before reset_items empties their list.
  if (build_ == t_filebrowser_build::full) {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_string(kSection, "lastpath", current_folder_);
    config->set_double(kSection, "detail_slider_value", detail_value());
    save_shortcuts();
  }
  reset_items(false);
}

// ---- thread ----

void ktv_filebrowser::thread_main() {
  install_se_translator();
  set_thread_name("ktv_filebrowser");
  // Probing files never takes time from the frames: the lowest priority of the toolkit's scale.
  ktv::platform::lower_current_thread_priority(0);
  try {
    const std::string folder = fileinfo_cache_folder();
    if (!folder.empty()) {
      wxLogNull quiet;
      fileinfo_clean_cache_folder(folder);
    }
    std::unique_lock lock(lock_);
    // The lock is held at each test and each touch of the shared containers, and given up only
    // while waiting, probing or writing the cache. get_fileinfo therefore never waits for a slow
    // file.
    while (!stop_) {
      if (requests_.empty()) {
        wake_.wait(lock, [this] { return stop_ || !requests_.empty(); });
        continue;
      }
      // requests_ is ordered by path, so the lowest path is probed first, whatever the order of
      // asking.
      const std::string path = *requests_.begin();
      lock.unlock();
      ktv_fileinfo info;
      const bool ok = ktv_fileinfo::generate_fileinfo(info, path);
      lock.lock();
      // The path stays queued during the probe, so that repeated questions for it do not queue it
      // again. If the queue was cleared meanwhile, this erase does nothing. A failed probe stores
      // no result, and the next question queues the path anew.
      requests_.erase(path);
      if (ok) info_cache_[path] = info;
      // Only valid results that did not come from the disk cache are written there.
      if (ok && info.valid && !info.from_cache) {
        lock.unlock();
        ktv_fileinfo::save_to_cache(info);
        lock.lock();
      }
    }
  } catch (...) {
    // The thread ends; the rows keep showing their names.
    logger.caught("the file information thread ended, files are no longer probed");
    return;
  }
  logger.debug("the file information thread ended: the browser closes");
}

// Returns at once: a known result, or an empty one while the path waits for the worker. Callers
// get the real data by asking again later. The worker is woken only when the path is new in the
// queue.
ktv_fileinfo ktv_filebrowser::get_fileinfo(const std::string& path) {
  std::lock_guard lock(lock_);
  const auto it = info_cache_.find(path);
  if (it != info_cache_.end()) return it->second;
  if (path == kClearRequests) {
    requests_.clear();
  } else if (!path.empty() && thread_.joinable()) {
    if (requests_.insert(path).second) wake_.notify_one();
  }
  return {};
}

// ---- listing ----

void ktv_filebrowser::reset_items(bool add_empty_row) {
  for (const auto& row : rows_) dispose(row);
  for (const auto& s : shortcuts_) dispose(s);
  rows_.clear();
  shortcuts_.clear();
  if (add_empty_row) rows_.emplace_back(new ktv_filebrowseritem(t_filebrowseritem_kind::row));
}

// The path is taken by value, so that one read from a row stays usable after the rows are disposed
// of.
void ktv_filebrowser::set_path(std::string path) {
  for (const auto& row : rows_) dispose(row);
  rows_.clear();
  // Back where the folder was left: the list glides there (0, the top, for a folder not seen yet).
  scroll_memory_[current_folder_] = get_scroll_position();
  // A trailing slash is cut so that "/a/b/" and "/a/b" share one remembered position; "/" stays
  // whole.
  const std::string key = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
  const auto remembered = scroll_memory_.find(key);
  scroll_to(remembered != scroll_memory_.end() ? remembered->second : 0.0f);
  list_follows_panel_ = true;
  // Probes still queued for the old folder are dropped, so that they do not hold up those of the
  // new one.
  get_fileinfo(kClearRequests);
  selection_anchor_.clear();
  selection_.clear();
  entries_.clear();
  current_index = 0;
  // In the drives view there is no parent row, so rows_[i] shows entries_[i].
  if (path.empty()) {
    current_folder_.clear();
    drives_view_ = true;
    entries_ = filebrowser_drive_entries();
    for (const std::string& e : entries_) {
      auto* row = new ktv_filebrowseritem(t_filebrowseritem_kind::row);
      row->set_path(e, false);
      rows_.emplace_back(row);
    }
    return;
  }
  if (!is_folder(path)) return;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  current_folder_ = path;
  drives_view_ = false;
  // The parent folder takes row 0 and is not part of entries_. From here on rows_[i] shows
  // entries_[i - 1], an offset on_key_code allows for.
  auto* parent = new ktv_filebrowseritem(t_filebrowseritem_kind::row);
  parent->set_path(filebrowser_folder_part(path), true);
  rows_.emplace_back(parent);
  // The parent row is already in place, so an unreadable folder can still be left upwards.
  if (!filebrowser_list_folder(path, entries_)) {
    KTV_ERROR("The filebrowser cannot open the directory (Wrong permissions?)\n\n" + path);
    return;
  }
  for (const std::string& e : entries_) {
    auto* row = new ktv_filebrowseritem(t_filebrowseritem_kind::row);
    row->set_path(e, false);
    rows_.emplace_back(row);
  }
}

// From "/" the way up leads to the drives view, and from there no further. If the current folder
// has vanished, the listing stays as it is.
void ktv_filebrowser::go_up() {
  if (current_folder_.empty()) return;
  if (current_folder_ == "/" || current_folder_.find('/') == std::string::npos) {
    set_path("");
  } else if (is_folder(current_folder_)) {
    set_path(filebrowser_folder_part(current_folder_));
  }
}

// Splits the slider's range of 0 to 3 into thirds, each upper bound belonging to the lower level:
// 1.0 gives 0, 1.5 and 2.0 give 1, 2.1 gives 2.
int ktv_filebrowser::get_detail_level() const {
  const double v = detail_value();
  return v > 2 ? 2 : v > 1 ? 1 : 0;
}

// ---- selection ----

void ktv_filebrowser::select(const std::string& path, bool ctrl, bool shift) {
  filebrowser_select(selection_, selection_anchor_, entries_, path, ctrl, shift);
}

void ktv_filebrowser::select_all() { selection_ = std::set<std::string>(entries_.begin(), entries_.end()); }

// Acting on a row outside the selection selects that row first; a row already in it keeps the
// whole selection. A null row, as the keyboard passes, changes nothing.
void ktv_filebrowser::ensure_row_selected(const ktv_filebrowseritem* row) {
  if (row && !is_selected(row->get_path())) select(row->get_path());
}

// ---- shortcuts ----

void ktv_filebrowser::add_shortcut(const std::string& path) {
  // A shortcut beyond the hundredth, or one whose path is already listed, is ignored without a
  // message.
  if (shortcuts_.size() >= kMaxShortcuts) return;
  for (const auto& s : shortcuts_) {
    if (s && s->get_path() == path) return;
  }
  auto* item = new ktv_filebrowseritem(t_filebrowseritem_kind::shortcut);
  item->set_path(path, false);
  shortcuts_.emplace_back(item);
}

void ktv_filebrowser::remove_shortcut(const std::string& path) {
  for (auto it = shortcuts_.begin(); it != shortcuts_.end(); ++it) {
    if (*it && (*it)->get_path() == path) {
      dispose(*it);
      shortcuts_.erase(it);
      // The return is needed right after the erase, which makes the iterator invalid.
      return;
    }
  }
}

void ktv_filebrowser::load_shortcuts() {
  std::vector<std::string> paths;
  {
    ktv_singleton_ref<ktv_configuration> config;
    paths = config->get_string_array(kSection, "shortcuts");
  }
  for (const std::string& p : paths) add_shortcut(p);
  // An empty list is filled with the home folder and the empty path, which opens the drives view.
  // Removing every shortcut thus brings these two back at the next start.
  if (shortcuts_.empty()) {
    add_shortcut(wxGetHomeDir().utf8_string());
    add_shortcut("");
  }
}

void ktv_filebrowser::save_shortcuts() {
  std::vector<std::string> paths;
  for (const auto& s : shortcuts_) {
    if (s) paths.push_back(s->get_path());
  }
  ktv_singleton_ref<ktv_configuration> config;
  config->set_string_array(kSection, "shortcuts", paths);
}

// ---- file operations ----

void ktv_filebrowser::copy_to_clipboard(const ktv_filebrowseritem* row) {
  ensure_row_selected(row);
  clipboard_ = selection_;
  clipboard_copy_ = true;
}

void ktv_filebrowser::cut_to_clipboard(const ktv_filebrowseritem* row) {
  ensure_row_selected(row);
  clipboard_ = selection_;
  clipboard_copy_ = false;
}

void ktv_filebrowser::paste(const std::string& target_folder) {
  // A target that is no folder, such as a file's row, means the current folder.
  const std::string target = is_folder(target_folder) ? target_folder : current_folder_;
  if (!is_folder(target)) return;
  for (const std::string& source : clipboard_) {
    if (!exists_any(source)) continue;
    const std::string destination = filebrowser_paste_destination(target, source, exists_any);
    if (clipboard_copy_) {
      copy_file(source, destination);
    } else if (std::rename(source.c_str(), destination.c_str()) != 0) {
      KTV_ERROR("FB002: " + source + " could not be moved to " + destination + " (" + std::strerror(errno) + ")");
    }
  }
  // Moved files are no longer at their old paths, so a cut serves one paste, while a copy can be
  // pasted again.
  if (!clipboard_copy_) clipboard_.clear();
  refresh();
}

void ktv_filebrowser::paste_into_item(const ktv_filebrowseritem* row) {
  if (row) paste(row->get_path());
}

// Does not refresh the listing, unlike paste, so showing the result is up to the caller.
bool ktv_filebrowser::move_into(const std::string& source, const std::string& target_folder) {
  if (!is_folder(target_folder)) return false;
  const std::string destination =
      (target_folder.back() == '/' ? target_folder : target_folder + "/") + filebrowser_full_name(source);
  // A move onto a name that exists would replace that file or folder; it is refused.
  if (exists_any(destination)) {
    KTV_ERROR("FB002: " + source + " was not moved: " + destination + " exists already");
    return false;
  }
  if (std::rename(source.c_str(), destination.c_str()) != 0) {
    KTV_ERROR("FB002: " + source + " could not be moved to " + destination + " (" + std::strerror(errno) + ")");
    return false;
  }
  return true;
}

void ktv_filebrowser::create_directory(const std::string& name) {
  // Accepts a single path component only; a slash, "." or ".." would lead out of the current
  // folder.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return;
  const std::string base =
      current_folder_.empty() || current_folder_.back() == '/' ? current_folder_ : current_folder_ + "/";
  if (::mkdir((base + name).c_str(), 0777) != 0) KTV_ERROR("FB003: The folder " + base + name + " could not be made");
  refresh();
}

// Both flags can be set together, for a mixed selection, and both stay false for an empty one. An
// empty folder counts as deletable, in line with delete_selected.
void ktv_filebrowser::classify_selection(bool& deletable, bool& non_empty_folder) const {
  deletable = non_empty_folder = false;
  for (const std::string& path : selection_) {
    if (is_folder(path) && folder_has_content(path)) {
      non_empty_folder = true;
    } else {
      deletable = true;
    }
  }
}

void ktv_filebrowser::delete_selected() {
  for (const std::string& path : selection_) {
    struct stat st {};
    // Because lstat looks at the link itself, a link to a folder is unlinked and the folder behind
    // it stays. Folders with content are passed over.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!folder_has_content(path)) ::rmdir(path.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }
  refresh();
}

// False means nothing was selected or the question was not answered with yes. True means the
// deletion was carried out, not that each item is gone.
bool ktv_filebrowser::delete_selected_after_prompt() {
  if (selection_.empty()) return false;
  ktv_messagebox question(nullptr, wxGetTranslation("Delete selected files and directories?"),
                          wxGetTranslation("Delete selected files and directories?"), wxYES_NO | wxNO_DEFAULT);
  if (question.ShowModal() != wxID_YES) return false;
  delete_selected();
  return true;
}

bool ktv_filebrowser::rename_selected(const std::string& typed) {
  const t_rename_template t = filebrowser_parse_rename(typed, selection_.size());
  if (selection_.empty() || filebrowser_rename_name(t, t.start).empty() ||
      filebrowser_rename_name(t, t.start).find('/') != std::string::npos) {
    return false;
  }
  // All moves are worked out and checked for clashes before the first rename, so a clash leaves
  // every file as it was. After that, a rename that fails is logged and the others go on.
  const auto moves = filebrowser_rename_moves(selection_, current_folder_, t);
  if (const std::string clash = filebrowser_rename_clash(moves, exists_any); !clash.empty()) {
    KTV_ERROR(clash);
    return false;
  }
  for (const auto& [from, to] : moves) {
    if (from != to && std::rename(from.c_str(), to.c_str()) != 0)
      KTV_ERROR("FB002: " + from + " could not be renamed to " + to + " (" + std::strerror(errno) + ")");
  }
  refresh();
  return true;
}

// The main window's Ctrl+C, Ctrl+V and Ctrl+X over the browser's window.
bool ktv_filebrowser::copy() { return on_key_code('c', true); }
bool ktv_filebrowser::cut() { return on_key_code('x', true); }
bool ktv_filebrowser::paste() { return on_key_code('v', true); }
bool ktv_filebrowser::can_paste() const { return !clipboard_.empty(); }

// Returns true on every path, so unhandled keys, and letters without ctrl, are claimed as well.
bool ktv_filebrowser::on_key_code(int code, bool ctrl) {
  switch (code) {
    case 8:
      go_up();
      return true;
    case 13:
      if (current_index >= 0 && current_index < static_cast<int>(rows_.size()) && rows_[current_index] &&
          rows_[current_index]->is_folder()) {
        set_path(rows_[current_index]->get_path());
      }
      return true;
    case 32: {
      // Turns the row index into an entry index: inside a folder, row 3 is entries_[2]. The parent
      // row gives -1 and cannot be selected.
      const int entry = drives_view_ ? current_index : current_index - 1;
      if (entry >= 0 && entry < static_cast<int>(entries_.size())) select(entries_[entry]);
      return true;
    }
    case 'a':
      if (ctrl) select_all();
      return true;
    case 'c':
      if (ctrl) copy_to_clipboard(nullptr);
      return true;
    case 'v':
      // Nothing is pasted while the clipboard holds the current folder itself, which would put the
      // folder inside itself.
      if (ctrl && !clipboard_.empty() && !clipboard_.count(current_folder_)) paste(current_folder_);
      return true;
    case 'x':
      if (ctrl) cut_to_clipboard(nullptr);
      return true;
    default:
      return true;
  }
}
