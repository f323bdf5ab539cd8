#pragma once
// The "Date Condition" cue item: when its row is played it compares the moment of the timer clock
// with a set date and jumps on the next frame when the moment lies "Before" or "After" it. The date
// is kept and stored as 64-bit seconds, so dates after 2038 stay what they were set to; an invalid
// date lies before every moment.

#include "core/ktv_undoable.h"
#include "playlist/items/ktv_playlistitem_cond_base.h"

#include <functional>
#include <optional>

struct t_playlistitem_cond_date_data {
  std::optional<int64_t> condition_date;  // milliseconds since 1970 UTC; empty: invalid
};

struct t_playlistitem_cond_date_undoable_state {
  ktv_playlistitem_state common;
  t_playlistitem_cond_date_data data;
  t_playlistitem_advance_base_data jump;
  wxString condition_switch;
};

class ktv_playlistitem_cond_date : public ktv_playlistitem_cond_base,
                                   public ktv_undoable<t_playlistitem_cond_date_undoable_state>,
                                   public t_playlistitem_cond_date_data {
 public:
  ktv_playlistitem_cond_date(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void store_undo_step() override;
  wxString get_description() override;
  wxString get_title() override;
  wxString get_detail_text() override;

  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void undo() override { ktv_undoable<t_playlistitem_cond_date_undoable_state>::undo(); }
  void redo() override { ktv_undoable<t_playlistitem_cond_date_undoable_state>::redo(); }

  t_playlistitem_cond_date_undoable_state get_state() override;
  void set_state(t_playlistitem_cond_date_undoable_state state) override;
};

// Asks the operator for a day ("Enter date"), starting from the given moment: the local midnight
// of the chosen day, or nothing when cancelled. Replaceable for tests.
using t_date_prompt = std::function<std::optional<int64_t>(const std::optional<int64_t>& current_ms)>;
void playlistitem_set_date_prompt(t_date_prompt prompt);

// The moment's local date in the locale's short form ("%x"); empty for the invalid date.
wxString local_date_text(const std::optional<int64_t>& moment_ms);
