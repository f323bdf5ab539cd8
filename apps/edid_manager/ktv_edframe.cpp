#include "ktv_edframe.h"

#include "ktv_edid_boxes.h"
#include "ktv_edid_files.h"

#include "core/ktv_folders.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include <cmath>
#include <filesystem>

namespace {

constexpr int kIconSize = 48;
const char* const kCannotEmulate =
    "This system cannot emulate EDID.\nYou need a EDID-Emulation capable hardware like AMD Fire Pro.";

// The tree's pictures: 1 adapter, 2 hub, 3 connector without emulation, 4 with, 5 the EDID source.
wxBitmap draw_icon(int index) {
  wxBitmap bitmap(kIconSize, kIconSize);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  static const wxColour colours[] = {wxColour(160, 160, 160), wxColour(200, 40, 40), wxColour(40, 110, 200),
                                     wxColour(90, 90, 90),    wxColour(40, 160, 60), wxColour(230, 160, 20)};
  dc.SetPen(wxPen(colours[index], 3));
  dc.SetBrush(wxBrush(colours[index]));
  switch (index) {
    case 1:  // a card
      dc.DrawRectangle(4, 12, 40, 24);
      break;
    case 2:  // a hub: one line into three
      dc.DrawLine(6, 24, 24, 24);
      dc.DrawLine(24, 24, 42, 8);
      dc.DrawLine(24, 24, 42, 24);
      dc.DrawLine(24, 24, 42, 40);
      break;
    default:  // a connector: a plug
      dc.DrawRoundedRectangle(10, 14, 28, 20, 4);
      dc.DrawLine(18, 34, 18, 44);
      dc.DrawLine(30, 34, 30, 44);
      break;
  }
  dc.SelectObject(wxNullBitmap);
  bitmap.SetMask(new wxMask(bitmap, *wxWHITE));
  return bitmap;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_edframe, wxFrame)
  EVT_MENU(ktv_edid_id::exit, ktv_edframe::OnExit)
  EVT_MENU(ktv_edid_id::rescan, ktv_edframe::OnRescan)
  EVT_MENU(ktv_edid_id::reset_all_menu, ktv_edframe::OnResetAll)
  EVT_TREE_SEL_CHANGED(ktv_edid_id::tree, ktv_edframe::OnTreeSelChanged)
  EVT_TREE_SEL_CHANGING(ktv_edid_id::tree, ktv_edframe::OnTreeSelChanging)
  EVT_TREE_ITEM_RIGHT_CLICK(ktv_edid_id::tree, ktv_edframe::OnTreeItemRightClick)
  EVT_LISTBOX(ktv_edid_id::edid_list, ktv_edframe::OnEdidListSelect)
  EVT_BUTTON(ktv_edid_id::delete_edid, ktv_edframe::OnDeleteEdid)
  EVT_BUTTON(ktv_edid_id::show_folder, ktv_edframe::OnShowEdidFolder)
  EVT_BUTTON(ktv_edid_id::reset_all, ktv_edframe::OnResetAll)
  EVT_BUTTON(ktv_edid_id::apply_source, ktv_edframe::OnApplySourceEdid)
  EVT_CHECKBOX(ktv_edid_id::persistence, ktv_edframe::OnGlobalPersistence)
  EVT_LISTBOX(ktv_edid_id::display_list, ktv_edframe::OnDisplayListSelect)
  EVT_BUTTON(ktv_edid_id::delete_display, ktv_edframe::OnDeleteDisplayConfig)
  EVT_BUTTON(ktv_edid_id::save_display, ktv_edframe::OnSaveDisplayConfig)
  EVT_BUTTON(ktv_edid_id::apply_display, ktv_edframe::OnApplyDisplayConfig)
  EVT_MENU(ktv_edid_id::toggle_source, ktv_edframe::OnToggleSource)
  EVT_MENU(ktv_edid_id::add_edid, ktv_edframe::OnAddEdidToList)
  EVT_MENU(ktv_edid_id::reset_edid, ktv_edframe::OnResetEdid)
wxEND_EVENT_TABLE()
// clang-format on

ktv_edframe::ktv_edframe(wxWindow* parent, const std::string& drm_root)
    : wxFrame(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame") {
  auto* bar = new wxMenuBar;
  auto* file = new wxMenu;
  file->Append(ktv_edid_id::exit, _("Exit"));
  bar->Append(file, _("File"));
  auto* edid = new wxMenu;
  edid->Append(ktv_edid_id::rescan, _("Re-Scan System"));
  edid->Append(ktv_edid_id::reset_all_menu, _("Reset EDID on all Connectors"));
  bar->Append(edid, _("EDID"));
  SetMenuBar(bar);
  wxStatusBar* status = CreateStatusBar(1, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");

  tree_ = new wxTreeCtrl(this, ktv_edid_id::tree, wxDefaultPosition, wxDefaultSize,
                         wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE | wxSUNKEN_BORDER, wxDefaultValidator,
                         "treeCtrl");
  text_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
  edid_list_ = new wxListBox(this, ktv_edid_id::edid_list, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                             wxDefaultValidator, "listBox");
  auto button = [&](int id, const wxString& label) {
    return new wxButton(this, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
  };
  delete_edid_ = button(ktv_edid_id::delete_edid, _("Delete EDID from list"));
  show_folder_ = button(ktv_edid_id::show_folder, _("Show EDID folder"));
  reset_all_ = button(ktv_edid_id::reset_all, _("Reset EDID on all Connectors"));
  apply_source_ = button(ktv_edid_id::apply_source, _("Apply Source EDID to all selected Connectors"));
  persistence_ = new wxCheckBox(this, ktv_edid_id::persistence, _("Global EDID Persistence"), wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "check");
  display_list_ = new wxListBox(this, ktv_edid_id::display_list, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                wxDefaultValidator, "listBox");
  delete_display_ = button(ktv_edid_id::delete_display, _("Delete Display configuration from list"));
  save_display_ = button(ktv_edid_id::save_display, _("Save Display configuration as"));
  apply_display_ = button(ktv_edid_id::apply_display, _("Apply Display configuration"));

  SetTitle(_("Lumeranta Quindaro EDID Manager"));
  SetSize(1024, 838);
  const int widths[] = {-1};
  status->SetStatusWidths(1, widths);

  auto* columns = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(tree_, 4, wxEXPAND);
  left->Add(text_, 2, wxEXPAND);
  columns->Add(left, 4, wxEXPAND);
  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(edid_list_, 1, wxEXPAND);
  for (wxWindow* w :
       std::initializer_list<wxWindow*>{delete_edid_, show_folder_, reset_all_, apply_source_, persistence_}) {
    right->Add(w, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  }
  right->Add(display_list_, 1, wxEXPAND);
  for (wxWindow* w : std::initializer_list<wxWindow*>{delete_display_, save_display_, apply_display_}) {
    right->Add(w, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  }
  columns->Add(right, 2, wxEXPAND);
  SetSizer(columns);

  if (display_config_load_functions()) {
    fill_display_list();
  } else {
    wxLogMessage("EDID manager: no display server with RandR; display configurations are unavailable");
    save_display_->Disable();
    display_list_->Disable();
    apply_display_->Disable();
  }

  hardware_ = edid_hardware_get(drm_root);
  wxBusyCursor busy;
  auto* images = new wxImageList(kIconSize, kIconSize, true);
  for (int i = 0; i < 6; ++i) images->Add(draw_icon(i));
  tree_->AssignImageList(images);
  fill_edid_list();
  SetMinSize(wxSize(1024, 800));
  int value = 0;
  const int result = hardware_->get_global_persistence(value);
  if (result == ktv::platform::kEmulationUnavailable) {
    // Nothing to switch on this system: the box stays off and cannot be changed.
    wxLogMessage("EDID manager: global EDID persistence is not available: %s",
                 hardware_->emulation_unavailable_reason());
    persistence_->Disable();
  } else if (result != 0) {
    show_error(this, with_code("Can't get global edid persistence.", result));
  } else {
    persistence_->SetValue(value == 1);
  }
  fill_tree();
  SetStatusText(hardware_->get_description());
}

ktv_edid_item* ktv_edframe::item_of(const wxTreeItemId& id) const {
  return id.IsOk() ? dynamic_cast<ktv_edid_item*>(tree_->GetItemData(id)) : nullptr;
}

ktv_edid_item* ktv_edframe::get_event_item(wxTreeEvent& event) { return item_of(event.GetItem()); }

int ktv_edframe::get_item_image(const ktv_edid_item& item, bool is_source) {
  if (is_source) return 5;
  switch (item.edid_type) {
    case kEdidTypeAdapter:
      return 1;
    case kEdidTypeHub:
      return 2;
    case kEdidTypeConnector:
      return item.connection_state.emulation_mode == 0 ? 3 : 4;
    default:
      show_message(this, "unknown item->edid_type?");
      return 1;
  }
}

bool ktv_edframe::report_hardware_results(const std::vector<int>& results) {
  bool unavailable = false, all_done = true;
  for (int result : results) {
    if (result == 0) continue;
    all_done = false;
    if (result == ktv::platform::kEmulationUnavailable) {
      unavailable = true;
    } else {
      show_error(this, with_code("Can't change the EDID of the connector.", result));
    }
  }
  if (unavailable) show_box(this, kCannotEmulate, "Hardware", wxOK | wxICON_INFORMATION);
  return all_done;
}

void ktv_edframe::fill_tree() {
  edid_source_ = wxTreeItemId();
  context_item_ = wxTreeItemId();
  text_->Clear();
  tree_->DeleteAllItems();
  const wxTreeItemId root = tree_->AddRoot("Quindaro");
  edid_list_->Enable();
  fill_edid_list();
  std::vector<t_edid_tree_node> nodes = hardware_->enumerate();
  // Pre-order: each item under the tree item of its parent; the tree owns the items from here on.
  auto add = [&](auto& self, wxTreeItemId parent, std::vector<t_edid_tree_node>& level) -> void {
    for (auto& node : level) {
      const int image = get_item_image(*node.item, false);
      const wxString label = node.item->name;
      const wxTreeItemId id = tree_->AppendItem(parent, label, image, -1, node.item.release());
      self(self, id, node.children);
    }
  };
  add(add, root, nodes);
  tree_->ExpandAll();
}

void ktv_edframe::fill_list(wxListBox* list, const char* extension, wxButton* apply) {
  list->Clear();
  std::vector<wxString> names;
  if (edid_folder_names(extension, names)) {
    for (const wxString& name : names) list->Append(name);
  }
  list->SetSelection(wxNOT_FOUND);
  apply->Disable();
}

void ktv_edframe::fill_edid_list() { fill_list(edid_list_, ".edid", apply_source_); }

void ktv_edframe::fill_display_list() { fill_list(display_list_, ".display", apply_display_); }

void ktv_edframe::OnExit(wxCommandEvent&) { Close(false); }

void ktv_edframe::OnRescan(wxCommandEvent&) { fill_tree(); }

void ktv_edframe::OnTreeSelChanging(wxTreeEvent& event) {
  const ktv_edid_item* item = get_event_item(event);
  if (item && item->edid_type == kEdidTypeConnector && event.GetItem() != edid_source_) return;
  text_->Clear();
  event.Veto();
}

void ktv_edframe::OnTreeSelChanged(wxTreeEvent& event) {
  const ktv_edid_item* item = get_event_item(event);
  if (!item) return;
  text_->SetValue(edid_item_description(*item));
}

void ktv_edframe::OnEdidListSelect(wxCommandEvent&) {
  apply_source_->Enable(edid_list_->GetSelection() != wxNOT_FOUND);
}

void ktv_edframe::OnDisplayListSelect(wxCommandEvent&) {
  apply_display_->Enable(display_list_->GetSelection() != wxNOT_FOUND);
}
