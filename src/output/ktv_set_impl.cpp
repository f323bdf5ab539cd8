// The set's list of patches, its steps, its IO values and OSC commands.
#include "output/ktv_set_impl.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>

#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_osc_reply.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

namespace {

constexpr const char* kConfigSection = "/windows/misc/set";
// Child numbers are the contract with on_child_event: 0 to 3 are the step buttons, 4 is the set's
// own receiver, and 5 to 9 follow the order of kIndexedNames. Reordering the names means
// reordering the cases there.
constexpr int32_t kOwnReceiverIndex = 4;
constexpr const char* kIndexedNames[] = {"play_patch_indexed", "stop_patch_indexed", "pause_patch_indexed",
                                         "active_patch_indexed", "active_patch_action_indexed"};

// A received value truncated toward zero, kept inside int; out-of-range and NaN values give no
// position of any list.
int truncated(float v) {
  // The range test comes before the cast because converting a float outside int is undefined. The
  // limit is the largest float below 2 to the 31st. NaN gives INT32_MAX, since it is not below
  // zero; 3.9 gives 3 and -0.5 gives 0.
  if (!std::isfinite(v) || std::fabs(v) >= 2147483520.0f) return v < 0 ? INT32_MIN : INT32_MAX;
  return static_cast<int>(std::trunc(v));
}

std::string truncated_text(float v) {
  if (!std::isfinite(v)) return std::to_string(v);
  return std::to_string(static_cast<long long>(std::trunc(static_cast<double>(v))));
}

// The OSC string argument at the iterator, or nothing.
bool string_argument(const osc::ReceivedMessage& message, osc::ReceivedMessageArgumentIterator it, std::string& out) {
  // The end test must come first, as the end iterator may not be read; the type test is what
  // allows the unchecked read after it.
  if (it == message.ArgumentsEnd() || !it->IsString()) return false;
  out = it->AsStringUnchecked();
  return true;
}

}  // namespace

ktv_set_impl::ktv_set_impl() : ktv_filesaveable("set", "*.kqs", wxGetTranslation("Select a Set File").utf8_string()) {
  {
    ktv_singleton_ref<ktv_configuration> config;
    last_name = config->get_string(kConfigSection, "last_name", "");
    last_fade_mode = config->get_string(kConfigSection, "last_fademode", "");
    last_fade_in_time = config->get_int(kConfigSection, "last_fade_in_time", 0);
    last_keep_running = config->get_bool(kConfigSection, "last_keep_running", false);
  }
  set_name("set - drag from layermanager to create snapshots");
  set_registry_name("/ktv/set");
  const ktv_wptr<ktv_widget> self(this);
  own_receiver_ = std::make_unique<ktv_ioreceiver_widget_indexed>(100);
  own_receiver_->set_parent(self, kOwnReceiverIndex);
  int32_t index = 5;
  for (const char* name : kIndexedNames) {
    auto receiver = std::make_unique<ktv_ioreceiver_widget_indexed>(10);
    receiver->set_parent(self, index++);
    // The child is registered by its raw address. Moving the unique_ptr into the vector afterwards
    // does not move the receiver, so that address stays valid.
    add_child(name, receiver.get());
    indexed_receivers_.push_back(std::move(receiver));
  }
  first_button_ = std::make_unique<ktv_stepfirstbutton>();
  play_button_ = std::make_unique<ktv_playbutton>();
  play_button_->show_play_glyph = true;
  prev_button_ = std::make_unique<ktv_stepprevbutton>();
  next_button_ = std::make_unique<ktv_stepnextbutton>();
  const std::pair<const char*, ktv_widget*> buttons[] = {{"first", first_button_.get()},
                                                         {"play", play_button_.get()},
                                                         {"prev", prev_button_.get()},
                                                         {"next", next_button_.get()}};
  // Numbering restarts at 0 for the buttons, in the order of the array above: first, play, prev,
  // next. A click is told apart by this number alone.
  index = 0;
  for (const auto& [name, button] : buttons) {
    button->set_parent(self, index++);
    add_child(name, button);
  }
  create_button_.set_text(wxGetTranslation("Create Patch"));
  // One entry per track that exists now: "1 Track", "2 Tracks", ...
  const int tracks = g_trackmanager ? g_trackmanager->get_track_count() : 0;
  for (int n = 1; n <= tracks; ++n)
    track_count_names_.Add(wxString::Format("%d ", n) + wxGetTranslation("Track") + (n > 1 ? "s" : ""));
  track_count_combo_.set_elements(&track_count_names_);
  track_count_combo_.set_visible_rows(static_cast<int64_t>(track_count_names_.size()));
  track_count_combo_.set_selection(0);
  push_state(self, UNDO_MODE_FORCED);
}

ktv_set_impl::~ktv_set_impl() {
  {
    ktv_singleton_ref<ktv_configuration> config;
    // Empty values are not written, so a session that set none leaves the stored ones untouched.
    // The three fade settings are saved together or not at all, just as create_patch applies them.
    if (!last_name.empty()) config->set_string(kConfigSection, "last_name", last_name);
    if (!last_fade_mode.empty()) {
      config->set_string(kConfigSection, "last_fademode", last_fade_mode);
      config->set_int(kConfigSection, "last_fade_in_time", last_fade_in_time);
      config->set_bool(kConfigSection, "last_keep_running", last_keep_running);
    }
  }
  for (ktv_wptr<ktv_patch>& p : patches_) {
    ktv_patch* patch = p.raw();
    p.reset();
    delete patch;
  }
}

// ---- the patches ----

ktv_wptr<ktv_patch> ktv_set_impl::get_patch(int index) {
  if (index < 0 || index >= get_patch_count()) return {};
  return patches_[index];
}

// A null patch clears the active one but leaves the current index. A patch outside the list can
// become active too, also without moving the index. For a listed patch the index follows, so the
// next step continues from it.
void ktv_set_impl::set_active_patch(const ktv_wptr<ktv_patch>& patch) {
  if (!patch) {
    active_.reset();
    return;
  }
  const auto found = std::find(patches_.begin(), patches_.end(), patch);
  if (found != patches_.end()) current_ = static_cast<int>(found - patches_.begin());
  active_ = patch;
  patch->scroll_request = true;
}

void ktv_set_impl::remove_from_list(ktv_wptr<ktv_patch> patch) {
  const auto found = std::find(patches_.begin(), patches_.end(), patch);
  if (found == patches_.end()) return;
  // The raw pointer outlives the list entry and is what gets deleted. With a registry the deletion
  // is deferred, so a patch can ask for its own removal while its code is still running; without
  // one it is deleted at once.
  ktv_patch* doomed = patch.raw();
  patches_.erase(found);
  if (active_ == patch) active_.reset();
  if (g_widgetregistry) {
    g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(doomed));
  } else {
    delete doomed;
  }
}

void ktv_set_impl::delete_patch(const ktv_wptr<ktv_patch>& patch) {
  if (patch) remove_from_list(patch);
  renumber();
  store_undo_step();
}

void ktv_set_impl::move_patch(const ktv_wptr<ktv_patch>& dragged, const ktv_wptr<ktv_patch>& target) {
  if (!dragged || !target) return;
  const auto from = std::find(patches_.begin(), patches_.end(), dragged);
  const auto to = std::find(patches_.begin(), patches_.end(), target);
  if (from == patches_.end() || to == patches_.end()) return;
  // Taken as a number because the erase below invalidates the iterators. The dragged patch ends on
  // the target's old position in both directions: in A B C D, A dropped on C gives B C A D, and D
  // dropped on B gives A D B C.
  const ptrdiff_t target_position = to - patches_.begin();
  patches_.erase(from);
  patches_.insert(patches_.begin() + target_position, dragged);
  renumber();
  store_undo_step();
}

void ktv_set_impl::clear() {
  while (!patches_.empty()) remove_from_list(patches_.back());
  active_.reset();
  renumber();
  store_undo_step();
}

// Has to follow every change of the list, since a patch's number is its 0-based position. It also
// reports the show as not saved, even when no number changed.
void ktv_set_impl::renumber() {
  for (size_t i = 0; i < patches_.size(); ++i)
    if (patches_[i]) patches_[i]->set_number(static_cast<int>(i));
  if (links.set_title_modified) links.set_title_modified(false);
}

std::string ktv_set_impl::list_same_load_index(const ktv_patch& patch, int index) const {
  if (index <= 0) return {};
  std::string lines;
  for (const ktv_wptr<ktv_patch>& p : patches_) {
    // The patch itself is left out by address, not by title or index, so two patches with equal
    // titles still warn about each other.
    if (!p || p.raw() == &patch || p->get_load_index() != index) continue;
    lines += "  " + wxGetTranslation("Patch ").utf8_string() + "\"" + p->get_title() + "\" " +
             wxGetTranslation("has same IO load index").utf8_string() + "\n";
  }
  return lines;
}

void ktv_set_impl::store_undo_step() {
  ktv_undo_group_scope group;
  // The base must be named: the member of the same name in this class hides the base's version.
  // The same qualification in undo() and redo() keeps them from calling themselves.
  ktv_undoable<TiXmlDocument>::store_undo_step(UNDO_MODE_NORMAL);
}

void ktv_set_impl::undo() { ktv_undoable<TiXmlDocument>::undo(); }
void ktv_set_impl::redo() { ktv_undoable<TiXmlDocument>::redo(); }

// ---- steps ----

void ktv_set_impl::load_onto_active_track(ktv_patch& patch) {
  if (g_trackmanager) g_trackmanager->loadPatch(patch, g_trackmanager->get_active_track().raw());
}

void ktv_set_impl::step_first() {
  if (const ktv_wptr<ktv_patch> first = get_patch(0)) set_active_patch(first);
  // Must come after set_active_patch, which has just set the index to 0. With -1 the next "play"
  // or "next" lands on the first patch instead of skipping it.
  current_ = -1;
  for (const ktv_wptr<ktv_patch>& p : patches_)
    if (p) p->preload_media();
}

// An unset current index counts as -1 for every step, so "next" on a fresh set reaches patch 1
// as "play" does.
void ktv_set_impl::step_next() {
  const int from = current_ == KTV_MARKER_ACTIVE ? -1 : current_;
  // The index stops at the last patch: with three patches it runs 0, 1, 2, 2. In an empty set it
  // becomes -1, get_patch returns nothing and no patch is activated.
  current_ = std::min(from + 1, get_patch_count() - 1);
  if (const ktv_wptr<ktv_patch> p = get_patch(current_)) set_active_patch(p);
}

void ktv_set_impl::step_prev() {
  const int from = current_ == KTV_MARKER_ACTIVE ? -1 : current_;
  // Stops at the first patch; an unset index gives max(-2, 0), so "prev" on a fresh set also
  // reaches patch 1.
  current_ = std::max(from - 1, 0);
  if (const ktv_wptr<ktv_patch> p = get_patch(current_)) set_active_patch(p);
}

void ktv_set_impl::step_play() {
  const int from = current_ == KTV_MARKER_ACTIVE ? -1 : current_;
  current_ = std::min(from + 1, get_patch_count() - 1);
  const ktv_wptr<ktv_patch> p = get_patch(current_);
  if (!p) return;
  set_active_patch(p);
  // At 0.5 or below the patch goes to the track after the active one, wrapping round: with four
  // tracks and index 3 active, (3 + 1) % 4 gives 0. Above 0.5 the active track is used again. The
  // count test prevents a division by zero.
  if (p->get_keep_running() <= 0.5f && g_trackmanager) {
    const int count = g_trackmanager->get_track_count();
    if (count > 0) {
      if (const ktv_wptr<ktv_track> next =
              g_trackmanager->get_track((g_trackmanager->get_active_track_index() + 1) % count))
        g_trackmanager->set_active_track(*next.raw());
    }
  }
  // Reads the active track at call time, so the switch above has to be done first. On the last
  // patch of the list, another "play" loads that patch again.
  load_onto_active_track(*p.raw());
}

// ---- making patches ----

ktv_wptr<ktv_patch> ktv_set_impl::create_patch(int tracks) {
  auto* patch = new ktv_patch;
  if (!last_name.empty()) patch->set_title(last_name);
  if (!last_fade_mode.empty()) {
    patch->fade_in_mode = last_fade_mode;
    // The stored time comes from the configuration, so it is forced into 0 to 30000 before use.
    // The flag becomes 1.0 or 0.0, the two sides of the 0.5 threshold in step_play.
    patch->fade_in_time = std::clamp(last_fade_in_time, 0, 30000);
    patch->keep_running = last_keep_running ? 1.0f : 0.0f;
  }
  // The cap is the limit that read_set_file enforces per patch, so a patch made here does not get
  // the saved set refused for its track count. With 0 tracks the patch keeps only its settings.
  if (g_trackmanager && tracks > 0) g_trackmanager->store_in_patch(*patch, std::min(tracks, kSetMaxTracksPerPatch));
  return ktv_wptr<ktv_patch>(patch);
}

void ktv_set_impl::request_snapshot() {
  const bool shift = widget_shift_down(), control = widget_control_down();
  request_create_dialog(shift ? (control ? 3 : 2) : (control ? 0 : 1));
}

void ktv_set_impl::request_create_dialog(int tracks) {
  // Only notes the wish; the dialog opens when the panel collects it. A second request before then
  // replaces the track count of the first.
  create_requested_ = true;
  create_tracks_ = tracks;
}

bool ktv_set_impl::take_create_request(int& tracks) {
  // Without a pending request the caller's track count is left unchanged.
  if (!create_requested_) return false;
  create_requested_ = false;
  tracks = create_tracks_;
  return true;
}

ktv_wptr<ktv_patch> ktv_set_impl::add_new_patch(std::string name, int tracks) {
  const ktv_wptr<ktv_patch> patch = create_patch(tracks);
  // Edits the name in place, which is why it is taken by value. The edited form is both the title
  // and the name remembered for the next patch.
  ktv_patch::prefix_numeric_title(name);
  last_name = name;
  patch->set_title(name);
  patches_.push_back(patch);
  renumber();
  store_undo_step();
  return patch;
}

ktv_wptr<ktv_patch> ktv_set_impl::replace_patch(int number, int tracks) {
  // The dialog's replace number may be stale (the list changed while it was closed).
  const ktv_wptr<ktv_patch> old = get_patch(number - 1);
  if (!old) return {};
  const ktv_wptr<ktv_patch> patch = create_patch(tracks);
  patch->copy_settings_from(*old.raw());
  // The new patch is inserted before the old one is removed, so the position is kept: replacing
  // number 2 in A B C gives A N B C, then A N C. Activation comes last, when the list has its
  // final order.
  patches_.insert(patches_.begin() + (number - 1), patch);
  remove_from_list(old);
  renumber();
  store_undo_step();
  set_active_patch(patch);
  return patch;
}

// ---- IO and OSC ----

ktv_patch* ktv_set_impl::first_with_load_index(float value) const {
  for (const ktv_wptr<ktv_patch>& p : patches_)
    if (p && static_cast<float>(p->get_load_index()) == value) return p.raw();
  return nullptr;
}

// Takes the way through the receiver, whose VALUE_CHANGED event comes back to on_child_event as
// child 4; the patch is loaded there, not here.
void ktv_set_impl::set_value_from_io(const t_widget_io_value& v) { own_receiver_->set_value_from_io(v); }

void ktv_set_impl::setValue(float v) { own_receiver_->setValue(v); }

void ktv_set_impl::on_child_event(const t_widget_event& event) {
  const int child = event.child();
  const t_widget_event_kind kind = event.kind;
  const float v = event.value;
  if (button_event_is_click(kind)) {
    switch (child) {
      case 0:
        step_first();
        break;
      case 1:
        step_play();
        break;
      case 2:
        step_prev();
        break;
      case 3:
        step_next();
        break;
      default:
        break;
    }
    return;
  }
  if (kind != t_widget_event_kind::VALUE_CHANGED) return;
  switch (child) {
    case kOwnReceiverIndex:
      // The range is tested on the float itself: with three patches 2.7 loads position 2, while
      // 3.0, -0.5 and NaN are only logged. This recall changes neither the current index nor the
      // active patch.
      if (v >= 0 && v < static_cast<float>(get_patch_count())) {
        load_onto_active_track(*patches_[truncated(v)].raw());
      } else {
        KTV_INFO("SP002: Patch with this index does not exist: " + truncated_text(v));
      }
      break;
    case 5:
      if (ktv_patch* p = first_with_load_index(v)) p->play();
      break;
    case 6:
      if (ktv_patch* p = first_with_load_index(v)) p->stop();
      break;
    case 7:
      if (ktv_patch* p = first_with_load_index(v)) p->toggle_pause();
      break;
    case 8:
      // Only remembers the index. The action receiver, child 9, looks the patch up when its own
      // value arrives, so the index must be sent before the action: 0 stops, 1 plays, 2 toggles
      // pause.
      active_load_index = truncated(v);
      break;
    case 9:
      if (ktv_patch* p = first_with_load_index(static_cast<float>(active_load_index))) {
        switch (truncated(v)) {
          case 0:
            p->stop();
            break;
          case 1:
            p->play();
            break;
          case 2:
            p->toggle_pause();
            break;
          default:
            break;
        }
      }
      break;
    default:
      break;
  }
}

bool ktv_set_impl::handle_command(const osc::ReceivedMessage& message, const std::string& id_string) {
  osc::ReceivedMessageArgumentIterator it = message.ArgumentsBegin();
  // With an id string the first argument is the id and is skipped. If nothing follows it, the base
  // class handles the message.
  if (!id_string.empty() && it != message.ArgumentsEnd()) ++it;
  if (it == message.ArgumentsEnd()) return ktv_widget::handle_command(message, id_string);
  if (osc_arg_is_number(*it)) {
    // Numbers are 1-based and truncated after the range test: with three patches 2.5 becomes 1.5
    // and plays the second, while 3.5 becomes 2.5 and is out of range. A number out of range still
    // counts as handled.
    const double x = osc_arg_as_double(*it) - 1;
    if (x >= 0 && x <= get_patch_count() - 1) patches_[static_cast<size_t>(x)]->play();
    return true;
  }
  std::string command;
  if (string_argument(message, it, command)) {
    if (widget_address_equals_nocase(command, "clear")) {
      clear();
      return true;
    }
    std::string title;
    osc::ReceivedMessageArgumentIterator second = it;
    ++second;
    if (widget_address_equals_nocase(command, "play") && string_argument(message, second, title)) {
      for (const ktv_wptr<ktv_patch>& p : patches_) {
        // Titles must match exactly, including case, unlike the command word. The first match
        // plays; an unknown title does nothing but still counts as handled.
        if (p && p->get_title() == title) {
          p->play();
          break;
        }
      }
      return true;
    }
  }
  return ktv_widget::handle_command(message, id_string);
}

void ktv_set_impl::write_reply(osc::OutboundPacketStream& reply) {
  const ktv_wptr<ktv_patch> current = get_patch(current_);
  const std::string title = current ? current->get_title() : std::string();
  // The titles that fit into the reply packet; a long list is cut after its last whole title.
  const auto padded = [](size_t n) { return (n + 4) & ~size_t{3}; };
  const size_t used = reply.Size() + 2 * 8 + padded(title.size()) + 64;
  // Sizes are unsigned, so the comparison keeps a nearly full packet from wrapping round to a huge
  // room. The limit matters because oscpack throws when a packet overflows.
  const size_t room = reply.Capacity() > used ? reply.Capacity() - used : 0;
  std::string titles;
  for (const ktv_wptr<ktv_patch>& p : patches_) {
    if (!p) continue;
    const std::string entry = p->get_title() + ",";
    if (padded(titles.size() + entry.size()) > room) break;
    titles += entry;
  }
  // After step_first the index is -1, so the reply says 0 with an empty title although the first
  // patch is active. The count covers all patches, even when the title list was cut.
  reply << static_cast<osc::int32>(current ? current_ + 1 : 0) << title.c_str()
        << static_cast<osc::int32>(get_patch_count()) << titles.c_str();
}
