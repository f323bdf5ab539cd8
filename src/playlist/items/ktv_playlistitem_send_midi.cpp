#include "playlist/items/ktv_playlistitem_send_midi.h"

#include "core/ktv_xml_attr.h"
#include "imgui/ktv_imgui_helpers.h"
#include "io/ktv_iobase.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

t_midi_control_change midi_cue_message(const t_playlistitem_send_midi_data& data) {
  return {static_cast<uint8_t>(0xB0 | (data.midi_channel & 0x0F)), static_cast<uint8_t>(data.controller_number & 0x7F),
          static_cast<uint8_t>(data.control_value & 0x7F)};
}

ktv_playlistitem_send_midi::ktv_playlistitem_send_midi(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem(container, position) {
  type = PLAYLISTITEM_SEND_MIDI;
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  update_cell_color();
  push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_UNGROUPED);
}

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

void ktv_playlistitem_send_midi::store_undo_step() { push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_NORMAL); }

t_playlistitem_send_midi_undoable_state ktv_playlistitem_send_midi::get_state() {
  return {static_cast<const ktv_playlistitem_state&>(*this), static_cast<const t_playlistitem_send_midi_data&>(*this)};
}

void ktv_playlistitem_send_midi::set_state(t_playlistitem_send_midi_undoable_state state) {
  static_cast<ktv_playlistitem_state&>(*this) = std::move(state.base);
  static_cast<t_playlistitem_send_midi_data&>(*this) = state.data;
  update_cell_label();
  if (container) container->select_item(ktv_wptr<ktv_playlistitem>(this));
}

void ktv_playlistitem_send_midi::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, 79, [this](t_playlistitem_panel& panel) {
    ImGui::PushItemWidth(panel.two_fifths_width());
    const struct {
      const char* label;
      int id;
      int max;
      int32_t t_playlistitem_send_midi_data::*field;
    } fields[] = {{"MIDI Channel", 84, 15, &t_playlistitem_send_midi_data::midi_channel},
                  {"Controller Number", 90, 127, &t_playlistitem_send_midi_data::controller_number},
                  {"Control Value", 96, 127, &t_playlistitem_send_midi_data::control_value}};
    for (const auto& f : fields) {
      int v = this->*f.field;
      const std::string label = wxGetTranslation(f.label).utf8_string() + "##" + std::to_string(f.id);
      if (imgui_drag_int(label.c_str(), v, 1.0f, 0, f.max)) {
        const auto field = f.field;
        playlistitem_apply_edit<ktv_playlistitem_send_midi>(*this, [v, field](ktv_playlistitem_send_midi& d) {
          d.*field = v;
        });
      }
    }
    ImGui::PopItemWidth();
  });
}

void ktv_playlistitem_send_midi::save_xml(TiXmlNode* parent) {
  playlistitem_save_element(parent, "PlaylistItemSendMIDI", [this](TiXmlElement& element) {
    // The names are those files have always used: "MIDIDevice" holds the channel, "MIDIChannel" the
    // controller.
    xml_attr_write_int32(element, "MIDIDevice", midi_channel);
    xml_attr_write_int32(element, "MIDIChannel", controller_number);
    xml_attr_write_int32(element, "MIDIValue", control_value);
    save(element);
  });
}

void ktv_playlistitem_send_midi::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  playlistitem_guarded_load("ktv_playlistitem_send_midi element", [&] {
    playlistitem_read_int_attribute(*element, "MIDIDevice", midi_channel);
    playlistitem_read_int_attribute(*element, "MIDIChannel", controller_number);
    playlistitem_read_int_attribute(*element, "MIDIValue", control_value);
    load(*element, load_tag);
  });
}
