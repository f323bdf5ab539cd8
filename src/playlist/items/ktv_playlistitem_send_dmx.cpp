#include "playlist/items/ktv_playlistitem_send_dmx.h"

#include "core/ktv_xml_attr.h"
#include "imgui/ktv_imgui_helpers.h"
#include "io/ktv_iobase.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

ktv_playlistitem_send_dmx::ktv_playlistitem_send_dmx(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem(container, position) {
  type = PLAYLISTITEM_SEND_DMX;
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  update_cell_color();
  push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_UNGROUPED);
}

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

void ktv_playlistitem_send_dmx::store_undo_step() { push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_NORMAL); }

t_playlistitem_send_dmx_undoable_state ktv_playlistitem_send_dmx::get_state() {
  return {static_cast<const ktv_playlistitem_state&>(*this), static_cast<const t_playlistitem_send_dmx_data&>(*this)};
}

void ktv_playlistitem_send_dmx::set_state(t_playlistitem_send_dmx_undoable_state state) {
  static_cast<ktv_playlistitem_state&>(*this) = std::move(state.base);
  static_cast<t_playlistitem_send_dmx_data&>(*this) = state.data;
  update_cell_label();
  if (container) container->select_item(ktv_wptr<ktv_playlistitem>(this));
}

void ktv_playlistitem_send_dmx::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, 79, [this](t_playlistitem_panel& panel) {
    const auto apply = [this](auto&& set) { playlistitem_apply_edit<ktv_playlistitem_send_dmx>(*this, set); };
    ImGui::PushItemWidth(panel.two_fifths_width());
    int v = channel;
    if (imgui_drag_int(wxGetTranslation("DMX Channel").utf8_string().c_str(), v, 1.0f, 1, 512)) {
      apply([v](ktv_playlistitem_send_dmx& d) { d.channel = v; });
    }
    v = value;
    if (imgui_drag_int(wxGetTranslation("DMX Value").utf8_string().c_str(), v, 1.0f, 0, 255)) {
      apply([v](ktv_playlistitem_send_dmx& d) { d.value = v; });
    }
    ImGui::PopItemWidth();
  });
}

void ktv_playlistitem_send_dmx::save_xml(TiXmlNode* parent) {
  playlistitem_save_element(parent, "PlaylistItemSendDmx", [this](TiXmlElement& element) {
    xml_attr_write_int32(element, "DMXChannel", channel);
    xml_attr_write_int32(element, "DMXValue", value);
    save(element);
  });
}

void ktv_playlistitem_send_dmx::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  playlistitem_guarded_load("ktv_playlistitem_send_dmx element", [&] {
    playlistitem_read_int_attribute(*element, "DMXChannel", channel);
    playlistitem_read_int_attribute(*element, "DMXValue", value);
    load(*element, load_tag);
  });
}
