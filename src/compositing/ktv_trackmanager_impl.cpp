/*
 * Creates the tracks and spreads selection, crossfade, patches, clips and OSC traffic over them.
 * The selection has no field of its own: it is the widget value, written as index / count in
 * set_active_track and turned back into an index when the active track is asked for. Values set by
 * code, OSC numbers and the "select" command all go through select_track, which checks the index
 * first. The layer calls that go through active() throw when there is no active track. The
 * crossfade pair holds raw pointers to tracks that are owned through tracks_, so both must change
 * together.
 */
#include "compositing/ktv_trackmanager_impl.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_patch_record.h"
#include "compositing/ktv_track.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_system.h"
#include "io/ktv_osc.h"
#include "media/ktv_unattended_load.h"
#include "core/ktv_osc_reply.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

#include <imgui.h>
#include <wx/intl.h>

namespace {

// Once per run: the OSC state update asks whichever track manager exists.
void register_osc_state_writer() {
  // The flag keeps a second manager from adding a second state writer. The lambdas capture nothing
  // and look at g_trackmanager on each call, so they do nothing while it is null and outlive the
  // manager that registered them.
  static bool registered = false;
  if (registered) return;
  registered = true;
  osc_state_writers().push_back([](const std::string& prefix, std::map<std::string, float>& state) {
    if (g_trackmanager) g_trackmanager->write_osc_state(prefix, state);
  });
  // The active track travels as the state's track blob, and a received one applies to it.
  osc_track_state().write = [](TiXmlElement& track) {
    if (g_trackmanager) g_trackmanager->write_active_track_xml(track);
  };
  osc_track_state().load = [](const TiXmlElement& track) {
    if (g_trackmanager) g_trackmanager->load_active_track_xml(track);
  };
}

// "Null pointer" for the operations that need a track.
ktv_track& existing(const ktv_wptr<ktv_track>& track) {
  if (!track) throw std::runtime_error("Null pointer");
  return *track.raw();
}

// A fresh tag for each load, so saved ids of one load never resolve to widgets of another.
uint32_t new_load_tag() {
  // Without a registry the first tag is 0x80000001, because the counter is raised before it is
  // returned.
  if (g_widgetregistry) return g_widgetregistry->new_load_tag();
  static uint32_t last = 0x80000000u;
  return ++last;
}

}  // namespace

// Each name is followed by a comma, the last one too: ("track", 3) gives "track1,track2,track3,".
// A count of 0 or less gives empty text.
std::string selection_names_text(const std::string& stem, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += stem + std::to_string(i) + ",";
  return text;
}

ktv_trackmanager_impl::ktv_trackmanager_impl(const t_mode_tables& tables) : tables_(tables) {
  int count = default_track_count();
  bool fixture_mode = false, crossfade_on_start = true;
  {
    // The reference lives only in this block, so it is given up before the tracks are constructed.
    ktv_singleton_ref<ktv_configuration> config;
    count = config->get_int("/windows/misc/", "track_count", default_track_count());
    fixture_mode = config->get_bool("/io/", "translate_active_to_fixture_mode", false);
    crossfade_on_start = config->get_bool("/windows/misc/", "crossfadeonstart", true);
  }
  // Every operation on the active track needs one: a setting below 1 still gives one track.
  count = std::clamp(count, 1, 64);
  set_window_name(wxGetTranslation("Tracks"), ktv_wptr<ktv_widget>(this));
  register_osc_state_writer();
  for (int i = 0; i < count; ++i) {
    auto* track = new ktv_track;
    tracks_.emplace_back(track);
    track->set_registry_name(track_registry_name(i));
  }
  // In fixture mode all faders are opened and no crossfade pair is formed, so no track pulls
  // another one down.
  if (fixture_mode) {
    for (const ktv_wptr<ktv_track>& t : tracks_) t->setValue(1.0f);
  } else {
    if (tracks_.size() >= 2 && crossfade_on_start) {
      // Track 1 joins first and is therefore the older of the pair: it is the one to go when a
      // third track joins.
      set_crossfade(*tracks_[1], true);
      set_crossfade(*tracks_[0], true);
    }
    // The crossfade partner follows the active fader. The track tells the observed manager, which
    // is not this one yet while it is being made.
    ktv_track& first = active();
    first.setValue(1.0f);
    // With the fader at 1 the partner goes to 1 - 1 = 0. Without a complete pair the call does
    // nothing.
    if (first.crossfade_choice.getValue() > 0.5f) crossfade_follow(first, first.getValue());
  }
}

ktv_trackmanager_impl::~ktv_trackmanager_impl() {
  // Emptied first, since its raw pointers would dangle once the tracks are deleted.
  crossfade_.clear();
  for (ktv_wptr<ktv_track>& t : tracks_) {
    // The raw pointer is taken out and the handle reset before the delete, so tracks_ holds no
    // handle to a track whose destructor is running.
    ktv_track* track = t.raw();
    t.reset();
    delete track;
  }
}

// ---- tracks ----

ktv_wptr<ktv_track> ktv_trackmanager_impl::get_track(int index) {
  if (index < 0 || index >= static_cast<int>(tracks_.size())) return {};
  return tracks_[index];
}

// An unknown or null track gives 0 rather than -1, so loadPatch can use the result as a start
// index without a check.
int ktv_trackmanager_impl::get_track_index(const ktv_track* track) const {
  for (size_t i = 0; i < tracks_.size(); ++i)
    if (track && tracks_[i].raw() == track) return static_cast<int>(i);
  return 0;
}

ktv_track& ktv_trackmanager_impl::active() { return existing(get_active_track()); }

bool ktv_trackmanager_impl::is_active_track(const ktv_track& track) { return get_active_track().raw() == &track; }

void ktv_trackmanager_impl::set_active_track(ktv_track& track) {
  // The previous track must be told before the value is written, because the active track is
  // derived from that value. Selecting the track that is already active sends it false and then
  // true.
  if (const ktv_wptr<ktv_track> previous = get_active_track()) previous->on_active_changed(false);
  const int count = get_track_count();
  for (int i = 0; i < count; ++i) {
    if (tracks_[i].raw() != &track) continue;
    // The base setValue is named on purpose: this class's own setValue selects a track and would
    // lead back here without end. Index 1 of 4 tracks is stored as 0.25.
    ktv_widget::setValue(static_cast<float>(i) / static_cast<float>(count));
    track.on_active_changed(true);
  }
}

void ktv_trackmanager_impl::select_track(int index) {
  if (index >= 0 && index < get_track_count()) {
    set_active_track(*tracks_[index]);
  } else {
    KTV_INFO("Selected track index out of bounds: " + std::to_string(index));
  }
}

// Packs the number as an IO value, so a value set by code takes the same path as one arriving
// through set_value_from_io.
void ktv_trackmanager_impl::setValue(float v) {
  t_widget_io_value io;
  io.value = io.raw_value = v;
  io.kind = IO_VALUE_SET;
  set_value_from_io(io);
}

// With 4 tracks, 0.5 selects index 2, while 3 is a 1-based number and also selects index 2.
// Exactly 1 therefore means the first track, not the last.
void ktv_trackmanager_impl::set_value_from_io(const t_widget_io_value& v) {
  select_track(selection_index_from_value(get_track_count(), v.value));
}

// ---- layers of the active track ----

ktv_wptr<ktv_layer> ktv_trackmanager_impl::get_active_layer() { return active().get_active_layer(); }

ktv_wptr<ktv_layer> ktv_trackmanager_impl::get_active_track_layer(int slot) { return active().get_layer(slot); }

ktv_wptr<ktv_layer> ktv_trackmanager_impl::place_clip(const ktv_wptr<ktv_clip>& clip, int track, int slot) {
  const ktv_wptr<ktv_track> target = track == KTV_MARKER_ACTIVE ? get_active_track() : get_track(track);
  // An index without a track returns an empty handle and leaves the selection alone. Otherwise the
  // target becomes active before the layer is created, so later calls on the active track reach
  // the new clip.
  if (!target) return {};
  set_active_track(*target.raw());
  return target->create_layer(clip, slot);
}

bool ktv_trackmanager_impl::remove_clip(const ktv_wptr<ktv_layer>& layer) {
  if (!layer) return false;
  if (const ktv_wptr<ktv_track> a = get_active_track(); a && a->remove_clip(layer)) return true;
  for (const ktv_wptr<ktv_track>& t : tracks_)
    if (t && t->remove_clip(layer)) return true;
  return false;
}

bool ktv_trackmanager_impl::remove_layer_at(int slot) { return active().remove_layer_at(slot); }

void ktv_trackmanager_impl::select_layer(int slot) { active().select_layer(slot); }

// Unlike select_layer this needs no active track.
void ktv_trackmanager_impl::select_layer_all_tracks(int slot) {
  for (const ktv_wptr<ktv_track>& t : tracks_)
    if (t) t->select_layer(slot);
}

void ktv_trackmanager_impl::move_layer(int from, int to) { active().move_layer(from, to); }

// ---- notifications and crossfade ----

void ktv_trackmanager_impl::on_track_changed(ktv_track& track) {
  // While g_render_paused is set, neither the OSC update nor the rebuild is requested.
  if (g_render_paused) return;
  if (g_osc) g_osc->request_update();
  // Only a flag is raised, so several slot changes before the next pass leave a single request.
  track.blend_rebuild = true;
}

void ktv_trackmanager_impl::set_crossfade(ktv_track& track, bool on) {
  // The track is taken out even when it is being switched on. That keeps it from being in the
  // deque twice and moves it to the newest end.
  if (const auto found = std::find(crossfade_.begin(), crossfade_.end(), &track); found != crossfade_.end()) {
    track.set_crossfade_flag(false);
    crossfade_.erase(found);
  }
  if (on) {
    crossfade_.push_back(&track);
    track.set_crossfade_flag(true);
  }
  // Drops from the oldest end and clears that track's flag, so flags and deque agree. With tracks
  // 1 and 0 paired, adding track 2 drops track 1 and leaves 0 and 2.
  while (crossfade_.size() > 2) {
    crossfade_.front()->set_crossfade_flag(false);
    crossfade_.pop_front();
  }
}

// A value of 0.3 puts the partner at 0.7. The track is expected to be one of the pair, as it is
// only compared with the front entry.
void ktv_trackmanager_impl::crossfade_follow(ktv_track& track, float value) {
  if (crossfade_.size() != 2) return;
  ktv_track* partner = crossfade_.front() == &track ? crossfade_.back() : crossfade_.front();
  partner->set_fader_quiet(1.0f - value);
}

// ---- patches ----

void ktv_trackmanager_impl::store_in_patch(ktv_patch_record& patch, int n) {
  const int count = get_track_count();
  // Guards the modulo below against a division by zero.
  if (count == 0) return;
  const int active_index = get_active_track_index();
  for (int i = 0; i < n; ++i) {
    // In C++ the remainder of a negative number is not positive, hence the added count: with 3
    // tracks, active index 0 and i = 1, -1 becomes 2, the last track. An n above the count stores
    // tracks again.
    ktv_track& track = *tracks_[((active_index - i) % count + count) % count];
    track.store_in_patch(patch);
    track.render_patch_preview_strip(n, i, patch);
  }
}

bool ktv_trackmanager_impl::loadPatch(ktv_patch_record& patch, ktv_track* first) {
  if (!first) return false;
  const ktv_unattended_load_scope unattended;  // a patch recalled in the show asks nobody
  try {
    // Held as a local element for the whole loop, so the pointers walked below stay valid while
    // the tracks load from the patch.
    const TiXmlElement root = patch.get_xml();
    if (std::string(root.Value()) != kPatchRootName) return false;
    const std::string mode = patch.get_fade_in_mode();
    const int fade_ms = patch.get_fade_in_time();
    const bool keep = patch.get_keep_running() > 0.5f;
    const int count = get_track_count();
    int k = get_track_index(first);
    for (const TiXmlElement* e = root.FirstChildElement("Track"); e; e = e->NextSiblingElement("Track")) {
      // k falls by one per element, mirroring the order in store_in_patch: the first element goes
      // to the given track, the next to the one before it.
      ktv_track& track = *tracks_[((k % count) + count) % count];
      track.load_from_patch(patch, *e, new_load_tag());
      if (!keep) {
        track.set_wipe_mode_by_name(mode);
        // The fader is put to 0 before the ramp starts, so the loaded track does not show at its
        // old level first. Fade times of 10 ms or less leave the fader as the load left it.
        if (fade_ms > 10) {
          track.setValue(0.0f);
          track.get_animation().start(static_cast<double>(g_frame_clock.millis.load()), 0.0, 1.0, fade_ms, 1.0,
                                      ANIMATION_RAMP);
        }
      }
      --k;
    }
    // Reached only when the loop ended without an exception, so a patch that fails midway does not
    // become the active one.
    compositing_set_active_patch(patch);
    return true;
  } catch (...) {
    KTV_ERROR("track cannot load patch");
    return false;
  }
}

// ---- OSC ----

void ktv_trackmanager_impl::write_osc_state(const std::string& prefix, std::map<std::string, float>& state) {
  // With the prefix "/ktv/" the keys are "/ktv/trackmanager" and, for index 0, those below
  // "/ktv/track/1/": track numbers in addresses are 1-based.
  state[prefix + "trackmanager"] = getValue();
  for (size_t i = 0; i < tracks_.size(); ++i)
    if (tracks_[i]) tracks_[i]->collect_state(prefix + "track/" + std::to_string(i + 1) + "/", state);
}

void ktv_trackmanager_impl::write_active_track_xml(TiXmlElement& element) { active().write_layers_xml(element); }

void ktv_trackmanager_impl::load_active_track_xml(const TiXmlElement& element) {
  active().load_xml(&element, new_load_tag());
}

void ktv_trackmanager_impl::write_reply(osc::OutboundPacketStream& reply) {
  const int a = get_active_track_index(), n = get_track_count();
  reply << static_cast<osc::int32>(a + 1) << ("track" + std::to_string(a)).c_str() << static_cast<osc::int32>(n)
        << selection_names_text("track", n).c_str();
}

bool ktv_trackmanager_impl::handle_command(const osc::ReceivedMessage& message, const std::string& id_string) {
  osc::ReceivedMessageArgumentIterator it = message.ArgumentsBegin();
  // With an id the first argument is taken to be that id and skipped; the command or number
  // follows it.
  if (!id_string.empty() && it != message.ArgumentsEnd()) ++it;
  if (it == message.ArgumentsEnd()) return ktv_widget::handle_command(message, id_string);
  if (osc_arg_is_number(*it)) {
    const double x = osc_arg_as_double(*it);
    // Zero, negative numbers and NaN are not selections and fall through to the base class.
    if (x > 0) {
      select_track(selection_index_from_value(get_track_count(), x));
      return true;
    }
  } else if (it->IsString()) {
    const std::string command = it->AsStringUnchecked();
    // Empties all tracks, not just the active one.
    if (widget_address_equals_nocase(command, "clear")) {
      for (const ktv_wptr<ktv_track>& t : tracks_)
        if (t) t->clear();
      return true;
    }
    ++it;
    if (widget_address_equals_nocase(command, "select") && it != message.ArgumentsEnd() && it->IsString()) {
      const std::string name = it->AsStringUnchecked();
      if (name.rfind("track", 0) == 0) {
        const std::string number = name.substr(5);
        char* end = nullptr;
        const long n = number.empty() ? 0 : std::strtol(number.c_str(), &end, 10);
        // The parse must reach the end of the text, so "track2x" selects nothing; "track2" selects
        // index 1. "track0" becomes -1, which select_track logs and ignores. The lower bound keeps
        // n - 1 inside the int range.
        if (!number.empty() && end && *end == '\0' && n > INT32_MIN && n <= INT32_MAX)
          select_track(static_cast<int>(n - 1));
      }
      // A "select" with a text argument counts as handled even when the name does not parse.
      return true;
    }
  }
  return ktv_widget::handle_command(message, id_string);
}

// ---- the "Tracks" window ----

void ktv_trackmanager_impl::draw() {
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.15f, 0.15f, 0.15f, 1));
  if (begin_window(ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) imgui_draw_tracks();
  // Runs whether or not the window is open, as does the pop, so ImGui's stacks stay balanced.
  end_window();
  ImGui::PopStyleColor();
}

void ktv_trackmanager_impl::imgui_draw_tracks() {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Copied before the pushes below, because style refers to the live style, whose padding and
  // spacing become 0.
  const ImVec2 padding = style.WindowPadding, spacing = style.ItemSpacing;
  const int n = get_track_count();
  int W = 1, H = 1;
  if (ktv_host* host = ktv_get_host()) host->host_render_size(W, H);
  // Without a host W and H stay 1 and the ratio is 1; 9/16 applies when the host reports a size
  // that is not positive.
  const float q = W > 0 && H > 0 ? static_cast<float>(H) / static_cast<float>(W) : 9.0f / 16.0f;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // Tile height per unit of width, a little more than the picture ratio: q = 0.5625 with a spacing
  // of 4 gives about 0.63.
  const float a = (1 - q) * 0.1f + spacing.y * 0.006f + q;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float aw = std::max(1.0f, avail.x - 2 * padding.x), ah = std::max(1.0f, avail.y - 2 * padding.y);
  const float r = ah / aw;
  int columns = std::max(n, 1);
  float tile = 0;
  // Tries each column count and keeps the largest tile. t is the grid's height over its width: a
  // relatively taller window is limited by width, otherwise by height. For 4 tracks, a = 0.63 and
  // 800 x 600, the widths are 200, 267, 400 and 238 for 4, 3, 2 and 1 columns, so 2 wins. On a tie
  // the larger column count stays.
  for (int k = std::max(n, 1); k >= 1; --k) {
    const int rows = (n + k - 1) / k;
    const float t = rows * a / k;
    const float size = (r > t ? aw : ah / t) / k;
    if (size > tile) {
      tile = size;
      columns = k;
    }
  }
  const int rows = std::max(1, (n + columns - 1) / columns);
  const float gw = columns * tile, gh = rows * tile * a;
  const ImVec2 cursor = ImGui::GetCursorPos();
  ImGui::SetCursorPos(ImVec2((aw - gw) * 0.5f + cursor.x + padding.x, (ah - gh) * 0.5f + cursor.y + padding.y));
  if (ImGui::BeginChild("tracks_container", ImVec2(gw, gh), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    for (int i = 0; i < n; ++i) {
      // Restores the normal spacing for the track's own content. The tile is drawn smaller by that
      // spacing, so the distance from tile to tile is again exactly the computed size.
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
      if (i % columns != 0) ImGui::SameLine();
      if (tracks_[i])
        tracks_[i]->imgui_draw("track_" + std::to_string(i), ImVec2(tile - spacing.x, tile * a - spacing.y));
      ImGui::PopStyleVar(2);
    }
  }
  // ImGui wants EndChild after each BeginChild, whatever that returned.
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
}
