/*
 * Implements the shared part of the timer clock conditions: the switch word, its storage and its
 * combo. The word is held translated and each comparison translates "Before" or "After" again, so
 * saving turns it back into the untranslated word and loading translates it. Derived items pass
 * their value and the set one to switch_holds and call register_condition when it returns true.
 * The free function local_time_of gives them the local calendar fields of a moment.
 */
#include "playlist/items/ktv_playlistitem_cond_base.h"

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "playlist/items/ktv_playlistitem_advance.h"
#include "playlist/ktv_playlistitem_editor.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <exception>

namespace {

constexpr const char* kBefore = "Before";
constexpr const char* kAfter = "After";

}  // namespace

bool local_time_of(int64_t moment_ms, std::tm& local) {
  // Plain integer division rounds towards zero and would put -1 ms into second 0. Adding 999
  // before dividing rounds down instead: -1 gives -1, -1000 gives -1 and -1001 gives -2.
  const int64_t seconds = moment_ms >= 0 ? moment_ms / 1000 : -((-moment_ms + 999) / 1000);
  const std::time_t t = static_cast<std::time_t>(seconds);
  return localtime_r(&t, &local) != nullptr;
}

std::vector<wxString>& g_condition_switch_choices() {
  static std::vector<wxString> choices;
  return choices;
}

ktv_playlistitem_cond_base::ktv_playlistitem_cond_base(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_advance_base(container, position) {
  std::vector<wxString>& choices = g_condition_switch_choices();
  // Only an empty list is filled, so further condition items don't append the two words again.
  // Until the first one is built the list has no entries.
  if (choices.empty()) {
    for (const char* word : {kBefore, kAfter}) choices.push_back(playlistitem_translated_word(word));
  }
  condition_switch = playlistitem_translated_word(kBefore);
}

void ktv_playlistitem_cond_base::register_condition() { playlistitem_register_delay_condition(*this, 0); }

void ktv_playlistitem_cond_base::update_cell_label() { playlistitem_label_from_title(*this); }

bool ktv_playlistitem_cond_base::is_after() const { return condition_switch == playlistitem_translated_word(kAfter); }

bool ktv_playlistitem_cond_base::switch_holds(int64_t value, int64_t set) const {
  if (is_after()) return value > set;
  if (condition_switch == playlistitem_translated_word(kBefore)) return value < set;
  // A word that is neither of the two translations makes the test fail for every value, so no jump
  // follows.
  return false;
}

void ktv_playlistitem_cond_base::save(TiXmlElement& element) {
  xml_attr_write_string(element, "CondSwitchToken",
                        playlistitem_untranslated_word(condition_switch, {kAfter, kBefore}).utf8_string());
  ktv_playlistitem_advance_base::save(element);
}

void ktv_playlistitem_cond_base::load(const TiXmlElement& element, uint32_t load_key) {
  playlistitem_guarded_load("ktv_playlistitem_cond_base element", [&] {
    std::string text;
    // Without the attribute the word already in the item stays, which is "Before" for a newly
    // built one.
    if (xml_attr_read_string(element, "CondSwitchToken", text)) {
      condition_switch = wxGetTranslation(wxString::FromUTF8(text));
    }
    ktv_playlistitem_advance_base::load(element, load_key);
    // The check runs on the translated word, so it catches a stored text that the active language
    // doesn't map to one of the two words. Falling back to "Before" keeps switch_holds from
    // failing for every value.
    if (condition_switch != playlistitem_translated_word(kAfter) &&
        condition_switch != playlistitem_translated_word(kBefore)) {
      condition_switch = playlistitem_translated_word(kBefore);
      KTV_ERROR(wxString("PL009: Playlist load error. Playlist was stored with translation active and loaded with "
                         "translation inactive. Set CondSwitchToken to default: Before") +
                wxString::Format(" (Row/Col:) %d/%d", position.row + 1, position.column + 1));
    }
  });
}

void ktv_playlistitem_cond_base::draw_switch_control(float width) {
  ImGui::SetNextItemWidth(width);
  const std::vector<wxString>& choices = g_condition_switch_choices();
  const std::string preview = condition_switch.utf8_string();
  if (!ImGui::BeginCombo("##p", preview.c_str())) return;
  for (size_t i = 0; i < choices.size(); ++i) {
    const bool selected = choices[i] == condition_switch;
    // Picking the word that is already set is ignored, so it doesn't count as an edit.
    if (ImGui::Selectable(choices[i].utf8_string().c_str(), selected) && !selected) {
      const wxString chosen = choices[i];
      playlistitem_apply_edit<ktv_playlistitem_cond_base>(
          *this, [&](ktv_playlistitem_cond_base& item) { item.condition_switch = chosen; });
    }
  }
  ImGui::EndCombo();
}
