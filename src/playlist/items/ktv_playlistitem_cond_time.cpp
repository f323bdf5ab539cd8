#include "playlist/items/ktv_playlistitem_cond_time.h"

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "playlist/ktv_playlistcontainer.h"
#include "io/ktv_timewarp.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <exception>

int64_t local_time_of_day_ms(int64_t moment_ms) {
  std::tm local {};
  if (!local_time_of(moment_ms, local)) return -1;
  return (static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59)) * 1000;
}

ktv_playlistitem_cond_time::ktv_playlistitem_cond_time(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_cond_base(container, position) {
  type = PLAYLISTITEM_COND_TIME;
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  update_cell_color();
  push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_FORCED);
}

void ktv_playlistitem_cond_time::action() {
  const int64_t t = local_time_of_day_ms(timewarp_get_now());
  if (t >= 0 && switch_holds(t, condition_time_ms)) register_condition();
}

void ktv_playlistitem_cond_time::store_undo_step() { push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_NORMAL); }

wxString ktv_playlistitem_cond_time::get_description() {
  return wxGetTranslation(
      "This Item will Evaluate a Time-based Condition and Eventually Trigger a Jump in the Playlist Sequence");
}

wxString ktv_playlistitem_cond_time::get_title() { return wxGetTranslation("Time Condition"); }

wxString ktv_playlistitem_cond_time::get_detail_text() {
  const int64_t s = condition_time_ms / 1000;
  return wxString::Format(" | %02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                          static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

void ktv_playlistitem_cond_time::draw_editor() {
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_COND_TIME, [this](t_playlistitem_panel& panel) {
    const float w = panel.quarter_width_padded();
    const float s = ImGui::GetFontSize() / 13.0f;
    draw_switch_control(w);
    int fields[3] = {static_cast<int>(condition_time_ms / 60000 / 60), static_cast<int>(condition_time_ms / 60000 % 60),
                     static_cast<int>(condition_time_ms / 1000 % 60)};
    const char* ids[3] = {":##1", ":##2", "##a"};
    const int limits[3] = {23, 59, 59};
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
      ImGui::SameLine(1.55f * w + (i - 1) * 32 * s);
      ImGui::SetNextItemWidth(20 * s);
      changed |= ImGui::DragInt(ids[i], &fields[i], 1, 0, limits[i], fields[i] < 10 ? "0%d" : "%d");
    }
    if (changed) {
      const int64_t ms = (static_cast<int64_t>(fields[0]) * 3600 + fields[1] * 60 + fields[2]) * 1000;
      playlistitem_apply_edit<ktv_playlistitem_cond_time>(
          *this, [ms](ktv_playlistitem_cond_time& item) { item.condition_time_ms = ms; });
    }
    draw_jump_controls(w);
  });
}

void ktv_playlistitem_cond_time::save_xml(TiXmlNode* parent) {
  playlistitem_save_element(parent, "PlaylistItemAdvance", [this](TiXmlElement& element) {
    xml_attr_write_time_ms(element, "CondTimeToken", condition_time_ms);
    ktv_playlistitem_cond_base::save(element);
  });
}

void ktv_playlistitem_cond_time::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  playlistitem_guarded_load("ktv_playlistitem_cond_time element", [&] {
    xml_attr_read_time_ms(*element, "CondTimeToken", condition_time_ms);
    ktv_playlistitem_cond_base::load(*element, load_tag);
  });
}

t_playlistitem_cond_time_undoable_state ktv_playlistitem_cond_time::get_state() {
  return {static_cast<const ktv_playlistitem_state&>(*this), static_cast<const t_playlistitem_cond_time_data&>(*this),
          static_cast<const t_playlistitem_advance_base_data&>(*this), condition_switch};
}

void ktv_playlistitem_cond_time::set_state(t_playlistitem_cond_time_undoable_state state) {
  static_cast<ktv_playlistitem_state&>(*this) = std::move(state.common);
  static_cast<t_playlistitem_cond_time_data&>(*this) = state.data;
  static_cast<t_playlistitem_advance_base_data&>(*this) = std::move(state.jump);
  condition_switch = std::move(state.condition_switch);
  if (container) container->select_item(ktv_wptr<ktv_playlistitem>(this));
}
