#pragma once
// ktv_playlistitem_advance_base: the jump of the cue items that move the playlist by themselves
// (Auto Step, Time Condition, Date Condition). It holds where to go ("Go back" or "Go forward" by an
// amount of rows, or "Go to" a named cue), computes the target row, jumps when the item's own
// condition fires, and saves and loads the jump settings.
//
// A jump makes the target the current cue of the item's own grid (after resetting every item of the
// grid when the target lies before the current cue) and asks the playlist to play that grid at its
// next update, whichever tab is shown then.
//
// The direction words are held translated in memory and untranslated in files. GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

#include <vector>

class TiXmlElement;

struct t_playlistitem_advance_base_data {
  int32_t jump_amount = 1;
  wxString jump_cue_name;
  wxString jump_amount_list;  // a number pool the amount is drawn from; empty: a fixed amount
  wxString jump_direction;    // translated "Go back", "Go forward" or "Go to"
};

// The three translated direction words "Go back", "Go forward", "Go to", filled by the first jump
// item and never refilled.
std::vector<wxString>& g_jump_direction_choices();

// Longest jump amount list read from a file; longer ones are refused.
inline constexpr size_t kMaxJumpAmountListLength = 1024;

class ktv_playlistitem_advance_base : public ktv_playlistitem, public t_playlistitem_advance_base_data {
 public:
  // The row the jump goes to (not clamped): the first row whose cue comment begins with the cue name
  // for "Go to" (-33 for none), otherwise the item's row plus or minus the amount.
  int32_t compute_target_row() const;
  // A new amount from the amount list, when there is one.
  void refresh_jump_amount();
  // The jump, when the item's condition (id 0) fires.
  void on_child_event(const t_widget_event& event) override;

 protected:
  ktv_playlistitem_advance_base(ktv_playlistcontainer* container, t_cue_position position);

  // The jump attributes, then the common ones.
  void save(TiXmlElement& element);
  void load(const TiXmlElement& element, uint32_t load_key);

  // The direction combo and the amount input or cue combo of the editors, each width wide; edits
  // go to every selected jump item.
  void draw_jump_controls(float width);
};

// What the jump base keeps in the history of a jump kind: the common state and the jump record.
struct t_playlistitem_jump_state {
  ktv_playlistitem_state common;
  t_playlistitem_advance_base_data jump;
};
template <>
struct t_playlistitem_parent_state<ktv_playlistitem_advance_base> {
  using type = t_playlistitem_jump_state;
  static type get(const ktv_playlistitem_advance_base& item) {
    return {static_cast<const ktv_playlistitem_state&>(item),
            static_cast<const t_playlistitem_advance_base_data&>(item)};
  }
  static void set(ktv_playlistitem_advance_base& item, type state) {
    static_cast<ktv_playlistitem_state&>(item) = std::move(state.common);
    static_cast<t_playlistitem_advance_base_data&>(item) = std::move(state.jump);
  }
};

// Registers "millis > now + delay / time-warp speed" on the item with the item as listener, in
// place of a condition still pending, and starts the item's run clock.
void playlistitem_register_delay_condition(ktv_playlistitem& item, uint32_t delay_ms);

enum t_jump_text_field { JUMP_TEXT_CUE_NAME, JUMP_TEXT_DIRECTION };
// Sets the text field of every selected jump item of the item's grid, then reinitialises every
// selected item.
void playlistitem_set_selected_jump_text(ktv_playlistitem& edited, t_jump_text_field field, const wxString& text);

// Translated and untranslated switch and direction words: the translation of word, and the
// untranslated word among words whose translation is text (text itself when none is).
wxString playlistitem_translated_word(const char* word);
wxString playlistitem_untranslated_word(const wxString& text, std::initializer_list<const char*> words);
