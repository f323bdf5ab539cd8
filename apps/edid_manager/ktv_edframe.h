#pragma once
// KTV_EDID_MGR's window: the hardware tree with the description pane on the left; the EDID files and
// the display configurations with their buttons on the right.

#include "ktv_edid_mgr_hardware.h"

#include <wx/frame.h>
#include <wx/treectrl.h>

#include <string>

class wxButton;
class wxCheckBox;
class wxListBox;
class wxTextCtrl;

namespace ktv_edid_id {
enum : int {
  exit = 7002,
  rescan = 7003,
  reset_all_menu = 7004,
  tree = 7009,
  edid_list = 7012,
  delete_edid = 7015,
  show_folder = 7018,
  reset_all = 7021,
  apply_source = 7024,
  persistence = 7027,
  display_list = 7030,
  delete_display = 7033,
  save_display = 7036,
  apply_display = 7039,
  toggle_source = 7999,
  add_edid = 8001,
  reset_edid = 8002
};
}

class ktv_edframe : public wxFrame {
 public:
  // drm_root: the folder of the kernel's DRM files the hardware is read from.
  ktv_edframe(wxWindow* parent, const std::string& drm_root);

  void fill_tree();
  void fill_edid_list();
  void fill_display_list();

 private:
  void fill_list(wxListBox* list, const char* extension, wxButton* apply);
  // Deletes the file of the list's selected entry; without a selection the message is shown.
  void delete_selected(wxListBox* list, const char* extension, const char* no_selection);
  ktv_edid_item* get_event_item(wxTreeEvent& event);
  ktv_edid_item* item_of(const wxTreeItemId& id) const;
  int get_item_image(const ktv_edid_item& item, bool is_source);
  // Tells the operator what the hardware answered; true when every answer was success.
  bool report_hardware_results(const std::vector<int>& results);

  void OnExit(wxCommandEvent& event);
  void OnRescan(wxCommandEvent& event);
  void OnTreeSelChanged(wxTreeEvent& event);
  void OnTreeSelChanging(wxTreeEvent& event);
  void OnTreeItemRightClick(wxTreeEvent& event);
  void OnEdidListSelect(wxCommandEvent& event);
  void OnDisplayListSelect(wxCommandEvent& event);
  void OnApplySourceEdid(wxCommandEvent& event);
  void OnToggleSource(wxCommandEvent& event);
  void OnAddEdidToList(wxCommandEvent& event);
  void OnResetEdid(wxCommandEvent& event);
  void OnResetAll(wxCommandEvent& event);
  void OnDeleteEdid(wxCommandEvent& event);
  void OnShowEdidFolder(wxCommandEvent& event);
  void OnGlobalPersistence(wxCommandEvent& event);
  void OnDeleteDisplayConfig(wxCommandEvent& event);
  void OnSaveDisplayConfig(wxCommandEvent& event);
  void OnApplyDisplayConfig(wxCommandEvent& event);

  ktv_edid_mgr_hardware* hardware_ = nullptr;
  wxTreeItemId context_item_;  // only while its context menu is open
  wxTreeItemId edid_source_;
  wxTreeCtrl* tree_ = nullptr;
  wxTextCtrl* text_ = nullptr;
  wxListBox* edid_list_ = nullptr;
  wxButton* delete_edid_ = nullptr;
  wxButton* show_folder_ = nullptr;
  wxButton* reset_all_ = nullptr;
  wxButton* apply_source_ = nullptr;
  wxCheckBox* persistence_ = nullptr;
  wxListBox* display_list_ = nullptr;
  wxButton* delete_display_ = nullptr;
  wxButton* save_display_ = nullptr;
  wxButton* apply_display_ = nullptr;

  wxDECLARE_EVENT_TABLE();
};
