#pragma once
// "Shader Management": the installed effect packs (every file below the effects folder) with their
// state, switched between active and inactive by a double-click on their row, which renames the
// file at once ("_" in front makes a pack inactive); and the download sources, stored with OK, from
// which "Update Shaders From" downloads packs into the effects folder on a worker thread while
// ktv_dialog_downloading lists them. GUI thread.
//
// No source is built in: the offered sources, the selected one and the source of the source list
// ("shader_default_source") are settings of the "shader" section, empty until the operator sets them.

#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ktv_effect_pack_download.h"

class wxButton;
class wxComboBox;
class wxListCtrl;
class wxListEvent;

// What the dialog needs of the effect manager.
struct t_shader_dialog_links {
  std::string effects_folder;
  std::function<std::vector<std::string>()> list_pack_files;
  std::function<void()> reload_effects;
};

// The state shown for a pack file name: "inactive", "system" or "active" (untranslated).
const char* shader_pack_state(const std::string& file_name);
// Whether the name may not be switched: it holds "sys" anywhere or begins with "0-No-Effect".
bool shader_pack_protected(const std::string& file_name);
// A text beginning with "_" loses it; any other gets one in front.
std::string toggle_inactive_prefix(const std::string& text);
// Renames the pack file in its folder to toggle_inactive_prefix of its name. Never replaces a file
// that has the new name already; false with why when the file keeps its name.
bool toggle_pack_file(const std::string& path, std::string& why);

class ktv_dialog_downloading : public wxDialog {
 public:
  ktv_dialog_downloading(wxWindow* parent, const wxString& label);
  void OnCancel(wxCommandEvent& event);

  void set_rows(const std::vector<std::string>& names);
  void set_state(size_t row, t_pack_state state);

  static constexpr int kListId = 20014;
  static constexpr int kCancelId = 20015;
  bool running = true;
  wxListCtrl* list = nullptr;
  wxButton* cancel = nullptr;
  // Cancel ends this download.
  std::shared_ptr<t_pack_download> download;

 private:
  void apply_properties();
  void build_layout(const wxString& label);
  wxDECLARE_EVENT_TABLE();
};

class ktv_dialog_shaders2 : public wxDialog {
 public:
  ktv_dialog_shaders2(wxWindow* parent, wxWindowID id, const wxString& title, t_shader_dialog_links links,
                      const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                      long style = wxDEFAULT_DIALOG_STYLE);
  ~ktv_dialog_shaders2() override;

  void fill_shader_list();
  void OnToggleShader(wxListEvent& event);
  void OnUpdateShaders(wxCommandEvent& event);
  void OnUpdateSources(wxCommandEvent& event);
  void OnTextEnter(wxCommandEvent& event);
  // Stores the offered sources and the selected one (empty when none is selected).
  void choose_download_source();
  // The source of the source list, "shader_default_source" (empty: none).
  static std::string default_shader_source();

  // Switches the pack of the row; the row changes only when its file was renamed.
  void toggle_row(long row);
  // The download under way, if any (its progress dialog is open).
  ktv_dialog_downloading* downloading() const { return downloading_; }

  static constexpr int kUpdateShadersId = 6999;
  static constexpr int kUpdateSourcesId = 7000;
  wxListCtrl* pack_list = nullptr;
  wxButton* update_shaders = nullptr;
  wxComboBox* source = nullptr;
  wxButton* update_sources = nullptr;
  wxButton* ok = nullptr;
  wxButton* cancel = nullptr;

 private:
  void fill_sources();
  void download_finished(const std::string& list_error);
  std::vector<std::string> sorted_pack_files() const;

  t_shader_dialog_links links_;
  ktv_dialog_downloading* downloading_ = nullptr;
  // Answers of a request of this dialog find it through this token; it dies with the dialog.
  std::shared_ptr<ktv_dialog_shaders2*> alive_;
  wxDECLARE_EVENT_TABLE();
};
