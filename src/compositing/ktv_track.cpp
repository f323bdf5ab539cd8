/*
 * A track keeps a row of layer slots together with a fader, a wipe mode and a crossfade switch as
 * child widgets. Changes to the slots end in changed(), which links the layers' transforms anew
 * and then reports to the track manager, or marks the blend for rebuilding when there is none. The
 * track owns its layers but does not delete them on the spot: they go to its own queue, emptied
 * one per update(), or to the widget registry's delayed deletion. The fader's value is mirrored in
 * the track's own widget value, so the two are set together.
 */
#include "compositing/ktv_track.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <stdexcept>

#include "clips/ktv_clip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "gl/ktv_layer_limits.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_trackmanager.h"
#include "controls/ktv_button.h"
#include "core/ktv_configuration.h"
#include "gl/ktv_framebuffer.h"
#include "media/ktv_globalmediacache.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

namespace {

unsigned layers_per_track() {
  const int n = g_layermanager ? g_layermanager->get_layer_count() : ktv_layer_count_per_track();
  // At least one slot is guaranteed, because select_layer() clamps to the slot count minus one and
  // needs a range that is not empty.
  return static_cast<unsigned>(std::max(n, 1));
}

}  // namespace

// Indexes count from 0 and addresses from 1: index 0 becomes "/ktv/track/1".
std::string track_registry_name(int index) { return "/ktv/track/" + std::to_string(index + 1); }

void track_changed(ktv_track& track) {
  if (g_trackmanager) {
    g_trackmanager->on_track_changed(track);
  } else {
    track.blend_rebuild = true;
  }
}

ktv_track::ktv_track() : crossfade_choice(308, 371, 0, 64) {
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  for (const std::string& n : compositing_mode_tables().wipe.names) wipe_mode_names.Add(wxString::FromUTF8(n));
  wipe_mode_combo.set_elements(&wipe_mode_names);
  wipe_mode_combo.set_bbox_x2(10.0f);
  wipe_mode_combo.set_visible_rows(std::min<int64_t>(static_cast<int64_t>(wipe_mode_names.size()), 6));
  fader.setValue(1.0f);
  add_child("Mode", &wipe_mode_combo);
  add_child("Fader", &fader);
  add_child("Crossfade", &crossfade_choice);
  // The second argument of set_parent() numbers the children: 0 is the wipe mode, 1 the crossfade
  // switch, 2 the fader. set_crossfade_flag() has to use the same 1.
  const ktv_wptr<ktv_widget> me(this);
  wipe_mode_combo.set_parent(me, 0);
  fader.set_parent(me, 2);
  crossfade_choice.set_parent(me, 1);
  ktv_widget::setValue(fader.getValue());
  if (crossfade_choice.getValue() > 0.5f && g_trackmanager) g_trackmanager->crossfade_follow(*this, getValue());
  set_default_value(getValue());
  layer_slots.resize(layers_per_track());
}

ktv_track::~ktv_track() {
  // clear() only moves the layers into the queue, and each flush deletes one, so the loop below
  // repeats until none is left.
  clear();
  while (!deletion_queue.empty()) flush_deleted_layers();
  own_texture_.reset();
  release_empty_picture();
}

// ---- slots ----

ktv_wptr<ktv_layer> ktv_track::get_layer(int index) {
  if (index < 0 || index >= static_cast<int>(layer_slots.size())) return {};
  return layer_slots[index];
}

int ktv_track::find_layer(const ktv_wptr<ktv_layer>& layer) const {
  // The marker also means "not found"; the callers here treat any negative result that way.
  if (!layer) return KTV_MARKER_ACTIVE;
  for (size_t i = 0; i < layer_slots.size(); ++i)
    if (layer_slots[i] && layer_slots[i].raw() == layer.raw()) return static_cast<int>(i);
  return KTV_MARKER_ACTIVE;
}

void ktv_track::changed() {
  rebuild_transform_set();
  track_changed(*this);
}

ktv_wptr<ktv_layer> ktv_track::create_layer(const ktv_wptr<ktv_clip>& clip, int slot) {
  // The marker asks for the first free slot: with 0 and 1 taken, the layer goes to 2. A full track
  // gives back an empty pointer, and any other negative slot is taken as 0.
  if (slot == KTV_MARKER_ACTIVE) {
    slot = -1;
    for (size_t i = 0; i < layer_slots.size() && slot < 0; ++i)
      if (!layer_slots[i]) slot = static_cast<int>(i);
    if (slot < 0) return {};
  } else if (slot < 0) {
    slot = 0;
  }
  if (slot >= static_cast<int>(layer_slots.size()))
    throw std::out_of_range("layer slot " + std::to_string(slot + 1) + " past the track's " +
                            std::to_string(layer_slots.size()) + " slots");
  // An occupied slot is freed first, so that its layer is handed on for deletion and not merely
  // overwritten.
  if (layer_slots[slot]) remove_layer_at(slot);
  // The track owns the layer; it ends through the deletion queue or the registry's delayed deletion.
  auto* layer = new ktv_layer;
  layer_slots[slot] = ktv_wptr<ktv_layer>(layer);
  layer->set_track(ktv_wptr<ktv_track>(this));
  layer->set_clip(clip);
  layer->position_in_stack = slot;
  changed();
  // Selection comes after the clip is set and the slot filled, because it looks the layer up by
  // slot and brings its clip to the front.
  select_layer(slot);
  return layer_slots[slot];
}

bool ktv_track::remove_layer_at(int slot) {
  if (slot < 0 || slot >= static_cast<int>(layer_slots.size())) return false;
  // This path leaves deletion to the registry, while remove_layer() uses the track's own queue.
  if (layer_slots[slot] && g_widgetregistry)
    g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(layer_slots[slot].raw()));
  layer_slots[slot].reset();
  changed();
  return true;
}

bool ktv_track::remove_layer(const ktv_wptr<ktv_layer>& layer) {
  const int slot = find_layer(layer);
  if (slot < 0) {
    // Only layers of this track are taken: a layer of another track stays where it is.
    select_layer(0);
    changed();
    return false;
  }
  // The queue holds the layer until a later update(), so the code that asked for the removal can
  // still finish with it.
  deletion_queue.push_back(layer);
  layer_slots[slot].reset();
  // The slot is empty by now, so this drops the active mark; in fixture mode the index stays on
  // the empty slot.
  select_layer(slot);
  changed();
  return true;
}

bool ktv_track::remove_clip(const ktv_wptr<ktv_layer>& layer) {
  const int slot = find_layer(layer);
  return slot >= 0 && remove_layer_at(slot);
}

void ktv_track::clear() {
  for (size_t i = 0; i < layer_slots.size(); ++i)
    if (layer_slots[i]) remove_layer(layer_slots[i]);
  // Needed for fixture mode, where each removal above leaves a slot number behind as the active
  // index.
  active_layer_index = KTV_MARKER_ACTIVE;
  changed();
}

void ktv_track::flush_deleted_layers() {
  if (deletion_queue.empty()) return;
  // Only one layer ends per call, the one queued last, which spreads the cost of deletion over
  // several updates.
  ktv_wptr<ktv_layer> newest = deletion_queue.back();
  deletion_queue.pop_back();
  if (ktv_layer* layer = newest.raw()) {
    // The track's last pointer is let go before the layer it points to is deleted.
    newest.reset();
    delete layer;
  }
}

void ktv_track::renumber_layers() {
  for (size_t i = 0; i < layer_slots.size(); ++i)
    if (layer_slots[i]) layer_slots[i]->position_in_stack = static_cast<int32_t>(i);
}

void ktv_track::move_layer(int from, int to) {
  const int n = static_cast<int>(layer_slots.size());
  if (from == to || from < 0 || to < 0 || from >= n || to >= n) return;
  ktv_wptr<ktv_layer> lifted = layer_slots[from];
  // The layers between the two slots close up by one towards the gap. From 0 to 2, A B C D becomes
  // B C A D.
  if (to < from) {
    for (int i = from; i > to; --i) layer_slots[i] = layer_slots[i - 1];
  } else {
    for (int i = from; i < to; ++i) layer_slots[i] = layer_slots[i + 1];
  }
  layer_slots[to] = lifted;
  renumber_layers();
  changed();
}

void ktv_track::select_layer(int index) {
  bool fixture_mode;
  {
    // The inner block lets go of the configuration before any layer is called.
    ktv_singleton_ref<ktv_configuration> config;
    fixture_mode = config->get_bool("/io/", "translate_active_to_fixture_mode", false);
  }
  const ktv_wptr<ktv_layer> layer = get_layer(index);
  if (fixture_mode) {
    // Fixture mode keeps a number even for an empty slot: with 4 slots, index 7 becomes 3.
    // Otherwise an empty slot means no active layer.
    active_layer_index = std::clamp(index, 0, static_cast<int>(layer_slots.size()) - 1);
  } else {
    active_layer_index = layer ? index : KTV_MARKER_ACTIVE;
  }
  if (layer) {
    layer->send_motorfader_feedback();
    layer->bring_clip_to_front();
  }
}

void ktv_track::rebuild_transform_set() { ktv_layer::link_layer_transform_set(layer_slots); }

// ---- fader, crossfade, wipe ----

void ktv_track::setValue(float v) {
  fader.setValue(v);
  ktv_widget::setValue(v);
  if (crossfade_choice.getValue() > 0.5f && g_trackmanager) g_trackmanager->crossfade_follow(*this, v);
}

// Unlike setValue(), this does not call crossfade_follow(), so a fader can be moved without the
// other side answering.
void ktv_track::set_fader_quiet(float v) {
  fader.setValue(v);
  ktv_widget::setValue(v);
}

void ktv_track::set_crossfade_flag(bool on) {
  // The switch is taken off its parent while its value changes, so that the track is not told of a
  // change made by the program, and is then put back as child 1.
  crossfade_choice.set_parent({}, KTV_MARKER_ACTIVE);
  crossfade_choice.setValue(on ? 1.0f : 0.0f);
  crossfade_choice.set_parent(ktv_wptr<ktv_widget>(this), 1);
}

void ktv_track::set_wipe_mode_by_name(const std::string& name) {
  wipe_mode_combo.set_selection_by_text(wxString::FromUTF8(name));
  compositing_request_output_recompile();
}

// ---- input ----

void ktv_track::update() {
  flush_deleted_layers();
  ktv_widget::update();
}

void ktv_track::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  if (event.code == POINTER_RELEASE && g_widgetregistry && g_widgetregistry->hover_widget)
    drop_widget(g_widgetregistry->hover_widget, 0);
}

bool ktv_track::drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t) {
  ktv_widget* w = onto.raw();
  // Releasing the pointer over the track itself is no drop.
  if (!w || w == this) return false;
  if (w->get_type() == WIDGET_TYPE_MAPFACET) connect_io_key(*w, *this);
  return true;
}

bool ktv_track::drop_files(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    ktv_cached_media* m = g_globalmediacache ? g_globalmediacache->open(file, false, false) : nullptr;
    // A file that does not open, or gives no clip, is passed over and the rest go on; the result
    // is true in any case.
    if (!m) continue;
    const ktv_wptr<ktv_clip> clip = compositing_liveeditor_add_file(m);
    if (!clip) continue;
    // The clips go onto the active track, which need not be this one.
    if (g_trackmanager) {
      g_trackmanager->place_clip(clip, KTV_MARKER_ACTIVE, KTV_MARKER_ACTIVE);
    } else {
      create_layer(clip, KTV_MARKER_ACTIVE);
    }
    compositing_release_unshown_clip(clip);  // a full track took none
  }
  return true;
}

bool ktv_track::handle_command(const osc::ReceivedMessage& message, const std::string& id_string) {
  osc::ReceivedMessageArgumentIterator it = message.ArgumentsBegin();
  // With an id given, the first argument is skipped and the command is looked for in the next one.
  if (!id_string.empty() && it != message.ArgumentsEnd()) ++it;
  if (it != message.ArgumentsEnd() && it->IsString()) {
    const std::string command = it->AsStringUnchecked();
    if (widget_address_equals_nocase(command, "preview")) {
      send_preview_reply(message.AddressPattern(), id_string);
      return true;
    }
    if (widget_address_equals_nocase(command, "clear")) {
      if (g_trackmanager) {
        // The manager clears whichever track is active, so this one has to be made active first.
        g_trackmanager->set_active_track(*this);
        g_trackmanager->clear_active_track();
      } else {
        clear();
      }
      return true;
    }
  }
  return ktv_widget::handle_command(message, id_string);
}

void ktv_track::collect_state(const std::string& prefix, std::map<std::string, float>& state) {
  // The track's value is stored under the prefix itself, which is expected to end in a slash:
  // "/ktv/track/1/" leads to "/ktv/track/1/layer/3/" for slot 2. Empty slots add nothing.
  state[prefix] = getValue();
  for (size_t j = 0; j < layer_slots.size(); ++j)
    if (layer_slots[j]) layer_slots[j]->collect_state(prefix + "layer/" + std::to_string(j + 1) + "/", state);
}
