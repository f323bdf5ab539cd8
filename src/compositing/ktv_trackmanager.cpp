/*
 * Turns the manager's own value into an active track and carries out layer and clip operations on
 * that track or on one named by index. Clip code reaches the compositing side through a set of
 * hooks that the constructor installs; those that need the manager look up g_trackmanager when
 * called, so they do nothing, or return null, while it is unset. Removing a layer and marking a
 * changed track are handed to the track itself, which does the work later: the layer goes through
 * its deletion queue, the program is rebuilt in its next blend pass.
 */
#include "compositing/ktv_trackmanager.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_layer_address.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_track.h"
#include "core/ktv_log.h"
#include "widgets/ktv_widgetresolver.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

static constexpr ktv_logger logger{"track manager"};

ktv_trackmanager* g_trackmanager = nullptr;
ktv_layermanager* g_layermanager = nullptr;

// Reads two kinds of value: below 1 a fraction of the list, from 1 up a 1-based number. With 4
// entries, 0.5 gives index 2, 1 gives 0, 3 gives 2 and 10 is held at 3.
int selection_index_from_value(int count, double value) {
  if (count <= 0 || !(value > 0)) return 0;  // NaN as 0
  if (value < 1) {
    // A little above the product: index / count as a float may read back a hair below the index.
    const int index = static_cast<int>(std::floor(count * value + 1e-4));
    // The small addition can push a value just under 1 past the end: 0.99999 of 4 becomes 4.00006,
    // which is brought back to 3.
    return std::min(index, count - 1);
  }
  return static_cast<int>(std::min(value, static_cast<double>(count))) - 1;
}

// Here the value is a fraction throughout, unlike in selection_index_from_value(): 1 selects the
// last track, not the first. Without tracks the index is 0.
int ktv_trackmanager::get_active_track_index() {
  const int count = get_track_count();
  const int index = static_cast<int>(count * static_cast<double>(getValue()) + 1e-4);
  return count > 0 ? std::min(index, count - 1) : 0;
}

void compositing_install_clip_hooks() {
  t_clip_compositing_hooks hooks;
  hooks.layer_gain = [](const ktv_layer& layer, double gain) {
    // The smallest of the three values wins; they are not multiplied. A gain of 0.9 with opacity
    // 0.5 and fader 0.7 gives 0.5, and a layer without a track is silent.
    gain = std::min(gain, static_cast<double>(layer.get_opacity()));
    if (const ktv_wptr<ktv_track> track = layer.get_track())
      return std::min(gain, static_cast<double>(track->getValue()));
    return 0.0;
  };
  hooks.shown_picture_size = [](ktv_layer& layer) { return layer.shown_picture_size(); };
  hooks.render_size = compositing_render_size;
  hooks.add_to_active_track = [](const ktv_wptr<ktv_clip>& clip) {
    if (!g_trackmanager) return;
    // The first marker picks the active track, the second its lowest free slot. On a full track no
    // layer comes back and nothing fades in.
    if (const ktv_wptr<ktv_layer> layer = g_trackmanager->place_clip(clip, KTV_MARKER_ACTIVE, KTV_MARKER_ACTIVE))
      layer->fade_in(KTV_MARKER_ACTIVE);
  };
  // The pointer is borrowed from the track, which owns the layer, so it should not be kept beyond
  // the call.
  hooks.active_layer = []() -> const ktv_layer* {
    if (!g_trackmanager) return nullptr;
    const ktv_wptr<ktv_track> track = g_trackmanager->get_active_track();
    return track ? track->get_active_layer().raw() : nullptr;
  };
  hooks.place_on_active_track = [](const ktv_wptr<ktv_clip>& clip, int slot) {
    if (!g_trackmanager) return;
    // A slot past the track's layers places nothing.
    try {
      g_trackmanager->place_clip(clip, KTV_MARKER_ACTIVE, slot);
    } catch (const std::out_of_range&) {
      logger.debug_caught("placing a clip on the active track");
    }
  };
  hooks.fade_out_and_remove = [](const ktv_wptr<ktv_layer>& layer) {
    if (layer) layer->fade_out_and_remove();
  };
  clip_set_compositing_hooks(hooks);
}

ktv_trackmanager::ktv_trackmanager() {
  compositing_register_addresses();
  compositing_install_clip_hooks();
}

ktv_wptr<ktv_track> ktv_trackmanager::get_active_track() { return get_track(get_active_track_index()); }

int ktv_trackmanager::get_active_layer_index() { return get_active_track()->get_active_layer_index(); }

// Walks the tracks from the first and returns the first match. Indices count from 0 but addresses
// from 1, so track 0, slot 2 is searched under "/ktv/track/1/layer/3/". No match, or no layer
// manager, gives an empty string.
std::string ktv_trackmanager::get_widget_address(const ktv_wptr<ktv_widget>& owner,
                                                 const ktv_wptr<ktv_widget>& widget) {
  const int layers = g_layermanager ? g_layermanager->get_layer_count() : 0;
  for (int t = 0; t < get_track_count(); ++t) {
    const ktv_wptr<ktv_track> track = get_track(t);
    if (!track) continue;
    for (int l = 0; l < layers; ++l) {
      const ktv_wptr<ktv_layer> layer = track->get_layer(l);
      if (!layer) continue;
      const std::string prefix = "/ktv/track/" + std::to_string(t + 1) + "/layer/" + std::to_string(l + 1) + "/";
      std::string address = widget_address_of_clip_part(prefix, layer.raw(), owner.raw(), widget.raw());
      if (!address.empty()) return address;
    }
  }
  return {};
}

void ktv_trackmanager::on_track_changed(ktv_track& track) { track.blend_rebuild = true; }

bool ktv_trackmanager::remove_clip_from_track(const ktv_wptr<ktv_track>& track, const ktv_wptr<ktv_layer>& layer) {
  return track && layer && track->remove_layer(layer);
}

// The active track is asked first; only if it does not hold the layer is the layer's own track
// used.
bool ktv_trackmanager::remove_layer(const ktv_wptr<ktv_layer>& layer) {
  if (!layer) return false;
  const ktv_wptr<ktv_track> active = get_active_track();
  if (active && active->find_layer(layer) >= 0) return active->remove_layer(layer);
  const ktv_wptr<ktv_track> own = layer->get_track();
  return own && own->remove_layer(layer);
}

void ktv_trackmanager::clear_active_track() {
  if (const ktv_wptr<ktv_track> active = get_active_track()) active->clear();
}

bool ktv_trackmanager::is_active_track(const ktv_track& track) { return get_active_track().raw() == &track; }

// A slot past the track's last one throws std::out_of_range through to the caller; a missing track
// only gives an empty result.
ktv_wptr<ktv_layer> ktv_trackmanager::place_clip(const ktv_wptr<ktv_clip>& clip, int track, int slot) {
  const ktv_wptr<ktv_track> target = track == KTV_MARKER_ACTIVE ? get_active_track() : get_track(track);
  if (!target) return {};
  return target->create_layer(clip, slot);
}
