#include "playlist/items/ktv_playlistitem_cond_date.h"

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "dialogs/ktv_getdateortimefromuser.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "playlist/ktv_playlistcontainer.h"
#include "io/ktv_timewarp.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <ctime>
#include <exception>

namespace {

// The date entry: a day picker in a modal dialog over the main window.
std::optional<int64_t> ask_date(const std::optional<int64_t>& current_ms) {
  return ktv_getdateortimefromuser::ask_day(current_ms);
}

t_date_prompt& date_prompt() {
  static t_date_prompt prompt = ask_date;
  return prompt;
}

}  // namespace

void playlistitem_set_date_prompt(t_date_prompt prompt) { date_prompt() = prompt ? std::move(prompt) : ask_date; }

wxString local_date_text(const std::optional<int64_t>& moment_ms) {
  if (!moment_ms) return {};
  std::tm local {};
  if (!local_time_of(*moment_ms, local)) return {};
  char text[64];
  const size_t n = std::strftime(text, sizeof text, "%x", &local);
  return wxString::FromUTF8(text, n);
}

ktv_playlistitem_cond_date::ktv_playlistitem_cond_date(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_cond_base(container, position) {
  type = PLAYLISTITEM_COND_DATE;
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  update_cell_color();
  condition_date = static_cast<int64_t>(std::time(nullptr)) * 1000;
  push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_FORCED);
}

void ktv_playlistitem_cond_date::action() {
  const int64_t now = timewarp_get_now();
  // The invalid date lies before every moment.
  if (!condition_date) {
    if (is_after()) register_condition();
    return;
  }
  if (switch_holds(now, *condition_date)) register_condition();
}

void ktv_playlistitem_cond_date::store_undo_step() { push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_NORMAL); }

wxString ktv_playlistitem_cond_date::get_description() {
  return wxGetTranslation(
      "This Item will Evaluate a Date-based Condition and Eventually Trigger a Jump in the Playlist Sequence");
}

wxString ktv_playlistitem_cond_date::get_title() { return wxGetTranslation("Date Condition"); }

wxString ktv_playlistitem_cond_date::get_detail_text() { return " | " + local_date_text(condition_date); }

void ktv_playlistitem_cond_date::draw_editor() {
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_COND_DATE, [this](t_playlistitem_panel& panel) {
    const float w = panel.quarter_width_padded();
    draw_switch_control(w);
    ImGui::SameLine();
    const std::string label = local_date_text(condition_date).utf8_string() + "##date";
    if (ImGui::Button(label.c_str(), ImVec2(w, 0))) {
      if (const std::optional<int64_t> day = date_prompt()(condition_date)) {
        playlistitem_apply_edit<ktv_playlistitem_cond_date>(
            *this, [&](ktv_playlistitem_cond_date& item) { item.condition_date = day; });
      }
    }
    draw_jump_controls(w);
  });
}

void ktv_playlistitem_cond_date::save_xml(TiXmlNode* parent) {
  playlistitem_save_element(parent, "PlaylistItemAdvance", [this](TiXmlElement& element) {
    // Whole seconds in 64 bits; -1 for the invalid date and (as always) for moments before 1970.
    int64_t seconds = -1;
    if (condition_date && *condition_date >= 0) seconds = *condition_date / 1000;
    xml_attr_write_string(element, "CondDateToken", std::to_string(seconds));
    ktv_playlistitem_cond_base::save(element);
  });
}

void ktv_playlistitem_cond_date::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  playlistitem_guarded_load("ktv_playlistitem_cond_date element", [&] {
    xml_attr_read_datetime(*element, "CondDateToken", condition_date);
    ktv_playlistitem_cond_base::load(*element, load_tag);
  });
}

t_playlistitem_cond_date_undoable_state ktv_playlistitem_cond_date::get_state() {
  return {static_cast<const ktv_playlistitem_state&>(*this), static_cast<const t_playlistitem_cond_date_data&>(*this),
          static_cast<const t_playlistitem_advance_base_data&>(*this), condition_switch};
}

void ktv_playlistitem_cond_date::set_state(t_playlistitem_cond_date_undoable_state state) {
  static_cast<ktv_playlistitem_state&>(*this) = std::move(state.common);
  static_cast<t_playlistitem_cond_date_data&>(*this) = state.data;
  static_cast<t_playlistitem_advance_base_data&>(*this) = std::move(state.jump);
  condition_switch = std::move(state.condition_switch);
  if (container) container->select_item(ktv_wptr<ktv_playlistitem>(this));
}
