#pragma once
// ktv_playlistitem_cond_base: the base of the cue items that test the timer clock once, when their
// row is played, and jump on the next frame when the test holds. It adds the switch "Before" or
// "After" (translated in memory, untranslated in files) to the jump of ktv_playlistitem_advance_base.
// A pause of the playlist leaves a pending jump in place.

#include "playlist/items/ktv_playlistitem_advance_base.h"

#include <ctime>

struct t_playlistitem_cond_base_data {
  wxString condition_switch;  // translated "Before" or "After"
};

// The local calendar time of a moment (milliseconds since 1970 UTC, seconds rounded towards the
// past); false when the moment has none.
bool local_time_of(int64_t moment_ms, std::tm& local);

// The two translated switch words "Before", "After", filled by the first condition item.
std::vector<wxString>& g_condition_switch_choices();

class ktv_playlistitem_cond_base : public ktv_playlistitem_advance_base, public t_playlistitem_cond_base_data {
 public:
  // The jump on the next frame.
  virtual void register_condition();

  void post_action() override { post_action_reset(); }
  int32_t get_remaining_ms() override { return 0; }
  void update_cell_label() override;

  // The test: "After" and value above the set one, or "Before" and below it. Equal never holds.
  bool switch_holds(int64_t value, int64_t set) const;
  bool is_after() const;

 protected:
  ktv_playlistitem_cond_base(ktv_playlistcontainer* container, t_cue_position position);

  // CondSwitchToken, then the jump attributes and the common ones.
  void save(TiXmlElement& element);
  void load(const TiXmlElement& element, uint32_t load_key);

  // The switch combo of the editors; a change goes to every selected condition item.
  void draw_switch_control(float width);
};

// What the condition base keeps in the history of a condition kind: the jump base's state and the
// switch.
struct t_playlistitem_condition_state {
  t_playlistitem_jump_state jump;
  wxString condition_switch;
};
template <>
struct t_playlistitem_parent_state<ktv_playlistitem_cond_base> {
  using type = t_playlistitem_condition_state;
  static type get(const ktv_playlistitem_cond_base& item) {
    return {t_playlistitem_parent_state<ktv_playlistitem_advance_base>::get(item), item.condition_switch};
  }
  static void set(ktv_playlistitem_cond_base& item, type state) {
    t_playlistitem_parent_state<ktv_playlistitem_advance_base>::set(item, std::move(state.jump));
    item.condition_switch = std::move(state.condition_switch);
  }
};
