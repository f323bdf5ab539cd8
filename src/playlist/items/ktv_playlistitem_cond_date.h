#pragma once
// The "Date Condition" cue item: when its row is played it compares the moment of the timer clock
// with a set date and jumps on the next frame when the moment lies "Before" or "After" it. The date
// is kept and stored as 64-bit seconds, so dates after 2038 stay what they were set to; an invalid
// date lies before every moment.

#include "playlist/items/ktv_playlistitem_cond_base.h"

#include <functional>
#include <optional>

struct t_playlistitem_cond_date_data {
  std::optional<int64_t> condition_date;  // milliseconds since 1970 UTC; empty: invalid
};

class ktv_playlistitem_cond_date
    : public ktv_playlistitem_with_fields<ktv_playlistitem_cond_date, t_playlistitem_cond_date_data,
                                          ktv_playlistitem_cond_base> {
 public:
  static constexpr const char* kElement = "PlaylistItemAdvance";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_cond_date element";
  static std::span<const t_playlistitem_field<t_playlistitem_cond_date_data>> fields();

  ktv_playlistitem_cond_date(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  wxString get_description() override;
  wxString get_title() override;
  wxString get_detail_text() override;

 protected:
  // An undo leaves the cell's label as it is.
  void on_state_restored() override {}
};

// Asks the operator for a day ("Enter date"), starting from the given moment: the local midnight
// of the chosen day, or nothing when cancelled. Replaceable for tests.
using t_date_prompt = std::function<std::optional<int64_t>(const std::optional<int64_t>& current_ms)>;
void playlistitem_set_date_prompt(t_date_prompt prompt);

// The moment's local date in the locale's short form ("%x"); empty for the invalid date.
wxString local_date_text(const std::optional<int64_t>& moment_ms);
