/*
 * Compares the timer clock with a set moment when the row is played and asks the condition base
 * for a jump if the switch holds. The moment starts as the time of creation and is replaced by the
 * day the operator picks through a prompt. That prompt is one replaceable function shared by all
 * date items. The same date text serves the cell's detail and the editor's button.
 */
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

// The prompt lives in a function-local static, so it is ready on first use, whatever the order in
// which other statics are initialised.
t_date_prompt& date_prompt() {
  static t_date_prompt prompt = ask_date;
  return prompt;
}

}  // namespace

// An empty function restores the dialog, so the editor never calls an empty prompt.
void playlistitem_set_date_prompt(t_date_prompt prompt) { date_prompt() = prompt ? std::move(prompt) : ask_date; }

wxString local_date_text(const std::optional<int64_t>& moment_ms) {
  if (!moment_ms) return {};
  std::tm local{};
  if (!local_time_of(*moment_ms, local)) return {};
  char text[64];
  // strftime returns 0 when the text doesn't fit the buffer, which leaves the result empty.
  const size_t n = std::strftime(text, sizeof text, "%x", &local);
  return wxString::FromUTF8(text, n);
}

std::span<const t_playlistitem_field<t_playlistitem_cond_date_data>> ktv_playlistitem_cond_date::fields() {
  using D = t_playlistitem_cond_date_data;
  // Edited in the item's own tab as a calendar day; the condition base adds its own.
  static const t_playlistitem_field<D> table[] = {{.attribute = "CondDateToken", .member = &D::condition_date}};
  return table;
}

ktv_playlistitem_cond_date::ktv_playlistitem_cond_date(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_COND_DATE,
                                   t_playlistitem_frame_update::every_frame, t_playlistitem_first_step::none) {
  // A new condition is set to now; that is where its first undo goes back to.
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
  // Full moments are compared, not days. With a picked day, stored as its local midnight, "After"
  // already holds one millisecond into that day and "Before" ends with the day before.
  if (switch_holds(now, *condition_date)) register_condition();
}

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
    // ImGui doesn't draw the part from ## on, but it gives the button an ID even when an invalid
    // date leaves the visible text empty.
    const std::string label = local_date_text(condition_date).utf8_string() + "##date";
    if (ImGui::Button(label.c_str(), ImVec2(w, 0))) {
      // A cancelled prompt returns nothing and leaves the date as it was.
      if (const std::optional<int64_t> day = date_prompt()(condition_date)) {
        set_field(&t_playlistitem_cond_date_data::condition_date, day);
      }
    }
    draw_jump_controls(w);
  });
}
