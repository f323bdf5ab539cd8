/*
 * Turns address text into widgets, and widgets back into text, for everything below a track.
 * Registration hooks these functions into the widget resolver: a track address is walked from
 * track to layer, and the tail behind the layer goes to resolve_clip_part, which needs only a
 * layer and so serves other address roots too. widget_address_of_clip_part runs the opposite way,
 * from a widget and its owner to that tail. No state is kept here: lookups read the global
 * managers at the moment of the call.
 */
#include "compositing/ktv_layer_address.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_configuration.h"

#include <stdexcept>

namespace {

// Turns a missing manager into a std::runtime_error, so the slot arithmetic below never runs on a
// null pointer.
template <class T>
T& existing(T* object) {
  if (!object) throw std::runtime_error("Null pointer");
  return *object;
}

// With "/io/" "translate_active_to_fixture_mode" on, the active track and layer are addressed as the
// preload clip at place (active track x layers per track + active layer + 1).
void translate_active_to_fixture(std::string& text) {
  static const char* const kPrefixes[] = {"/ktv/track/active/layer/active/", "/ktv/fixture/active/"};
  for (const char* prefix : kPrefixes) {
    // Only a text that begins with the prefix is translated; one that merely contains it further
    // on stays as it is.
    if (text.rfind(prefix, 0) != 0) continue;
    {
      ktv_singleton_ref<ktv_configuration> config;
      if (config->get_int("/io/", "translate_active_to_fixture_mode", 0) <= 0) return;
    }
    ktv_trackmanager& tracks = existing(g_trackmanager);
    // Both active indices count from 0 and the place from 1: with 4 layers per track, active track
    // 1 and active layer 2 give 1 * 4 + 2 + 1 = 7, hence "/ktv/fixture/7/layer/".
    const int n = tracks.get_active_track_index() * existing(g_layermanager).get_layer_count() +
                  tracks.get_active_layer_index() + 1;
    const std::string replacement = "/ktv/fixture/" + std::to_string(n) + "/layer/";
    const std::string from = prefix;
    // Later occurrences in the same text are replaced too. The search resumes behind the inserted
    // text, so it is not scanned again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + replacement.size())) {
      text.replace(at, from.size(), replacement);
    }
    return;
  }
}

// rest starts behind "track": for "/ktv/track/2/layer/1/clip/media" it holds 2, layer, 1, clip,
// media. With nothing behind "track" the active track is meant.
ktv_wptr<ktv_widget> resolve_track(t_address_elements rest) {
  if (!g_trackmanager) return {};
  if (rest.empty()) return g_trackmanager->get_active_track();
  const int t = widget_address_parse_index(rest[0]);
  const ktv_wptr<ktv_track> track =
      t == KTV_MARKER_ACTIVE ? g_trackmanager->get_active_track() : g_trackmanager->get_track(t);
  if (rest.size() == 1 || !track) return track;
  // A second element other than "layer" names a child of the track itself.
  if (!widget_address_equals_nocase(rest[1], "layer")) return widget_address_child(track, rest[1]);
  const int l = widget_address_parse_index(rest.size() > 2 ? rest[2] : std::string());
  const ktv_wptr<ktv_layer> layer = l == KTV_MARKER_ACTIVE ? track->get_active_layer() : track->get_layer(l);
  if (rest.size() <= 3) return layer;
  // Drops the track number, "layer" and the layer number, so the tail starts at the child name or
  // at "clip".
  return resolve_clip_part(layer, rest.subspan(3));
}

}  // namespace

void compositing_register_addresses() {
  // The lambdas test the global on each lookup, so the name may stay registered while no manager
  // exists; it then resolves to nothing.
  widget_address_register_name("/ktv/trackmanager", [] {
    return g_trackmanager ? ktv_wptr<ktv_widget>(g_trackmanager) : ktv_wptr<ktv_widget>();
  });
  widget_address_register_name("/ktv/layermanager", [] {
    return g_layermanager ? ktv_wptr<ktv_widget>(g_layermanager) : ktv_wptr<ktv_widget>();
  });
  widget_address_register_root("track", false, [](t_address_elements rest, size_t) { return resolve_track(rest); });
  widget_address_register_translator("fixture", translate_active_to_fixture);
  // After the preload places' names (the editor's).
  widget_address_register_namer(1, [](const ktv_wptr<ktv_widget>& owner, const ktv_wptr<ktv_widget>& widget) {
    return g_trackmanager ? g_trackmanager->get_widget_address(owner, widget) : std::string();
  });
}

ktv_wptr<ktv_widget> resolve_clip_part(const ktv_wptr<ktv_layer>& layer, t_address_elements rest) {
  if (!layer) return {};
  if (rest.empty()) return layer;
  if (!widget_address_equals_nocase(rest[0], "clip")) return widget_address_child(layer, rest[0]);
  const ktv_wptr<ktv_clip> clip = layer->get_clip();
  if (!clip) return {};
  if (rest.size() == 1) return clip;
  const std::string& word = rest[1];
  // Elements the address leaves out read as empty strings, so the fixed positions below need no
  // length checks of their own.
  const auto element = [&](size_t i) { return i < rest.size() ? rest[i] : std::string(); };
  if (widget_address_equals_nocase(word, "media")) return clip;
  if (widget_address_equals_nocase(word, "channel")) {
    return clip->get_output_channel_widget(widget_address_parse_index(element(2)));
  }
  if (widget_address_equals_nocase(word, "effect")) {
    const std::string slot = element(2), what = element(3);
    const int index = widget_address_parse_index(element(4));
    if (widget_address_equals_nocase(what, "param")) return clip->get_effect_param_widget(slot, index);
    if (widget_address_equals_nocase(what, "color")) {
      // The sixth element, if present, picks a child of the colour widget by name; without it the
      // colour widget itself is the result.
      const ktv_wptr<ktv_widget> colour = clip->get_effect_color_widget(slot, index);
      return rest.size() > 5 ? widget_find_child_nocase(colour, rest[5]) : colour;
    }
    // Neither "param" nor "color" follows, so the effect slot itself is meant; without a slot name
    // that is the selected one.
    if (slot.empty() || widget_address_equals_nocase(slot, "active")) return clip->get_selected_effect_slot();
    return clip->find_effect_slot(slot);
  }
  return widget_address_child(clip, word);
}

std::string widget_address_of_clip_part(const std::string& text, ktv_layer* layer, ktv_widget* owner,
                                        ktv_widget* widget) {
  if (!layer || !owner || !widget) return {};
  // text must already end in "/", since the name is appended directly.
  if (owner == static_cast<ktv_widget*>(layer)) return text + widget_address_name_key(widget->get_name());
  const ktv_wptr<ktv_clip> clip = layer->get_clip();
  if (!clip || owner != static_cast<ktv_widget*>(clip.raw())) return {};
  const int slots = clip->get_effect_slot_count();
  for (int s = 0; s < slots; ++s) {
    const std::string slot = "clip/effect/" + std::to_string(s + 1);
    if (clip->get_effect_slot(s) == widget) return text + slot;
    const int params = clip->get_effect_param_count(s);
    for (int p = 0; p < params; ++p) {
      // Slots and parameters count from 0 in the clip and from 1 in addresses: s = 2, p = 1 gives
      // "clip/effect/3/param/2".
      if (clip->get_effect_param_widget_at(s, p) == widget) return text + slot + "/param/" + std::to_string(p + 1);
    }
  }
  return text + "clip/" + widget_address_name_key(widget->get_name());
}
