/*
 * Works out where a jump goes, carries it out and moves its settings to and from XML. Once an
 * item's condition fires, on_child_event computes the target row, makes it the grid's current cue
 * and schedules the play. jump_direction is compared as translated text, so the constructor, load
 * and the editor combo must each leave one of the three translated words in it; save turns it back
 * into the untranslated word, which lets a file open under another language. When jump_amount_list
 * is filled, it decides jump_amount on load and again after a jump.
 */
#include "playlist/items/ktv_playlistitem_advance_base.h"

#include "controls/ktv_number_pool.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "io/ktv_timewarp.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

constexpr const char* kGoBack = "Go back";
constexpr const char* kGoForward = "Go forward";
constexpr const char* kGoTo = "Go to";

wxString row_col_suffix(t_cue_position p) { return wxString::Format(" (Row/Col:) %d/%d", p.row + 1, p.column + 1); }

// A combo over texts; true when another entry was chosen.
bool text_combo(const char* id, const std::vector<wxString>& items, const wxString& current, wxString& chosen) {
  const auto found = std::find(items.begin(), items.end(), current);
  // A current text that is not in the list, such as a cue name no longer present, gives an empty
  // preview and leaves no entry marked.
  const std::string preview = found != items.end() ? found->utf8_string() : std::string();
  bool changed = false;
  if (ImGui::BeginCombo(id, preview.c_str())) {
    for (size_t i = 0; i < items.size(); ++i) {
      const bool selected = found != items.end() && static_cast<size_t>(found - items.begin()) == i;
      // ImGui derives an entry's id from its label, so the pushed index keeps two entries with
      // equal text apart.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(items[i].utf8_string().c_str(), selected) && !selected) {
        chosen = items[i];
        changed = true;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

}  // namespace

std::vector<wxString>& g_jump_direction_choices() {
  static std::vector<wxString> choices;
  return choices;
}

wxString playlistitem_translated_word(const char* word) { return wxGetTranslation(wxString::FromUTF8(word)); }

wxString playlistitem_untranslated_word(const wxString& text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    // If "Go to" translates to "Gehe zu", the text "Gehe zu" gives back "Go to".
    if (playlistitem_translated_word(word) == text) return wxString::FromUTF8(word);
  }
  return text;
}

ktv_playlistitem_advance_base::ktv_playlistitem_advance_base(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem(container, position) {
  std::vector<wxString>& choices = g_jump_direction_choices();
  if (choices.empty()) {
    for (const char* word : {kGoBack, kGoForward, kGoTo}) choices.push_back(playlistitem_translated_word(word));
  }
  jump_direction = playlistitem_translated_word(kGoForward);
}

int32_t ktv_playlistitem_advance_base::compute_target_row() const {
  if (jump_direction == playlistitem_translated_word(kGoTo)) {
    return container ? container->find_cue_row(jump_cue_name) : -33;
  }
  // Whatever is neither "Go to" nor "Go forward" counts as backward: from row 5 with amount 2,
  // forward gives 7 and back gives 3. The sum is made in double because two large int32_t values
  // could overflow.
  const double sign = jump_direction == playlistitem_translated_word(kGoForward) ? 1.0 : -1.0;
  const double target = std::trunc(static_cast<double>(position.row) + static_cast<double>(jump_amount) * sign);
  // Amounts from files may be anything: the row stays a number the grid can clamp.
  return static_cast<int32_t>(std::clamp(target, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                         static_cast<double>(std::numeric_limits<int32_t>::max())));
}

void ktv_playlistitem_advance_base::refresh_jump_amount() {
  if (!jump_amount_list.empty()) jump_amount = number_list_pick(jump_amount_list.utf8_string());
}

void ktv_playlistitem_advance_base::on_child_event(const t_widget_event& event) {
  if (event.child() != 0) return;
  // The run is over even for an item without a grid, which then jumps nowhere.
  start_time = 0;
  if (!container) return;
  const int32_t target = compute_target_row();
  // Compared before set_current_cue changes the current cue: a jump from cue 8 to row 5 resets the
  // items, since rows already passed will play again; a jump to the same or a later row does not.
  if (container->get_current_cue() > target) container->reset_all_items();
  container->set_current_cue(target, true);
  // Drawn only after the target was computed, so this jump uses the amount held until now and the
  // new one serves the next jump.
  refresh_jump_amount();
  // The item's own grid plays, also when another tab is shown.
  if (ktv_playlist* playlist = container->get_playlist()) playlist->schedule_play(container);
}

void ktv_playlistitem_advance_base::save(TiXmlElement& element) {
  const wxString direction = playlistitem_untranslated_word(jump_direction, {kGoBack, kGoForward, kGoTo});
  xml_attr_write_int(element, "CondJumpAmount", jump_amount);
  xml_attr_write_string(element, "CondJumpName", jump_cue_name.utf8_string());
  xml_attr_write_string(element, "CondJumpAmountString", jump_amount_list.utf8_string());
  xml_attr_write_string(element, "CondBackforthToken", direction.utf8_string());
  ktv_playlistitem::save(element);
}

void ktv_playlistitem_advance_base::load(const TiXmlElement& element, uint32_t load_key) {
  try {
    int amount = 0;
    if (xml_attr_read_int(element, "CondJumpAmount", amount)) jump_amount = amount;
    std::string text;
    if (xml_attr_read_string(element, "CondJumpName", text)) jump_cue_name = wxString::FromUTF8(text);
    if (xml_attr_read_string(element, "CondJumpAmountString", text)) {
      // A list that is too long leaves jump_amount_list as it was, and reading goes on with the
      // attributes that follow.
      if (text.size() > kMaxJumpAmountListLength) {
        KTV_ERROR(wxString::Format("PL002: CondJumpAmountString longer than %zu characters ignored.",
                                   kMaxJumpAmountListLength) +
                  row_col_suffix(position));
      } else {
        jump_amount_list = wxString::FromUTF8(text);
      }
    }
    if (xml_attr_read_string(element, "CondBackforthToken", text)) {
      // wxGetTranslation returns a text it has no entry for unchanged, so a foreign word reaches
      // the check below as it was stored.
      jump_direction = wxGetTranslation(wxString::FromUTF8(text));
    }
    ktv_playlistitem::load(element, load_key);
    const std::vector<wxString> words{playlistitem_translated_word(kGoBack), playlistitem_translated_word(kGoForward),
                                      playlistitem_translated_word(kGoTo)};
    // compute_target_row would take an unknown word for "Go back", so the default replaces it
    // here.
    if (std::find(words.begin(), words.end(), jump_direction) == words.end()) {
      jump_direction = playlistitem_translated_word(kGoForward);
      KTV_INFO(wxString("PL008: Playlist load error. Playlist was stored with translation active and loaded with "
                        "translation inactive. Set CondBackforthToken to default: Go forward") +
               row_col_suffix(position));
    }
    // Comes last so that a number list overrides the fixed CondJumpAmount read above.
    refresh_jump_amount();
  } catch (const std::exception& e) {
    // A failure is logged and goes no further; settings read before it stay in place.
    KTV_ERROR(e.what());
  } catch (...) {
    KTV_ERROR("PL002: Cannot load ktv_playlistitem_advance_base element. Possibly corrupted file.");
  }
}

void ktv_playlistitem_advance_base::draw_jump_controls(float width) {
  ImGui::SameLine();
  ImGui::SetNextItemWidth(width);
  wxString chosen;
  if (text_combo("##z", g_jump_direction_choices(), jump_direction, chosen)) {
    playlistitem_set_selected_jump_text(*this, JUMP_TEXT_DIRECTION, chosen);
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(width);
  if (jump_direction != playlistitem_translated_word(kGoTo)) {
    int amount = jump_amount;
    if (ImGui::InputInt("##x", &amount, 1, 100)) {
      // An amount of 0 targets the item's own row; a negative one would turn the chosen direction
      // round.
      amount = std::max(amount, 0);
      playlistitem_apply_edit<ktv_playlistitem_advance_base>(
          *this, [amount](ktv_playlistitem_advance_base& item) { item.jump_amount = amount; });
    }
  } else if (container) {
    if (text_combo("##y", container->get_cue_names(), jump_cue_name, chosen)) {
      playlistitem_set_selected_jump_text(*this, JUMP_TEXT_CUE_NAME, chosen);
    }
  }
}

void playlistitem_register_delay_condition(ktv_playlistitem& item, uint32_t delay_ms) {
  const double speed = timewarp_get_speed();
  const int64_t now = frame_clock_millis();
  // The cast back to int32_t restores the sign of a delay that was passed as uint32_t. Float holds
  // whole numbers exactly up to 16777216, about 4.6 hours in ms; longer delays may be rounded.
  const double delay = static_cast<double>(static_cast<float>(static_cast<int32_t>(delay_ms)));
  // A very slow time warp may put the time beyond what 64 bits hold: it then never comes.
  const double at = std::min(std::trunc(static_cast<double>(now) + delay / speed), 9.0e18);
  // With now 10000, a delay of 1000 and speed 2, this is 10500. The cap of 9.0e18 lies below the
  // int64_t maximum of about 9.22e18, so a huge time still fits the cast.
  const int64_t when = static_cast<int64_t>(at);
  // One pending jump at a time: a second action while waiting starts the wait again instead of
  // adding a second jump.
  item.clear_conditions();
  // Id 0 is the one on_child_event answers to; under another id the wait would end without a jump.
  item.add_condition(widget_condition_millis_after(when), ktv_wptr<ktv_widget>(&item), 0, true);
  // The same clock reading as the wait, so elapsed time and wait begin together.
  item.start_time = now;
}

void playlistitem_set_selected_jump_text(ktv_playlistitem& edited, t_jump_text_field field, const wxString& text) {
  playlistitem_apply_edit<ktv_playlistitem_advance_base>(edited, [&](ktv_playlistitem_advance_base& item) {
    (field == JUMP_TEXT_CUE_NAME ? item.jump_cue_name : item.jump_direction) = text;
  });
}
