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

std::span<const t_playlistitem_field<t_playlistitem_io_data>> ktv_playlistitem_io::fields() {
  using D = t_playlistitem_io_data;
  // Edited in the item's own field, on Enter.
  static const t_playlistitem_field<D> table[] = {{.attribute = "IOCommand", .member = &D::io_command}};
  return table;
}

ktv_playlistitem_io::ktv_playlistitem_io(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_IO, t_playlistitem_frame_update::every_frame) {}

void ktv_playlistitem_io::action() {
  if (!io_command.empty()) iobase_simulate_event_list(io_command);
}

wxString ktv_playlistitem_io::get_description() { return wxGetTranslation("This Item will Issue an IO Command"); }

wxString ktv_playlistitem_io::get_title() { return wxGetTranslation("IO Command"); }

void ktv_playlistitem_io::update_cell_label() { set_text(cell_text.empty() ? get_title() : wxString(cell_text)); }

void ktv_playlistitem_io::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_IO, [this](t_playlistitem_panel&) {
    std::string text = io_command;
    if (playlistitem_input_text("##i", text, ImGuiInputTextFlags_EnterReturnsTrue)) {
      set_field(&t_playlistitem_io_data::io_command, text);
    }
    ImGui::SameLine();
    imgui_help_marker(wxGetTranslation("Enter e.g. keyboard (space) or dmx 1/100 2").utf8_string().c_str());
  });
}
