#pragma once
// The dialogs that the core asks the operator with, without depending on a GUI toolkit: the
// application installs a provider that shows real dialogs; tests install one that answers them.
// Without a provider every dialog counts as cancelled and no screen is known.
//
// GUI thread only.

#include <string>
#include <vector>

// A screen rectangle in desktop coordinates.
struct t_screen_area {
  int x = 0, y = 0, width = 0, height = 0;
};

struct t_file_dialog_request {
  bool open = true;               // open dialog; false: save dialog
  bool overwrite_prompt = false;  // save dialog: confirm before an existing file is replaced
  std::string message;
  std::string folder;    // default folder
  std::string file;      // default file name with extension
  std::string wildcard;  // "*.ktvplaylist"
  std::string window_name = "filedlg";
  int x = 0, y = 0;  // where the dialog opens
};

struct t_file_dialog_answer {
  bool confirmed = false;
  std::vector<std::string> paths;  // full paths, at least one when confirmed
  int x = 0, y = 0;                // where the dialog was when it closed
};

// A modal choice of one entry of a list, centred, with the first entry preselected.
struct t_single_choice_request {
  std::string caption;
  std::string message;
  std::vector<std::string> choices;
  int width = 200, height = 150;
};

class ktv_dialog_provider {
 public:
  virtual ~ktv_dialog_provider() = default;
  virtual t_file_dialog_answer show_file_dialog(const t_file_dialog_request& request) = 0;
  // The index of the chosen entry, or -1 when the operator cancelled.
  virtual int show_single_choice(const t_single_choice_request& request) { return -1; }
  // The screens of the desktop, the primary one first.
  virtual std::vector<t_screen_area> screen_areas() = 0;
};

// The extension a file chosen in a save dialog must end with: that of the filter chosen (index
// from 0) when the filter is one plain pattern "*.ext" ("*.ktv", "HTML (*.html)|*.html"); empty
// for patterns such as "*.*" or "*.jpg;*.avi", which name no one extension. A name typed without
// it gets it (save_name_with_extension), whatever the kind of document.
std::string save_dialog_extension(const std::string& wildcard, int filter_index);
// The path with the extension appended unless it ends with it already (in any letter case).
std::string save_name_with_extension(const std::string& path, const std::string& extension);

// Installs the provider (not owned; it must outlive its use) or, with null, removes it.
void set_dialog_provider(ktv_dialog_provider* provider);
ktv_dialog_provider* get_dialog_provider();

// Where a dialog whose top-left corner was stored at (x, y) may open: unchanged when at least
// kDialogVisibleMargin pixels of it to the right and below lie on some screen; otherwise moved onto
// the primary screen by the least distance. Unchanged when no screen is known.
constexpr int kDialogVisibleMargin = 100;
void keep_dialog_on_screen(int& x, int& y, const std::vector<t_screen_area>& screens);
