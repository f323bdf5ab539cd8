#include "widgets/ktv_widgetresolver.h"

#include "clips/ktv_clip.h"
#include "clips/ktv_preloadclip.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_configuration.h"
#include "editor/ktv_editor.h"
#include "mapping/ktv_keystone2.h"
#include "output/ktv_patch.h"
#include "output/ktv_render.h"
#include "output/ktv_set.h"
#include "playlist/ktv_playlist.h"
#include "widgets/ktv_widgetregistry.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace {

// The receiver of scripts: a plain widget of button kind.
class ktv_javascript_target : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_BUTTON; }
};

template <class T>
ktv_wptr<ktv_widget> weak(T* widget) {
  return widget ? ktv_wptr<ktv_widget>(widget) : ktv_wptr<ktv_widget>();
}

template <class T>
T& existing(T* object) {
  if (!object) throw std::runtime_error("Null pointer");
  return *object;
}

// A child is addressed by the part of its name before the first ":".
std::string name_key(const std::string& name) { return name.substr(0, name.find(':')); }

// With "/io/" "translate_active_to_fixture_mode" on, the active track and layer are addressed as the
// preload clip at place (active track x layers per track + active layer + 1).
void translate_active_to_fixture(std::string& text) {
  static const char* const kPrefixes[] = {"/ktv/track/active/layer/active/", "/ktv/fixture/active/"};
  for (const char* prefix : kPrefixes) {
    if (text.rfind(prefix, 0) != 0) continue;
    {
      ktv_singleton_ref<ktv_configuration> config;
      if (config->get_int("/io/", "translate_active_to_fixture_mode", 0) <= 0) return;
    }
    ktv_trackmanager& tracks = existing(g_trackmanager);
    const int n = tracks.get_active_track_index() * existing(g_layermanager).get_layer_count() +
                  tracks.get_active_layer_index() + 1;
    const std::string replacement = "/ktv/fixture/" + std::to_string(n) + "/layer/";
    const std::string from = prefix;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + replacement.size())) {
      text.replace(at, from.size(), replacement);
    }
    return;
  }
}

}  // namespace

// ---- address elements ----

std::vector<std::string> widget_address_split(const std::string& text) {
  std::vector<std::string> elements;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('/', start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > start) elements.push_back(text.substr(start, stop - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return elements;
}

int32_t widget_address_parse_index(const std::string& element) {
  const char* begin = element.data();
  const char* end = begin + element.size();
  if (begin < end && *begin == '+') {
    ++begin;
    if (begin < end && *begin == '-') return KTV_MARKER_ACTIVE;
  }
  int64_t n;
  const auto result = std::from_chars(begin, end, n);
  if (result.ec != std::errc() || result.ptr != end || n <= INT32_MIN || n > INT32_MAX) return KTV_MARKER_ACTIVE;
  return static_cast<int32_t>(n - 1);
}

bool widget_address_equals_nocase(const std::string& element, const char* keyword) {
  size_t i = 0;
  for (; keyword[i] != 0; ++i) {
    if (i >= element.size()) return false;
    if (std::tolower(static_cast<unsigned char>(element[i])) != std::tolower(static_cast<unsigned char>(keyword[i])))
      return false;
  }
  return i == element.size();
}

ktv_wptr<ktv_widget> widget_find_child_nocase(const ktv_wptr<ktv_widget>& widget, const std::string& name) {
  if (!widget || !widget->children) return {};
  for (const auto& child : *widget->children) {
    if (child && widget_address_equals_nocase(name_key(child->get_name()), name.c_str())) return child;
  }
  return {};
}

std::string widget_address_of_clip_part(const std::string& text, ktv_layer* layer, ktv_widget* owner,
                                        ktv_widget* widget) {
  if (!layer || !owner || !widget) return {};
  if (owner == static_cast<ktv_widget*>(layer)) return text + name_key(widget->get_name());
  const ktv_wptr<ktv_clip> clip = layer->get_clip();
  if (!clip || owner != static_cast<ktv_widget*>(clip.raw())) return {};
  const int slots = clip->get_effect_slot_count();
  for (int s = 0; s < slots; ++s) {
    const std::string slot = "clip/effect/" + std::to_string(s + 1);
    if (clip->get_effect_slot(s) == widget) return text + slot;
    const int params = clip->get_effect_param_count(s);
    for (int p = 0; p < params; ++p) {
      if (clip->get_effect_param_widget_at(s, p) == widget) return text + slot + "/param/" + std::to_string(p + 1);
    }
  }
  return text + "clip/" + name_key(widget->get_name());
}

// ---- the resolver ----

ktv_widgetresolver::ktv_widgetresolver() = default;

ktv_widgetresolver::~ktv_widgetresolver() {
  javascript_target.reset();
  javascript_object_.reset();
}

ktv_wptr<ktv_widget> ktv_widgetresolver::resolve(const std::string& text) {
  if (text == "/ktv/editor") return weak(g_editor);
  if (text == "/ktv/trackmanager") return weak(g_trackmanager);
  if (text == "/ktv/layermanager") return weak(g_layermanager);
  if (text == "/ktv/render") return weak(g_render);
  if (text == "/ktv/javascript") {
    // Owned by the resolver, which destroys it in its destructor.
    if (!javascript_object_ && g_widgetregistry) {
      javascript_object_ = std::make_unique<ktv_javascript_target>();
      javascript_target = ktv_wptr<ktv_widget>(javascript_object_.get());
    }
    return javascript_target;
  }
  try {
    std::string translated = text;
    translate_active_to_fixture(translated);
    return resolve_elements(translated);
  } catch (const std::runtime_error&) {
    // A manager or the active track that the address needs does not exist: it names nothing.
    return {};
  }
}

ktv_wptr<ktv_widget> ktv_widgetresolver::resolve_elements(const std::string& text) {
  const std::vector<std::string> all = widget_address_split(text);
  if (all.size() < 2 || !widget_address_equals_nocase(all[0], "ktv")) return {};
  const std::string& kind = all[1];
  const t_address_elements rest = t_address_elements(all).subspan(2);
  const auto is = [&](const char* keyword) { return widget_address_equals_nocase(kind, keyword); };

  if (kind == "set") {
    if (!g_set) return {};
    return rest.empty() ? weak(g_set) : g_set->find_child(rest[0]);
  }
  if (kind == "patch") {
    if (!g_set || rest.empty()) return {};
    const int index = widget_address_parse_index(rest[0]);
    return index < 0 ? ktv_wptr<ktv_widget>() : ktv_wptr<ktv_widget>(g_set->get_patch(index));
  }
  if (is("keystone")) {
    ktv_keystone2* keystone = g_editor ? g_editor->get_keystone() : nullptr;
    return keystone ? keystone->resolve_path(rest) : ktv_wptr<ktv_widget>();
  }
  if (is("render")) return g_render ? g_render->resolve_address(rest, all.size()) : ktv_wptr<ktv_widget>();
  if (is("playlist")) {
    ktv_playlist* playlist = g_editor ? g_editor->get_playlist() : nullptr;
    return playlist ? playlist->resolve_address(rest) : ktv_wptr<ktv_widget>();
  }
  if (is("preload")) return g_editor ? g_editor->resolve_address(rest) : ktv_wptr<ktv_widget>();
  if (is("fixture")) {
    if (!g_editor || rest.empty()) return {};
    const ktv_wptr<ktv_preloadclip> clip = g_editor->get_preload_clip(widget_address_parse_index(rest[0]));
    if (!clip) return {};
    if (rest.size() == 1) return clip;
    if (!widget_address_equals_nocase(rest[1], "layer")) return clip->find_child(rest[1]);
    return resolve_clip_part(clip->get_layer(), rest.subspan(2));
  }
  if (is("track")) {
    if (!g_trackmanager) return {};
    if (rest.empty()) return g_trackmanager->get_active_track();
    const int t = widget_address_parse_index(rest[0]);
    const ktv_wptr<ktv_track> track =
        t == KTV_MARKER_ACTIVE ? g_trackmanager->get_active_track() : g_trackmanager->get_track(t);
    if (rest.size() == 1 || !track) return track;
    if (!widget_address_equals_nocase(rest[1], "layer")) return track->find_child(rest[1]);
    const int l = widget_address_parse_index(rest.size() > 2 ? rest[2] : std::string());
    const ktv_wptr<ktv_layer> layer = l == KTV_MARKER_ACTIVE ? track->get_active_layer() : track->get_layer(l);
    if (rest.size() <= 3) return layer;
    return resolve_clip_part(layer, rest.subspan(3));
  }
  return g_widgetregistry ? g_widgetregistry->find_by_name(text) : ktv_wptr<ktv_widget>();
}

ktv_wptr<ktv_widget> ktv_widgetresolver::resolve_clip_part(const ktv_wptr<ktv_layer>& layer, t_address_elements rest) {
  if (!layer) return {};
  if (rest.empty()) return layer;
  if (!widget_address_equals_nocase(rest[0], "clip")) return layer->find_child(rest[0]);
  const ktv_wptr<ktv_clip> clip = layer->get_clip();
  if (!clip) return {};
  if (rest.size() == 1) return clip;
  const std::string& word = rest[1];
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
      const ktv_wptr<ktv_widget> colour = clip->get_effect_color_widget(slot, index);
      return rest.size() > 5 ? widget_find_child_nocase(colour, rest[5]) : colour;
    }
    if (slot.empty() || widget_address_equals_nocase(slot, "active")) return clip->get_selected_effect_slot();
    return clip->find_effect_slot(slot);
  }
  return clip->find_child(word);
}

std::string ktv_widgetresolver::get_address(const ktv_wptr<ktv_widget>& widget) {
  ktv_widget& w = *widget;  // "Null pointer" for an empty one
  if (w.has_registry_name()) return w.get_registry_name();
  const ktv_wptr<ktv_widget> owner = w.get_owner();
  if (!owner) return {};
  if (g_editor) {
    std::string address = g_editor->get_widget_address(owner, widget);
    if (!address.empty()) return address;
  }
  if (g_trackmanager) {
    std::string address = g_trackmanager->get_widget_address(owner, widget);
    if (!address.empty()) return address;
  }
  if (owner->has_registry_name()) return owner->get_registry_name() + "/" + name_key(w.get_name());
  return {};
}
