// The cue grid's execution: playing a row, moving the current cue, resets and pauses, the running
// trigger register, time code cues and the preparation before a show.

#include "playlist/ktv_playlistcontainer.h"

#include "compositing/ktv_layer.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_configuration.h"
#include "io/ktv_osc.h"
#include "media/ktv_globalmediacache.h"
#include "playlist/items/ktv_playlistitem.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcuecomment.h"

#include <wx/log.h>

#include <algorithm>
#include <string_view>

namespace {

// Plays the grid row by row. current_cue_ is the row that plays next, so current_cue_ - 1 is taken
// as the row played last; play_func runs one row and moves the index on through set_current_cue.
// running_triggers_ lists by column the triggers with a clip on a layer, and the resets, the
// remaining time and the column stop read it. Incoming time code picks a row and has the playlist
// schedule its play. prepare_play_func readies the items beforehand and asks the media cache for
// textures.
constexpr const char* kSection = "/windows/misc/playlistgrid";
constexpr uint32_t kGlBgra = 0x80E1, kGlRgba8 = 0x8058;

// Accepts null and answers null for it; the type tag is compared first, so other kinds never reach
// the dynamic_cast.
ktv_playlistitem_trigger* as_trigger(ktv_playlistitem* item) {
  return item && item->type == PLAYLISTITEM_TRIGGER ? dynamic_cast<ktv_playlistitem_trigger*>(item) : nullptr;
}

// The set without entries whose item is gone.
void prune(std::set<ktv_wptr<ktv_playlistitem>>& set) {
  std::set<ktv_wptr<ktv_playlistitem>> kept;
  for (const auto& entry : set) {
    if (entry) kept.insert(entry);
  }
  set.swap(kept);
}

}  // namespace

// ---- execution ----

namespace {
// A depth rather than a flag: when an inner scope closes, the outer one still counts as open.
int by_hand_depth = 0;  // GUI thread
}  // namespace

ktv_cue_by_hand_scope::ktv_cue_by_hand_scope() { ++by_hand_depth; }
ktv_cue_by_hand_scope::~ktv_cue_by_hand_scope() { --by_hand_depth; }
bool ktv_cue_by_hand_scope::active() { return by_hand_depth > 0; }

// Not a pure query: get_running_ms may empty the running register when it meets an entry whose
// item is gone.
bool ktv_playlistcontainer::cue_may_ask_operator() {
  if (!ktv_cue_by_hand_scope::active()) return false;
  if (playlist_ && playlist_->is_paused()) return false;
  return get_running_ms() <= 0;
}

void ktv_playlistcontainer::play_func(bool defer) {
  const ktv_unattended_load_scope unattended;  // a cue runs in the show: it asks nobody
  const int32_t rows = get_row_count();
  if (rows == 0) return;
  if (current_cue_ < 0 || current_cue_ >= rows) {
    wxLogDebug("%s", wxString::Format("warn, jump outside playlist range %d", current_cue_));
    return;
  }
  // This is -1 while the first row is still to play, so it may index a column only behind the
  // current_cue_ > 0 test.
  const int32_t played = current_cue_ - 1;
  // A deferred play is held back while the row played last has a manual-end trigger with a clip on
  // a layer. The first one found, by column, gets a clip end condition, and the function returns
  // without running an item or moving the cue.
  if (defer && current_cue_ > 0) {
    for (const t_column& column : columns_) {
      ktv_playlistitem_trigger* trigger = as_trigger(column[static_cast<size_t>(played)].raw());
      if (trigger && trigger->get_trigger_mode() == CLIP_TRIGGER_MANUAL_END_CLIP && trigger->get_placed_layer()) {
        trigger->add_clip_end_condition();
        return;
      }
    }
  }
  // The column list is read by index: an item's action may grow the grid.
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (ktv_playlistitem* item = columns_[c][static_cast<size_t>(current_cue_)].raw()) {
      if (!item->is_action_skipped()) item->action();
    }
    // After its own item has acted, the column's rows above get post_action, from the nearest up
    // to row 0. The column index is tested again on each pass because the actions called here may
    // change the grid.
    for (int32_t r = current_cue_ - 1; r >= 0 && c < columns_.size(); --r) {
      ktv_playlistitem* above = columns_[c][static_cast<size_t>(r)].raw();
      if (above && !above->is_action_skipped()) above->post_action();
    }
  }
  // set_current_cue clamps to the last row: in a grid of 10 rows, playing row 9 asks for 10 and
  // stays at 9.
  set_current_cue(current_cue_ + 1, true);
  if (g_osc) g_osc->request_update();
}

bool ktv_playlistcontainer::set_current_cue(int32_t row, bool scroll) {
  const int32_t rows = get_row_count();
  // An empty grid has no upper bound to clamp to, so there only negative rows are raised to 0.
  current_cue_ = rows > 0 ? std::clamp(row, 0, rows - 1) : std::max(row, 0);
  bool follow = true;
  {
    ktv_singleton_ref<ktv_configuration> config;
    follow = config->get_bool(kSection, "checkbox_playlist_autofollow", true);
    if (scroll) config->get_bool(kSection, "checkbox_playlist_autoscroll", true);
  }
  if (ktv_playlistitem* current = current_item_.raw()) {
    // The item being edited follows only if it stood on the row played before. When row 4 has
    // played, current_cue_ becomes 5: an item in row 3 hands over to row 4 of its column, while
    // one in another row stays current.
    if (follow && current->get_position().row == current_cue_ - 2) {
      select_item(get_item({current->get_position().column, current_cue_ - 1}));
    }
  }
  notify_parent();
  return true;
}

// Only moves the index: no item acts and nothing is reset, unlike step_prev.
void ktv_playlistcontainer::step_next() { set_current_cue(current_cue_ + 1, true); }

// Resets every item before moving back, also when the cue is already at row 0 and the clamp keeps
// it there.
void ktv_playlistcontainer::step_prev() {
  reset_all_items();
  set_current_cue(current_cue_ - 1, true);
}

bool ktv_playlistcontainer::go_to_start() {
  // Codes fired earlier may fire again from here on; without this a second run of the show would
  // skip its time code cues.
  fired_timecodes_.clear();
  reset_all_items();
  if (get_row_count() < 2) {
    // A grid of fewer than two rows gets no current cue; play_func returns at once on the negative
    // index.
    current_cue_ = -33;
    return false;
  }
  current_cue_ = 0;
  return true;
}

void ktv_playlistcontainer::reset_state() {
  select_item(get_item({0, 0}));
  go_to_start();
}

bool ktv_playlistcontainer::can_step_next() const {
  return columns_.empty() ? current_cue_ < 0 : current_cue_ < get_row_count();
}

void ktv_playlistcontainer::reset_all_items() {
  std::map<int32_t, std::set<ktv_wptr<ktv_playlistitem>>> running;
  // The register is emptied before any item is reset, so a set_running_trigger call made during
  // the loops cannot alter the sets being walked.
  running.swap(running_triggers_);
  // The clips of triggers that left their cells go with the others.
  for (const auto& [column, set] : running) {
    for (const auto& entry : set) {
      // Items still in a cell are left to the loop over the columns, which keeps them from being
      // reset twice.
      if (ktv_playlistitem* item = entry.raw(); item && !item->in_grid) item->post_action_reset();
    }
  }
  for (const t_column& column : columns_) {
    for (const auto& cell : column) {
      ktv_playlistitem* item = cell.raw();
      if (item && item->type != PLAYLISTITEM_NONE) item->post_action_reset();
    }
  }
}

void ktv_playlistcontainer::reset_items_for_cue(int32_t row) {
  for (const t_column& column : columns_) {
    std::set<std::string> names;
    // Walks each column from the bottom row upwards, starting every column with an empty set of
    // names.
    for (auto it = column.rbegin(); it != column.rend(); ++it) {
      if (ktv_playlistitem* item = it->raw()) item->reset_running_state(row, names);
    }
  }
}

void ktv_playlistcontainer::set_paused(bool paused) {
  for (const t_column& column : columns_) {
    for (const auto& cell : column) {
      if (ktv_playlistitem* item = cell.raw()) item->on_pause_changed(paused);
    }
  }
}

int32_t ktv_playlistcontainer::get_running_ms() {
  // Once a row has played, its longest remaining time is the answer: 4000 ms in one column and
  // 9000 in another give 9000. Otherwise, as at row 0, the running register is asked.
  if (current_cue_ > 0 && !columns_.empty() && current_cue_ - 1 < get_row_count()) {
    // Every column counts: clips may run in any of them. A trigger counts while its clip is on
    // stage or its start waits; once its clip is gone it no longer keeps the show playing.
    int32_t longest = 0;
    for (const t_column& column : columns_) {
      if (ktv_playlistitem* item = column[static_cast<size_t>(current_cue_ - 1)].raw()) {
        const ktv_playlistitem_trigger* trigger = as_trigger(item);
        if (trigger && !trigger->is_running()) continue;
        longest = std::max(longest, item->get_remaining_ms());
      }
    }
    return longest;
  }
  for (auto& [column, set] : running_triggers_) {
    if (set.empty()) continue;
    // Only the first entry of the first filled column is looked at. If its item is gone the whole
    // register is dropped and the grid counts as not running.
    ktv_playlistitem* first = set.begin()->raw();
    if (!first) {
      running_triggers_.clear();
      return 0;
    }
    return first->get_remaining_ms();
  }
  return 0;
}

// ---- running triggers ----

void ktv_playlistcontainer::set_running_trigger(const ktv_wptr<ktv_playlistitem>& item,
                                                const ktv_wptr<ktv_layer>& layer) {
  if (!item) return;
  // The column comes from the item's present position, so an item must be unregistered before that
  // changes, or it is looked for under the wrong column.
  const int32_t column = item->get_position().column;
  // A layer registers the item, an empty one takes it out. Both ways drop entries whose items are
  // gone, and a column left without entries loses its map key.
  if (layer) {
    auto& set = running_triggers_[column];
    prune(set);
    set.insert(item);
    return;
  }
  const auto it = running_triggers_.find(column);
  if (it == running_triggers_.end()) return;
  prune(it->second);
  it->second.erase(item);
  if (it->second.empty()) running_triggers_.erase(it);
}

std::set<ktv_wptr<ktv_playlistitem>> ktv_playlistcontainer::get_running_triggers(int32_t column) const {
  const auto it = running_triggers_.find(column);
  if (it == running_triggers_.end()) return {};
  // Callers get a copy, which lets clear_column_clips unregister triggers while it iterates.
  std::set<ktv_wptr<ktv_playlistitem>> copy;
  for (const auto& entry : it->second) {
    if (entry) copy.insert(entry);
  }
  return copy;
}

void ktv_playlistcontainer::stop_removed_items(const std::vector<ktv_wptr<ktv_playlistitem>>& items) {
  for (const ktv_wptr<ktv_playlistitem>& entry : items) {
    ktv_playlistitem_trigger* trigger = as_trigger(entry.raw());
    if (!trigger) continue;
    const ktv_wptr<ktv_layer> layer = trigger->get_placed_layer();
    if (layer && g_trackmanager) g_trackmanager->remove_layer(layer);
    // Runs even if no layer was removed, since the item is leaving the grid; clear_column_clips
    // keeps a trigger registered unless its layer really went.
    set_running_trigger(entry, {});
  }
}

bool ktv_playlistcontainer::clear_column_clips(int32_t column) {
  bool removed = false;
  for (const ktv_wptr<ktv_playlistitem>& entry : get_running_triggers(column)) {
    ktv_playlistitem_trigger* trigger = as_trigger(entry.raw());
    if (!trigger) continue;
    const ktv_wptr<ktv_layer> layer = trigger->get_placed_layer();
    if (layer && g_trackmanager && g_trackmanager->remove_layer(layer)) {
      set_running_trigger(entry, {});
      removed = true;
    }
  }
  return removed;
}

// ---- time code ----

bool timecode_text_is_valid(const std::string& text) {
  // "hh:mm:ss:ff", two digits each: minutes and seconds below 60, frames below 40. Looked at every
  // frame, so checked by hand rather than by a regular expression, which allocates its matches.
  static constexpr std::string_view kHighest = "99:59:59:39";
  if (text.size() != kHighest.size()) return false;
  for (size_t i = 0; i < kHighest.size(); ++i) {
    // Each character of the pattern is the highest allowed at its place: "10:60:00:00" fails as
    // '6' is above '5'. Checking digit by digit is enough because every second digit may go up to
    // 9.
    const bool ok = kHighest[i] == ':' ? text[i] == ':' : text[i] >= '0' && text[i] <= kHighest[i];
    if (!ok) return false;
  }
  return true;
}

int timecode_text_compare(const std::string& a, const std::string& b) {
  if (!timecode_text_is_valid(a)) return -1;
  if (!timecode_text_is_valid(b)) return 1;
  // Fixed width with leading zeros makes text order time order: "01:00:00:00" sorts after
  // "00:59:59:39".
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool ktv_playlistcontainer::check_timecode_cues(const std::string& current, const std::string& locate) {
  std::map<std::string, int32_t> cues;
  for (size_t r = 0; r < comments_.size(); ++r) {
    const std::string text = comments_[r]->get_text().utf8_string();
    // When two rows carry the same code, the lower one in the grid replaces the other.
    if (timecode_text_is_valid(text)) cues[text] = static_cast<int32_t>(r);
  }
  for (auto it = cues.rbegin(); it != cues.rend(); ++it) {
    const auto& [code, row] = *it;
    // Searching from the latest code, the first one between locate and current wins. With cues at
    // 00:00:10:00 and 00:00:20:00, locate 00:00:05:00 and current 00:00:25:00, only the second
    // plays. An invalid locate sets no lower limit; an invalid current matches nothing.
    if (timecode_text_compare(locate, code) > 0 || timecode_text_compare(current, code) < 0) continue;
    // Looked at again and again while time code runs, so a code already fired ends the search here
    // and earlier cues are not played late.
    if (fired_timecodes_.count(code)) return true;
    // If the next cue is the one after this row, the row counts as played already: it is marked as
    // fired but not started again.
    if (current_cue_ != row + 1) {
      set_current_cue(row, true);
      // The cue plays in this grid, whichever tab is shown.
      if (playlist_) playlist_->schedule_play(this);
    }
    fired_timecodes_.insert(code);
    return true;
  }
  return false;
}

// ---- preparation ----

void ktv_playlistcontainer::prepare_play_func() {
  for (const t_column& column : columns_) {
    for (const auto& cell : column) {
      if (ktv_playlistitem* item = cell.raw()) item->prepare_play();
    }
  }
  // Emptied before the early return, so that a grid without columns does not report the requests
  // of an earlier run.
  texture_requests_.clear();
  if (columns_.empty()) return;
  // Per frame size: the most triggers of one row that show media of that size (started together).
  using t_size = std::pair<int32_t, int32_t>;
  std::map<t_size, int32_t> most;
  for (int32_t r = 0; r < get_row_count(); ++r) {
    std::map<t_size, int32_t> in_row;
    for (const t_column& column : columns_) {
      const ktv_playlistitem_trigger* trigger = as_trigger(column[static_cast<size_t>(r)].raw());
      t_size size;
      if (trigger && trigger->get_preload_index() > 0 && trigger->get_media_frame_size(size.first, size.second)) {
        // Three triggers of one size in a row and two in another give 3, not 5, as only those of
        // one row start together.
        most[size] = std::max(most[size], ++in_row[size]);
      }
    }
  }
  std::map<int32_t, std::pair<int32_t, int32_t>> per_width;  // width -> smallest height, its count
  for (const auto& [size, count] : most) {
    if (count <= 0) continue;
    auto it = per_width.find(size.first);
    // One entry is kept per width: 1920x800 twice and 1920x1080 three times leave height 800 with
    // count 2.
    if (it == per_width.end() || size.second < it->second.first) per_width[size.first] = {size.second, count};
  }
  for (const auto& [width, entry] : per_width) {
    const auto [height, count] = entry;
    wxLogDebug("%s", wxString::Format("will create %i textures of size %i/%i", count, width, height));
    for (int32_t i = 0; i < count; ++i) {
      // Integer division: a height of 1080 gives 1096 / 16 = 68, times 6 = 408. Each counted
      // trigger asks for this texture and one of the full frame size.
      texture_requests_.push_back({width, ((height + 16) / 16) * 6, kGlBgra, t_pool_kind::uncompressed});
      texture_requests_.push_back({width, height, kGlRgba8, t_pool_kind::uncompressed});
    }
  }
  // Without a media cache the requests are still kept for last_texture_requests.
  if (!g_globalmediacache || texture_requests_.empty()) return;
  std::vector<ktv_globalmediacache::t_pool_request> pool;
  for (const t_texture_request& r : texture_requests_) pool.push_back({r.width, r.height, r.format, r.pool});
  g_globalmediacache->prewarm_pool(std::move(pool));
}
