// The playlist's transport, deferred requests, time code, IO and OSC, addresses and undo.

#include "playlist/ktv_playlist.h"

#include "clips/ktv_show_services.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "imgui/ktv_imgui_window_registry.h"
#include "io/ktv_osc.h"
#include "playlist/items/ktv_playlistitem.h"
#include "playlist/ktv_playlistcuecomment.h"
#include "core/ktv_osc_reply.h"
#include "widgets/ktv_widgetregistry.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/intl.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <charconv>

namespace {

constexpr const char* kSection = "/windows/misc/playlistgrid";
// reset_timecode_texts puts this into all three time code texts; after a locate, the locate text
// is then overwritten with the requested one.
constexpr const char* kNoTimecode = "XX:XX:XX:XX";

// A program-wide flag: hold_pause(true) made the pause.
bool g_drag_hold_active = false;

// Holds the one prompt of the program and returns it by reference, so
// playlist_set_go_to_cue_prompt can swap the dialog for another source of text. The default blocks
// until the box is closed. Cancel gives no value, which differs from OK on an empty field: that
// gives an empty text.
t_go_to_cue_prompt& go_to_cue_prompt() {
  static t_go_to_cue_prompt prompt = []() -> std::optional<wxString> {
    wxTextEntryDialog dialog(nullptr, wxGetTranslation("Enter cue number or name"), wxGetTranslation("Go to cue"),
                             wxString(), wxOK | wxCANCEL | wxCENTRE);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetValue();
  };
  return prompt;
}

// Accepts the text only if all of it is a number that fits an int. "12" passes, while "", "12a", "
// 12" and "+12" fail, as does a value too large. A minus sign is accepted.
bool decimal(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  return result.ec == std::errc() && result.ptr == end;
}

// Milliseconds as "%H:%M:%S".
wxString format_hms(int64_t ms) {
  // Negative times count as 0 and part seconds are dropped: 3725999 ms is 3725 s, shown as
  // 01:02:05. Hours do not wrap at 24.
  const int64_t s = std::max<int64_t>(ms, 0) / 1000;
  return wxString::Format("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                          static_cast<long long>(s % 60));
}

void timewarp_reset() {
  // The hook is optional; calling an empty std::function would throw.
  if (playlist_timewarp().reset) playlist_timewarp().reset();
}

bool playlist_tab_active() {
  // Without show services the tab counts as inactive, which turns off both the Delete key and undo
  // here.
  ktv_show_services* show = show_services();
  return show && show->is_playlist_tab_active();
}

}  // namespace

// Returned by reference so that code assigning a hook changes what timewarp_reset calls from then
// on.
t_playlist_timewarp& playlist_timewarp() {
  static t_playlist_timewarp hooks;
  return hooks;
}

// An empty prompt is allowed: go_to_cue_prompted then does nothing.
void playlist_set_go_to_cue_prompt(t_go_to_cue_prompt prompt) { go_to_cue_prompt() = std::move(prompt); }

// ---- construction ----

ktv_playlist::ktv_playlist()
    : ktv_filesaveable("playlist", "*.ktvplaylist", wxGetTranslation("Select a Playlist").utf8_string()) {
  play_button.toggled = true;
  // The transport's play button always shows play; the running state is the grid's and the status's.
  play_button.show_play_glyph = true;
  cue_time_previous.set_text("00:00:00");
  cue_time_next.set_text("00:00:00");
  cue_title_previous.set_text(wxGetTranslation("(no clip)"));
  cue_title_next.set_text(wxGetTranslation("(no clip)"));
  panel_member_.set_window_name("Panel");
  const ktv_wptr<ktv_widget> self(this);
  if (g_widgetregistry) g_widgetregistry->add_update_widget(self);
  {
    ktv_undo_group_scope group(0);
    add_container();
  }
  dock_sizer_.add_member(&panel_member_, 3, 0.35f, 0);
  if (active_container_ >= static_cast<int32_t>(containers_.size())) active_container_ = 0;
  const std::pair<const char*, std::pair<ktv_widget*, int32_t>> children[] = {
      {"GoToStart", {&step_first_button, PLAYLIST_CHILD_GO_TO_START}},
      {"GoToPrev", {&step_prev_button, PLAYLIST_CHILD_GO_TO_PREV}},
      {"Play", {&play_button, PLAYLIST_CHILD_PLAY}},
      {"SkipToNext", {&skip_to_next_button, PLAYLIST_CHILD_SKIP_TO_NEXT}},
      {"Pause", {&pause_button, PLAYLIST_CHILD_PAUSE}},
      {"GoToNext", {&step_next_button, PLAYLIST_CHILD_GO_TO_NEXT}},
      {"GoToCue", {&go_to_cue_button, PLAYLIST_CHILD_GO_TO_CUE}},
      {"GoToCueAndPlay", {&go_to_cue_and_play_button, PLAYLIST_CHILD_GO_TO_CUE_AND_PLAY}},
  };
  // Each button gets a name, which resolve_address matches, and an id, which comes back as the
  // child index in on_child_event.
  for (const auto& [name, child] : children) {
    add_child(name, child.first);
    child.first->set_parent(self, child.second);
  }
  {
    // reset_timecode_texts takes no lock of its own, so its callers have to hold timecode_lock_.
    std::lock_guard lock(timecode_lock_);
    reset_timecode_texts();
  }
  ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>::receive_all_events();
  ktv_mutual_exclusive_eventreceiver<wxMouseEvent>::receive_all_events();
  {
    ktv_singleton_ref<ktv_configuration> config;
    zoom_ = static_cast<float>(config->get_double(kSection, "slider_ui_playlist_zoom", 1));
  }
}

ktv_playlist::~ktv_playlist() {
  while (!containers_.empty()) containers_.pop_back();
  ktv_singleton_ref<ktv_configuration> config;
  config->set_double(kSection, "slider_ui_playlist_zoom", zoom_);
}

ktv_playlistcontainer* ktv_playlist::add_container() {
  auto grid = std::make_unique<ktv_playlistcontainer>(this);
  // The child index is the list size before the grid is added, so it equals the grid's place in
  // containers_. on_child_event relies on that when it passes the index to set_active_index.
  grid->set_parent(ktv_wptr<ktv_widget>(this), static_cast<int32_t>(containers_.size()));
  dock_sizer_.add_member(grid.get(), -1, 0.5f, 0);
  containers_.push_back(std::move(grid));
  // The playlist owns the grid. The raw pointer survives later additions, because the list moves
  // its unique_ptr entries and not the grids.
  return containers_.back().get();
}

namespace {
// Whether two undo states hold the same cells and cue comments.
bool same_cells(const t_playlist_undo_state& a, const t_playlist_undo_state& b) {
  // Lists of different length are unequal. Other parts of a grid's state are left out, so a
  // difference in those alone does not count.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const ktv_playlistcontainer_state& x, const ktv_playlistcontainer_state& y) {
                      return x.columns == y.columns && x.comments == y.comments;
                    });
}
}  // namespace

void ktv_playlist::clear_all() {
  // Spans the whole function, so the state pushed before clearing and the one stored after it fall
  // under the same group.
  ktv_undo_group_scope one_step(0);
  if (undo_enabled()) {
    const auto& states = undo_states();
    const size_t shown = static_cast<size_t>(undo_position());
    // If the state at the current undo position is not what the grids hold now, the present cells
    // are pushed first; otherwise undoing the clear would bring back older cells. An empty history
    // also takes this path.
    if (shown >= states.size() || !same_cells(states[shown], get_state())) {
      push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_UNGROUPED);
    }
  }
  for (const auto& grid : containers_) grid->clear();
  store_undo_step(false);
}

// ---- the active grid ----

ktv_wptr<ktv_playlistcontainer> ktv_playlist::get_active_container() {
  ktv_playlistcontainer* grid = active_grid();
  return grid ? ktv_wptr<ktv_playlistcontainer>(grid) : ktv_wptr<ktv_playlistcontainer>();
}

ktv_playlistcontainer* ktv_playlist::active_grid() {
  // The index is checked on every use, so callers get null rather than a grid outside the list and
  // must test for it.
  if (active_container_ < 0 || active_container_ >= static_cast<int32_t>(containers_.size())) return nullptr;
  return containers_[static_cast<size_t>(active_container_)].get();
}

void ktv_playlist::set_active_index(int32_t index) {
  if (index >= 0 && index < static_cast<int32_t>(containers_.size())) active_container_ = index;
}

// ---- transport ----

void ktv_playlist::play() {
  // While paused, play means resume: the current cue carries on and play_func is not called.
  if (paused_) {
    toggle_pause();
  } else if (ktv_playlistcontainer* grid = active_grid()) {
    grid->play_func(true);
  }
}

void ktv_playlist::toggle_pause() {
  const bool was_paused = paused_;
  ktv_playlistcontainer* grid = active_grid();
  // With no active grid the pause state stays as it was, so callers cannot assume that it flipped.
  if (!grid) return;
  grid->set_paused(!was_paused);
  // The time warp is reset on entering a pause, not on leaving it.
  if (!was_paused) timewarp_reset();
  paused_ = !was_paused;
  // The button's flag is the opposite of paused_: it is true while the playlist is not paused.
  // reset_items_for_cue keeps to the same rule.
  pause_button.toggled = was_paused;
  if (g_osc) g_osc->request_update();
}

void ktv_playlist::pause_resume() {
  if (paused_) {
    play();
  } else {
    toggle_pause();
  }
}

void ktv_playlist::hold_pause(bool hold) {
  // Drops a stale mark. If the playlist was resumed by other means during a hold, a later pause
  // made by the user must not be released by hold_pause(false).
  if (!paused_) g_drag_hold_active = false;
  if (hold) {
    // A pause that was already there is not marked, so letting go leaves it in place.
    if (paused_) return;
    toggle_pause();
    // Copies the result instead of true, because toggle_pause does nothing without an active grid.
    g_drag_hold_active = paused_;
  } else if (paused_ && g_drag_hold_active) {
    play();
    g_drag_hold_active = false;
  }
}

// Also ends a pause, so a play() that follows starts the cue instead of resuming. The cue is
// applied to all grids, not just the active one.
void ktv_playlist::reset_items_for_cue(int32_t cue) {
  paused_ = false;
  pause_button.toggled = true;
  for (const auto& grid : containers_) grid->reset_items_for_cue(cue);
}

void ktv_playlist::go_to_start() {
  // An active grid implies that the list is not empty, which the access to containers_[0] below
  // needs.
  if (!active_grid()) return;
  reset_items_for_cue(0);
  active_container_ = 0;
  containers_[0]->go_to_start();
  update_cue_info();
  prepare_all();
  timewarp_reset();
}

void ktv_playlist::go_to_prev() {
  play_button.toggled = false;
  ktv_playlistcontainer* grid = active_grid();
  if (!grid) return;
  if (grid->can_step_prev()) {
    grid->step_prev();
    // Comes after the step, so that the items are reset for the cue arrived at. At the first cue
    // nothing is reset, but the texts are still refreshed and the grids prepared.
    reset_items_for_cue(grid->get_current_cue());
  }
  update_cue_info();
  prepare_all();
}

void ktv_playlist::go_to_next() {
  ktv_playlistcontainer* grid = active_grid();
  if (!grid) return;
  if (grid->can_step_next()) grid->step_next();
  play_button.toggled = false;
  pause_button.toggled = true;
  update_cue_info();
}

void ktv_playlist::skip_to_next() {
  ktv_playlistcontainer* grid = active_grid();
  if (!grid) return;
  // Resets for the coming cue before stepping. This also clears paused_, without which play() at
  // the end would toggle the pause instead of starting the cue.
  reset_items_for_cue(grid->get_current_cue() + 1);
  go_to_next();
  play();
}

void ktv_playlist::go_to_cue(const wxString& text) {
  ktv_playlistcontainer* grid = active_grid();
  if (!grid) return;
  grid->select_item({});
  grid->go_to_cue(text, true);
  // Reads the current cue back from the grid, since the text may be a name and the row is known
  // only after the jump.
  reset_items_for_cue(grid->get_current_cue());
}

void ktv_playlist::go_to_cue_prompted() {
  const std::optional<wxString> text = go_to_cue_prompt() ? go_to_cue_prompt()() : std::nullopt;
  // Cancelling the box leaves the show where it is.
  if (!text) return;
  go_to_cue(*text);
}

void ktv_playlist::prepare_all() {
  for (const auto& grid : containers_) grid->prepare_play_func();
}

int32_t ktv_playlist::schedule_play(ktv_playlistcontainer* grid) {
  // Notes the request for update() to carry out, so the caller returns before anything plays.
  // There is one slot: a second call replaces the first. A null grid means whichever grid is
  // active when update() gets to it.
  scheduled_play_frame_ = g_frame_counter.load() + 1;
  scheduled_grid_ = grid ? ktv_wptr<ktv_playlistcontainer>(grid) : ktv_wptr<ktv_playlistcontainer>();
  return scheduled_play_frame_;
}

void ktv_playlist::update_cue_info() {
  ktv_playlistcontainer* grid = active_grid();
  if (!grid) return;
  // -33 means that there is no current cue; the first row is then shown as the next one.
  const int32_t cue = grid->get_current_cue() == -33 ? 0 : grid->get_current_cue();
  if (ktv_wptr<ktv_playlistitem> previous = grid->get_item({0, cue - 1})) {
    cue_title_previous.set_text(grid->get_previous_row_title());
    cue_time_previous.set_text(format_hms(previous->get_remaining_ms()));
  } else {
    cue_title_previous.clear_text();
    cue_time_previous.clear_text();
  }
  // The time shown for a row is that of its longest item: with 4000, 9000 and 2000 ms it is
  // 00:00:09. The first item found is taken even at 0 ms, so a row of such items still shows its
  // title, and the texts are cleared only when the row has no item.
  ktv_playlistitem* longest = nullptr;
  int32_t longest_ms = 0;
  for (int32_t c = 0; c < grid->get_grid_size().column; ++c) {
    ktv_playlistitem* item = grid->get_item({c, cue}).raw();
    if (!item) continue;
    const int32_t ms = item->get_remaining_ms();
    if (!longest || ms > longest_ms) {
      longest = item;
      longest_ms = ms;
    }
  }
  if (longest) {
    cue_title_next.set_text(grid->get_current_row_title());
    cue_time_next.set_text(format_hms(longest_ms));
  } else {
    cue_title_next.clear_text();
    cue_time_next.clear_text();
  }
}

// ---- events ----

void ktv_playlist::on_child_event(const t_widget_event& event) {
  const t_widget_event_kind kind = event.kind;
  const int32_t index = event.child();
  // Handled ahead of the button ids and without looking at the child index, so a cue change from
  // any child refreshes the texts.
  if (kind == t_widget_event_kind::CUE_CHANGED) {
    update_cue_info();
    return;
  }
  if (kind == t_widget_event_kind::CONDITION_FIRED && index == PLAYLIST_EVENT_DELAYED_PLAY) {
    // The delayed start of a loaded show.
    update_cue_info();
    play();
    return;
  }
  ktv_playlistcontainer* grid = active_grid();
  if (button_event_is_click(kind)) {
    switch (index) {
      case PLAYLIST_CHILD_GO_TO_START:
        go_to_start();
        return;
      case PLAYLIST_CHILD_GO_TO_PREV:
        go_to_prev();
        return;
      case PLAYLIST_CHILD_SKIP_TO_NEXT:
        skip_to_next();
        return;
      case PLAYLIST_CHILD_PAUSE:
        toggle_pause();
        return;
      case PLAYLIST_CHILD_PLAY:
        if (paused_) {
          toggle_pause();
        } else if (grid) {
          grid->play_func(true);
        }
        return;
      case PLAYLIST_CHILD_GO_TO_NEXT:
        if (!grid) return;
        // The button resets and prepares the grids for the coming cue before stepping;
        // go_to_next() by itself does not, so code calling it directly has to do so if needed, as
        // skip_to_next does with the reset.
        reset_items_for_cue(grid->get_current_cue() + 1);
        prepare_all();
        go_to_next();
        return;
      case PLAYLIST_CHILD_GO_TO_CUE:
        go_to_cue_prompted();
        return;
      default:
        // Other indices are taken as a grid's place in the list, so a click in a grid makes it
        // active. Indices outside the list are ignored.
        set_active_index(index);
        return;
    }
  }
  if (kind == t_widget_event_kind::VALUE_CHANGED && grid) {
    if (index == PLAYLIST_CHILD_GO_TO_CUE) {
      // The value is used as the row without an offset, whereas the "and play" control below
      // counts from 1: there 3 selects row 2 and starts it, and 0 does nothing.
      grid->set_current_cue(static_cast<int32_t>(event.value), true);
      reset_items_for_cue(grid->get_current_cue());
    } else if (index == PLAYLIST_CHILD_GO_TO_CUE_AND_PLAY && event.value > 0) {
      grid->set_current_cue(static_cast<int32_t>(event.value - 1), true);
      reset_items_for_cue(grid->get_current_cue());
      play();
    }
  }
}

void ktv_playlist::update() {
  bool advanced = false;
  std::string processed, locate;
  {
    // The lock covers just the comparison and the copies. The cue check below works on the copies,
    // so code setting a time code need not wait for it.
    std::lock_guard lock(timecode_lock_);
    // An equal text also counts, so the grids are checked again while the time code stands still.
    // A text that compares lower is not taken over; set_locate_timecode_text resets the texts so
    // that an earlier time can follow.
    if (timecode_text_compare(timecode_latest_, timecode_processed_) >= 0) {
      timecode_processed_ = timecode_latest_;
      advanced = true;
    }
    processed = timecode_processed_;
    locate = timecode_locate_;
  }
  if (advanced) {
    for (const auto& grid : containers_) grid->check_timecode_cues(processed, locate);
  }
  // Reads and clears the request in one step, so one that arrives during go_to_start() is kept for
  // the next update.
  if (go_to_start_requested_.exchange(false)) go_to_start();
  if (scheduled_play_frame_ != -33 && scheduled_play_frame_ >= g_frame_counter.load()) {
    // Cleared before playing, so that a new schedule_play made while the cue starts is not wiped
    // out.
    scheduled_play_frame_ = -33;
    ktv_playlistcontainer* grid = scheduled_grid_ ? scheduled_grid_.raw() : active_grid();
    scheduled_grid_.reset();
    if (paused_) {
      toggle_pause();
    } else if (grid) {
      grid->play_func(true);
    }
  }
  ktv_widget::update();
}

// ---- time code ----

void ktv_playlist::reset_timecode_texts() { timecode_latest_ = timecode_processed_ = timecode_locate_ = kNoTimecode; }

void ktv_playlist::set_timecode_text(const std::string& text) {
  std::lock_guard lock(timecode_lock_);
  timecode_latest_ = text;
}

void ktv_playlist::set_locate_timecode_text(const std::string& text) {
  // Only leaves a request; the jump itself happens in update().
  go_to_start_requested_ = true;
  std::lock_guard lock(timecode_lock_);
  reset_timecode_texts();
  timecode_locate_ = text;
}

std::string ktv_playlist::timecode_latest() {
  std::lock_guard lock(timecode_lock_);
  return timecode_latest_;
}

// ---- keys and mouse ----

t_eventreceiver_event_result ktv_playlist::handle_event(ktv_wxkeyevent event) {
  if (event.kind != ktv_wxkeyevent::KEY_CHAR || event.GetKeyCode() != WXK_DELETE) return EVENT_PASSED_ON;
  if (!playlist_tab_active()) return EVENT_PASSED_ON;
  const ktv_wptr<ktv_widget> under = imgui_window_registry_widget_under_mouse();
  // The widget under the mouse just decides whether Delete is meant for the playlist. The cells
  // cleared are those selected in the active grid.
  if (!under || under->get_type() != WIDGET_TYPE_PLAYLISTCONTAINER) return EVENT_PASSED_ON;
  if (ktv_playlistcontainer* grid = active_grid()) grid->clear_selected_cells();
  return EVENT_CONSUMED;
}

t_eventreceiver_event_result ktv_playlist::handle_event(wxMouseEvent) { return EVENT_PASSED_ON; }

// ---- IO and OSC ----

void ktv_playlist::write_reply(osc::OutboundPacketStream& reply) {
  const char* state = "stopped";
  if (ktv_playlistcontainer* grid = active_grid(); grid && grid->get_running_ms() > 0) state = "playing";
  // Tested last so that a pause wins over "playing".
  if (paused_) state = "paused";
  reply << state;
}

bool ktv_playlist::handle_command(const osc::ReceivedMessage& message, const std::string& id_string) {
  osc::ReceivedMessageArgumentIterator it = message.ArgumentsBegin();
  // With an id string the first argument is the address and is stepped over.
  if (!id_string.empty() && it != message.ArgumentsEnd()) ++it;
  if (it != message.ArgumentsEnd() && it->IsString() && wxString(it->AsStringUnchecked()).IsSameAs("select", false)) {
    osc::ReceivedMessageArgumentIterator name = it;
    ++name;
    // "select" is handled here only when a text follows, so a numeric argument goes on to the base
    // class with the message untouched.
    if (name != message.ArgumentsEnd() && name->IsString()) {
      go_to_cue(wxString::FromUTF8(name->AsStringUnchecked()));
      return true;
    }
  }
  return ktv_widget::handle_command(message, id_string);
}

void ktv_playlist::write_osc_state(const std::string& prefix, std::map<std::string, float>& state) {
  // One slash between the prefix and "playlist/", whether or not the prefix ends in one.
  const std::string key = (!prefix.empty() && prefix.back() == '/' ? prefix : prefix + "/") + "playlist/";
  ktv_playlistcontainer* grid = active_grid();
  state[key + "play_state"] = grid && grid->get_running_ms() > 0 ? 1.0f : 0.0f;
  state[key + "pause_state"] = paused_ ? 1.0f : 0.0f;
  for (size_t i = 0; i < containers_.size(); ++i) {
    containers_[i]->write_osc_state(key + "playlistcontainer" + std::to_string(i) + "/", state);
  }
}

ktv_wptr<ktv_widget> ktv_playlist::resolve_address(t_address_elements e) {
  // An empty address means the playlist itself.
  if (e.empty()) return ktv_wptr<ktv_widget>(this);
  // Child names match without regard to case: "gotostart" reaches "GoToStart".
  if (children) {
    for (const auto& child : *children) {
      if (child && widget_address_equals_nocase(e[0], child->get_name().c_str())) return child;
    }
  }
  if (e[0] != "container") return {};
  const ktv_wptr<ktv_playlistcontainer> container = get_active_container();
  if (e.size() == 2 && (e[1] == "active" || e[1] == "1")) return container;
  int column, row;
  // Columns and rows count from 1 here: 3 as the fourth part and 5 as the sixth give the item at
  // column 2, row 4. Column 0 stands for the row's own widget, and there the row number is passed
  // on unchanged.
  if (e.size() == 6 && container && decimal(e[3], column) && decimal(e[5], row)) {
    return column != 0 ? container->get_item(column - 1, row - 1) : container->get_row_widget(row);
  }
  return {};
}

// ---- undo ----

bool ktv_playlist::undo_enabled() {
  ktv_singleton_ref<ktv_configuration> config;
  // Undo is on unless the setting says otherwise.
  return config->get_bool(kSection, "checkbox_playlist_undo", true);
}

void ktv_playlist::store_undo_step(bool forced) {
  if (undo_enabled()) push_state(ktv_wptr<ktv_widget>(this), forced ? UNDO_MODE_FORCED : UNDO_MODE_NORMAL);
}

t_playlist_undo_state ktv_playlist::get_state() {
  t_playlist_undo_state states;
  for (const auto& grid : containers_) states.push_back(grid->get_state());
  return states;
}

void ktv_playlist::set_state(t_playlist_undo_state states) {
  // The transport goes back to the start before the cells are replaced, and restart_after_change
  // does so again afterwards for the new ones.
  go_to_start();
  // Filling the grids would otherwise be able to record undo steps of its own while one is being
  // applied.
  undo_set_suspended(true);
  // Stops at the shorter list, so a state with fewer grids leaves the remaining grids as they are.
  for (size_t i = 0; i < states.size() && i < containers_.size(); ++i) containers_[i]->set_state(states[i]);
  undo_set_suspended(false);
  restart_after_change();
}

void ktv_playlist::restart_after_change() {
  // Set before the empty check, so the index is back at 0 even without grids. Unlike
  // go_to_start(), this does not need the earlier index to be valid.
  active_container_ = 0;
  if (containers_.empty()) return;
  reset_items_for_cue(0);
  containers_[0]->go_to_start();
  update_cue_info();
  prepare_all();
  timewarp_reset();
}

// Undo answers only while the playlist tab is in front, whether or not any steps are stored.
bool ktv_playlist::can_undo() { return playlist_tab_active(); }
