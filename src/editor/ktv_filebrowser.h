#pragma once
// The media file browser: a GUI window ("File Browser") that lists one folder, or the drives view
// (the root, home and mounted media), as rows of ktv_filebrowseritem with their file information
// and thumbnails; shortcuts, a path field, a detail slider, selection, keys, drag and drop and the
// file operations (copy, cut, paste, move, new folder, delete after a prompt, batch rename that
// refuses to replace anything).
//
// The browser is a panel with both axes locked: its dock and the main window's divider size it, so
// the panel's corner handle is neither drawn nor able to change its box. The panel's scroll position
// is the list's: the list follows it while it glides back to where a folder was left, and it follows
// the list otherwise.
//
// Threads: one browser thread probes the requested files (ktv_fileinfo) at low priority and keeps
// the records in info_cache and their cache files on disk. info_cache and requests are guarded by
// lock_ and nothing else is; records leave the lock as copies. Everything else is GUI thread only.

#include "controls/ktv_panel.h"
#include "controls/ktv_slider.h"
#include "editor/ktv_fileinfo.h"
#include "imgui/ktv_imgui_sizer.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class ktv_filebrowseritem;

// What a constructor builds: the interface alone, or the browser with its settings, shortcuts,
// listing and thread.
enum class t_filebrowser_build { interface_only, full };

class ktv_filebrowser : public ktv_panel, public t_ktv_imgui_sizer_member_base {
 public:
  explicit ktv_filebrowser(t_filebrowser_build build = t_filebrowser_build::interface_only);
  ~ktv_filebrowser() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_FILEBROWSER; }
  void draw() override;
  bool can_paste() const override;
  bool paste() override;
  bool copy() override;
  bool cut() override;

  // Listing.
  void set_path(std::string path);
  std::string get_path() const { return current_folder_; }
  void refresh() { set_path(current_folder_); }
  void go_up();
  int get_detail_level() const;
  // The interface zoom slider's value, 0 to 3.
  void set_detail_value(double v) { detail_slider_.set_scaled_value(std::clamp(v, 0.0, 3.0), true); }
  double detail_value() const { return detail_slider_.get_scaled_value(); }
  const std::vector<std::string>& entries() const { return entries_; }
  bool is_drives_view() const { return drives_view_; }
  // The rows in the order drawn: the parent row first in a folder view.
  const std::vector<ktv_wptr<ktv_filebrowseritem>>& rows() const { return rows_; }

  // Selection by the click rules, with the modifier keys given (the GUI passes the held keys).
  void select(const std::string& path, bool ctrl = false, bool shift = false);
  bool is_selected(const std::string& path) const { return selection_.count(path) != 0; }
  std::set<std::string> get_selection() const { return selection_; }
  void select_all();

  // Shortcuts: at most 100, each path once; the empty path is the drives view ("This PC").
  void add_shortcut(const std::string& path);
  void remove_shortcut(const std::string& path);
  size_t shortcut_count() const { return shortcuts_.size(); }
  const std::vector<ktv_wptr<ktv_filebrowseritem>>& shortcuts() const { return shortcuts_; }
  void load_shortcuts();
  void save_shortcuts();

  // File information: a copy of the cached record, else an empty (pending) one while the thread
  // works on it. "clear_fileinfo_request" empties the queue. Any thread.
  ktv_fileinfo get_fileinfo(const std::string& path);

  // File operations. A row may be null (keys act on the selection as it is).
  void copy_to_clipboard(const ktv_filebrowseritem* row);
  void cut_to_clipboard(const ktv_filebrowseritem* row);
  void paste(const std::string& target_folder);
  void paste_into_item(const ktv_filebrowseritem* row);
  bool move_into(const std::string& source, const std::string& target_folder);
  void create_directory(const std::string& name);
  void delete_selected();
  // Renames the selection by the typed text (one file or a numbered batch); refuses the whole batch
  // with a coded error when any new name exists or two are the same. True when renamed.
  bool rename_selected(const std::string& typed);
  const std::set<std::string>& clipboard() const { return clipboard_; }
  bool clipboard_copy() const { return clipboard_copy_; }
  // Whether the selection holds something delete_selected would remove, and a non-empty folder.
  void classify_selection(bool& deletable, bool& non_empty_folder) const;

  // A drop of the selection on the status area: asks first (the answer comes from the dialog
  // provider's message box), then deletes.
  bool delete_selected_after_prompt();

  // The window's own context menu at the pointer: "Paste" (5999) into the current folder and
  // "Create Directory" (6000), which asks for the name.
  void show_context_menu();

  // Keys of the browser (character codes, Ctrl held or not); true when handled.
  bool on_key_code(int code, bool ctrl);

  void reset_items(bool add_empty_row);
  int current_index = 0;

 private:
  void thread_main();
  void draw_body();
  void draw_rows();
  // Inside the list: the list takes the panel's scroll position, or gives it its own.
  void follow_scroll_position();
  void draw_background_popup();
  void ensure_row_selected(const ktv_filebrowseritem* row);

  t_filebrowser_build build_;
  std::mutex lock_;  // guards info_cache_, requests_ and stop_
  std::condition_variable wake_;
  std::map<std::string, ktv_fileinfo> info_cache_;
  std::set<std::string> requests_;
  bool stop_ = false;
  std::thread thread_;

  std::string current_folder_;
  bool drives_view_ = false;
  bool clipboard_copy_ = true;
  std::string selection_anchor_;
  std::set<std::string> selection_;
  std::set<std::string> clipboard_;
  std::vector<std::string> entries_;
  std::vector<ktv_wptr<ktv_filebrowseritem>> shortcuts_;
  std::vector<ktv_wptr<ktv_filebrowseritem>> rows_;
  ktv_slider_ui_zoom detail_slider_;
  // The scroll position each folder was left at, for the whole run.
  std::map<std::string, float> scroll_memory_;
  // The list takes the panel's scroll position (a folder was listed) until the glide has ended on a
  // list that can show it.
  bool list_follows_panel_ = false;
  bool placed_ = false;
  int front_frames_ = 0;
  char path_field_[2048] = {};
  char new_folder_name_[128] = {};
};

// From the main canvas's GL initialisation to its shut-down; null outside.
extern ktv_filebrowser* g_filebrowser;
// The GUI window name of the full file browser.
std::string filebrowser_window_name();
