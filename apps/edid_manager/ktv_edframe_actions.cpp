// The actions of ktv_edframe's buttons, menus and context menu.
#include "ktv_edframe.h"

#include "ktv_edid_boxes.h"
#include "ktv_edid_files.h"

#include "core/ktv_folders.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include <cmath>
#include <filesystem>

namespace {

const char* const kBadEdidName = "Can't save edid to selected File.\nDon't use symbols in filenames.";
const char* const kBadDisplayName = "Can't save display config to selected File.\nDon't use symbols in filenames.";

}  // namespace

void ktv_edframe::OnApplySourceEdid(wxCommandEvent&) {
  wxArrayTreeItemIds selection;
  tree_->GetSelections(selection);
  std::vector<const ktv_edid_item*> targets;
  for (size_t i = 0; i < selection.size(); ++i) {
    if (const ktv_edid_item* item = item_of(selection[i])) targets.push_back(item);
  }
  if (targets.empty()) {
    show_message(this, "Please select EDID targets first");
    return;
  }
  std::vector<int> results;
  if (const ktv_edid_item* source = item_of(edid_source_)) {
    results = hardware_->set_edid_on_connectors(*source, targets);
  } else {
    const int entry = edid_list_->GetSelection();
    if (entry == wxNOT_FOUND) {
      show_message(this, "Please select an EDID source first");
      return;
    }
    const std::string file = edid_folder_file(edid_list_->GetString(entry), ".edid");
    for (const ktv_edid_item* target : targets) {
      ktv_edid_item from;
      from.connection_data = target->connection_data;
      if (!edid_file_read(from.connection_data, file)) {
        show_error(this, "Can't load edid from selected File.");
        continue;
      }
      results.push_back(hardware_->set_edid_on_connector(from, *target));
    }
  }
  const bool written = !results.empty() && report_hardware_results(results);
  fill_tree();
  if (written) show_message(this, "If you don't see any changes,\nplease log off and on.\nDO NOT RESTART!");
}

void ktv_edframe::OnTreeItemRightClick(wxTreeEvent& event) {
  const ktv_edid_item* item = get_event_item(event);
  if (!item || item->edid_type != kEdidTypeConnector) return;
  context_item_ = event.GetItem();
  wxMenu menu;
  if (item->connection_data.edid_size > 0) {
    menu.Append(ktv_edid_id::toggle_source, context_item_ == edid_source_
                                                ? _("Deselect as EDID source")
                                                : _("Use as EDID source for other connectors"));
    menu.AppendSeparator();
    menu.Append(ktv_edid_id::add_edid, _("Add EDID to EDID list"));
    menu.AppendSeparator();
  }
  menu.Append(ktv_edid_id::reset_edid, _("Reset EDID"));
  PopupMenu(&menu);
  // The chosen entry's event may still be queued: the item is forgotten after it.
  CallAfter([this] { context_item_ = wxTreeItemId(); });
}

void ktv_edframe::OnToggleSource(wxCommandEvent&) {
  if (const ktv_edid_item* source = item_of(edid_source_)) {
    tree_->SetItemImage(edid_source_, get_item_image(*source, false));
  }
  const ktv_edid_item* item = item_of(context_item_);
  if (!item) return;
  tree_->UnselectItem(context_item_);
  if (context_item_ == edid_source_) {
    edid_list_->Enable();
    apply_source_->Disable();
    edid_source_ = wxTreeItemId();
    tree_->SetItemImage(context_item_, get_item_image(*item, false));
    return;
  }
  tree_->SetItemImage(context_item_, get_item_image(*item, true));
  edid_source_ = context_item_;
  edid_list_->SetSelection(wxNOT_FOUND);
  edid_list_->Disable();
  apply_source_->Enable();
}

void ktv_edframe::OnAddEdidToList(wxCommandEvent&) {
  const ktv_edid_item* item = item_of(context_item_);
  if (!item) return;
  const t_edid_mode& m = item->current_mode;
  const wxString proposed = wxString::Format("EDID %dx%d %dbit %dFPS", m.width, m.height, m.colour_depth,
                                             static_cast<int>(std::floor(m.refresh_rate)));
  const t_edid_connection_data data = item->connection_data;
  wxTextEntryDialog dialog(this, _("Insert name for EDID"), _("Insert name for EDID"), proposed,
                           wxOK | wxCANCEL | wxCENTRE);
  if (dialog.ShowModal() != wxID_OK) return;
  const wxString name = dialog.GetValue();
  if (!edid_file_name_ok(name) || !edid_file_write(data, edid_folder_file(name, ".edid"))) {
    show_error(this, kBadEdidName);
    return;
  }
  fill_edid_list();
}

void ktv_edframe::OnResetEdid(wxCommandEvent&) {
  const ktv_edid_item* item = item_of(context_item_);
  if (!item) {
    show_message(this, "Please select an EDID item first");
    return;
  }
  report_hardware_results({hardware_->remove_emulation(*item)});
  fill_tree();
}

void ktv_edframe::OnResetAll(wxCommandEvent&) {
  if (show_box(this, "Reset EDID on all Connectors?", "Message", wxYES_NO | wxNO_DEFAULT | wxCENTRE) != wxID_YES) {
    return;
  }
  std::vector<int> results;
  const std::vector<t_edid_tree_node> nodes = hardware_->enumerate();
  for_each_edid_item(nodes, [&](const ktv_edid_item& item) {
    if (item.edid_type == kEdidTypeConnector) results.push_back(hardware_->remove_emulation(item));
  });
  report_hardware_results(results);
  fill_tree();
}

void ktv_edframe::delete_selected(wxListBox* list, const char* extension, const char* no_selection) {
  const int entry = list->GetSelection();
  if (entry == wxNOT_FOUND) {
    show_message(this, no_selection);
    return;
  }
  // The file of the data folder, never one of the working folder.
  std::error_code ec;
  if (!std::filesystem::remove(edid_folder_file(list->GetString(entry), extension), ec) || ec) {
    show_error(this, "Can't delete the selected File.");
  }
}

void ktv_edframe::OnDeleteEdid(wxCommandEvent&) {
  delete_selected(edid_list_, ".edid", "Please select an EDID item first");
  fill_edid_list();
}

void ktv_edframe::OnDeleteDisplayConfig(wxCommandEvent&) {
  delete_selected(display_list_, ".display", "Please select an Display item first");
  fill_display_list();
}

void ktv_edframe::OnShowEdidFolder(wxCommandEvent&) {
  // The answer comes once the file manager's opener has ended, over the main window as it is then.
  const auto refused = [] { show_error(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, "Can't open the EDID folder."); };
  if (!open_in_explorer(edid_folder(), [refused](bool opened, const std::string&) {
        if (!opened) refused();
      })) {
    refused();
  }
}

void ktv_edframe::OnGlobalPersistence(wxCommandEvent&) {
  const int result = hardware_->set_global_persistence(persistence_->GetValue() ? 1 : 0);
  if (result == 0) return;
  if (result == 2) {
    show_error(this, "Global edid persistence changed, but need mode change.");
  } else if (result == ktv::platform::kEmulationUnavailable) {
    report_hardware_results({result});
  } else {
    show_error(this, with_code("Can't change global edid persistence.", result));
  }
}

void ktv_edframe::OnSaveDisplayConfig(wxCommandEvent&) {
  const wxString proposed = wxString::Format("Display Configuration %u", display_list_->GetCount());
  wxTextEntryDialog dialog(this, _("Insert name for Display Configuration"), _("Insert name for Display Configuration"),
                           proposed, wxOK | wxCANCEL | wxCENTRE);
  if (dialog.ShowModal() != wxID_OK) return;
  const wxString name = dialog.GetValue();
  const int result = edid_file_name_ok(name) ? display_config_save(edid_folder_file(name, ".display")) : -1;
  if (result == -1) {
    show_error(this, kBadDisplayName);
  } else if (result != 0) {
    show_error(this, with_code("Can't query current display config.", result));
  } else {
    fill_display_list();
  }
}

void ktv_edframe::OnApplyDisplayConfig(wxCommandEvent&) {
  const int entry = display_list_->GetSelection();
  if (entry == wxNOT_FOUND) {
    show_message(this, "Please select a display config first");
    return;
  }
  const int result = display_config_apply(edid_folder_file(display_list_->GetString(entry), ".display"));
  if (result == -1) {
    show_error(this, "Can't load display config from selected File.");
  } else if (result != 0) {
    show_error(this, with_code("Can't set display config.", result));
  }
}
