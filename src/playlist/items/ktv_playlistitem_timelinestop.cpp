#include "playlist/items/ktv_playlistitem_timelinestop.h"

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "imgui/ktv_imgui_helpers.h"
#include "playlist/items/ktv_playlistitem_timeline.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <exception>
#include <set>

ktv_playlistitem_timeline_stop::ktv_playlistitem_timeline_stop(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem(container, position) {
  type = PLAYLISTITEM_TIMELINE_STOP;
  update_cell_color();
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_UNGROUPED);
}

wxString ktv_playlistitem_timeline_stop::get_description() {
  return wxGetTranslation("This Item will stop a Running Timeline");
}

wxString ktv_playlistitem_timeline_stop::get_title() { return wxGetTranslation("Timeline Stop"); }

void ktv_playlistitem_timeline_stop::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_timeline_stop::store_undo_step() { push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_NORMAL); }

t_playlistitem_timeline_stop_undoable_state ktv_playlistitem_timeline_stop::get_state() {
  return {static_cast<const ktv_playlistitem_state&>(*this), static_cast<const t_playlistitem_timeline_stop_data&>(*this)};
}

void ktv_playlistitem_timeline_stop::set_state(t_playlistitem_timeline_stop_undoable_state state) {
  static_cast<ktv_playlistitem_state&>(*this) = std::move(state.base);
  static_cast<t_playlistitem_timeline_stop_data&>(*this) = state.data;
  update_cell_label();
  if (container) container->select_item(ktv_wptr<ktv_playlistitem>(this));
}

void ktv_playlistitem_timeline_stop::action() {
  if (!container) return;
  std::set<ktv_wptr<ktv_playlistitem>> running;
  for (int32_t r = 0; r < position.row; ++r) {
    const ktv_wptr<ktv_playlistitem> item = container->get_item(t_cue_position {position.column, r});
    auto* timeline = dynamic_cast<ktv_playlistitem_timeline*>(item.raw());
    if (timeline && timeline->is_running()) running.insert(item);
  }
  for (const ktv_wptr<ktv_playlistitem>& item : running) {
    if (auto* timeline = dynamic_cast<ktv_playlistitem_timeline*>(item.raw())) timeline->finish_within(stop_duration_ms);
  }
}

void ktv_playlistitem_timeline_stop::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, 60, [this](t_playlistitem_panel&) {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.4f);
    int value = stop_duration_ms;
    if (imgui_drag_int((wxGetTranslation("ms").utf8_string() + "##65").c_str(), value, 1000, 0, 60000, "%d")) {
      playlistitem_apply_edit<ktv_playlistitem_timeline_stop>(
          *this, [value](ktv_playlistitem_timeline_stop& stop) { stop.stop_duration_ms = value; });
    }
  });
}

void ktv_playlistitem_timeline_stop::save_xml(TiXmlNode* parent) {
  playlistitem_save_element(parent, "PlaylistItemTimelineStop", [this](TiXmlElement& element) {
    xml_attr_write_int(element, "TimelineStopDuration", stop_duration_ms);
    save(element);
  });
}

void ktv_playlistitem_timeline_stop::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  playlistitem_guarded_load("ktv_playlistitem_timeline_stop element", [&] {
    xml_attr_read_int(*element, "TimelineStopDuration", stop_duration_ms);
    load(*element, load_tag);
  });
}
