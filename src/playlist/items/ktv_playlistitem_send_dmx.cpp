#include "playlist/items/ktv_playlistitem_send_dmx.h"

#include "io/ktv_iobase.h"

#include <wx/intl.h>

std::span<const t_playlistitem_field<t_playlistitem_send_dmx_data>> ktv_playlistitem_send_dmx::fields() {
  using D = t_playlistitem_send_dmx_data;
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "DMXChannel",
       .member = &D::channel,
       .read = t_playlistitem_read::whole_int,
       .control = t_playlistitem_control::drag_int,
       .label = "DMX Channel",
       .min = 1,
       .max = 512},
      {.attribute = "DMXValue",
       .member = &D::value,
       .read = t_playlistitem_read::whole_int,
       .control = t_playlistitem_control::drag_int,
       .label = "DMX Value",
       .min = 0,
       .max = 255},
  };
  return table;
}

ktv_playlistitem_send_dmx::ktv_playlistitem_send_dmx(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_SEND_DMX,
                                   t_playlistitem_frame_update::every_frame) {}

void ktv_playlistitem_send_dmx::action() {
  // The device checks both ranges and reports a value outside them.
  io_send_dmx(static_cast<double>(channel) - 1.0, static_cast<double>(value) / 255.0);
}

wxString ktv_playlistitem_send_dmx::get_description() { return wxGetTranslation("This Item will send a DMX Value"); }

wxString ktv_playlistitem_send_dmx::get_title() { return wxGetTranslation("DMX"); }

wxString ktv_playlistitem_send_dmx::get_detail_text() {
  return " - 1/" + std::to_string(channel) + "/" + std::to_string(value);
}

void ktv_playlistitem_send_dmx::update_cell_label() {
  set_text(cell_text.empty() ? get_title() + get_detail_text() : wxString(cell_text));
}

void ktv_playlistitem_send_dmx::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_SEND_DMX, [this](t_playlistitem_panel& panel) {
    draw_field_controls(panel, t_playlistitem_control_width::two_fifths);
  });
}
