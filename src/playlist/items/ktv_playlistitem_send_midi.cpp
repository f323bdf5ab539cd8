#include "playlist/items/ktv_playlistitem_send_midi.h"

#include "io/ktv_iobase.h"

#include <wx/intl.h>

t_midi_control_change midi_cue_message(const t_playlistitem_send_midi_data& data) {
  return {static_cast<uint8_t>(0xB0 | (data.midi_channel & 0x0F)), static_cast<uint8_t>(data.controller_number & 0x7F),
          static_cast<uint8_t>(data.control_value & 0x7F)};
}

std::span<const t_playlistitem_field<t_playlistitem_send_midi_data>> ktv_playlistitem_send_midi::fields() {
  using D = t_playlistitem_send_midi_data;
  // The names are those files have always used: "MIDIDevice" holds the channel, "MIDIChannel" the
  // controller.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "MIDIDevice",
       .member = &D::midi_channel,
       .read = t_playlistitem_read::whole_int,
       .control = t_playlistitem_control::drag_int,
       .label = "MIDI Channel",
       .label_id = 84,
       .min = 0,
       .max = 15},
      {.attribute = "MIDIChannel",
       .member = &D::controller_number,
       .read = t_playlistitem_read::whole_int,
       .control = t_playlistitem_control::drag_int,
       .label = "Controller Number",
       .label_id = 90,
       .min = 0,
       .max = 127},
      {.attribute = "MIDIValue",
       .member = &D::control_value,
       .read = t_playlistitem_read::whole_int,
       .control = t_playlistitem_control::drag_int,
       .label = "Control Value",
       .label_id = 96,
       .min = 0,
       .max = 127},
  };
  return table;
}

ktv_playlistitem_send_midi::ktv_playlistitem_send_midi(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_SEND_MIDI,
                                   t_playlistitem_frame_update::every_frame) {}

void ktv_playlistitem_send_midi::action() {
  const t_midi_control_change m = midi_cue_message(*this);
  // The device sends value x 127 cut toward zero: value / 127 comes back as exactly the value.
  io_send_midi(m.status & 0x0F, m.controller, 0, m.value / 127.0);
}

wxString ktv_playlistitem_send_midi::get_description() { return wxGetTranslation("This Item will send a MIDI value"); }

wxString ktv_playlistitem_send_midi::get_title() { return wxGetTranslation("MIDI"); }

wxString ktv_playlistitem_send_midi::get_detail_text() {
  return " - " + std::to_string(midi_channel) + "/" + std::to_string(controller_number) + "/" +
         std::to_string(control_value);
}

void ktv_playlistitem_send_midi::update_cell_label() {
  set_text(cell_text.empty() ? get_title() + get_detail_text() : wxString(cell_text));
}

void ktv_playlistitem_send_midi::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_SEND_MIDI, [this](t_playlistitem_panel& panel) {
    draw_field_controls(panel, t_playlistitem_control_width::two_fifths);
  });
}
