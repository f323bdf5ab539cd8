#include "playlist/items/ktv_playlistitem_io.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include "core/ktv_xml_attr.h"
#include "imgui/ktv_imgui_helpers.h"
#include "io/ktv_io_services.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"

ktv_playlistitem_io::ktv_playlistitem_io(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem(container, position) {
  type = PLAYLISTITEM_IO;
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  update_cell_color();
  push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_UNGROUPED);
}

void ktv_playlistitem_io::action() {
  if (!io_command.empty()) iobase_simulate_event_list(io_command);
}

wxString ktv_playlistitem_io::get_description() { return wxGetTranslation("This Item will Issue an IO Command"); }

wxString ktv_playlistitem_io::get_title() { return wxGetTranslation("IO Command"); }

void ktv_playlistitem_io::update_cell_label() { set_text(cell_text.empty() ? get_title() : wxString(cell_text)); }

void ktv_playlistitem_io::store_undo_step() { push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_NORMAL); }

t_playlistitem_io_undoable_state ktv_playlistitem_io::get_state() {
  return {static_cast<const ktv_playlistitem_state&>(*this), static_cast<const t_playlistitem_io_data&>(*this)};
}

void ktv_playlistitem_io::set_state(t_playlistitem_io_undoable_state state) {
  static_cast<ktv_playlistitem_state&>(*this) = std::move(state.base);
  static_cast<t_playlistitem_io_data&>(*this) = std::move(state.data);
  update_cell_label();
  if (container) container->select_item(ktv_wptr<ktv_playlistitem>(this));
}

void ktv_playlistitem_io::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, 64, [this](t_playlistitem_panel&) {
    std::string text = io_command;
    if (playlistitem_input_text("##i", text, ImGuiInputTextFlags_EnterReturnsTrue)) {
      playlistitem_apply_edit<ktv_playlistitem_io>(*this, [&text](ktv_playlistitem_io& d) { d.io_command = text; });
    }
    ImGui::SameLine();
    imgui_help_marker(wxGetTranslation("Enter e.g. keyboard (space) or dmx 1/100 2").utf8_string().c_str());
  });
}

void ktv_playlistitem_io::save_xml(TiXmlNode* parent) {
  playlistitem_save_element(parent, "PlaylistItemIo", [this](TiXmlElement& element) {
    xml_attr_write_string(element, "IOCommand", io_command);
    save(element);
  });
}

void ktv_playlistitem_io::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  playlistitem_guarded_load("ktv_playlistitem_io element", [&] {
    xml_attr_read_string(*element, "IOCommand", io_command);
    load(*element, load_tag);
  });
}
