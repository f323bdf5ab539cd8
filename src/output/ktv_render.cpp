#include "output/ktv_render.h"

#include "clips/ktv_clip.h"
#include "output/ktv_patch.h"
#include "output/ktv_set.h"

ktv_render* g_render = nullptr;
ktv_set* g_set = nullptr;

namespace {

// "/ktv/render", "/ktv/render/...", "/ktv/set/<child>" and "/ktv/patch/<n>" ("set" and "patch" in
// exactly this case).
void register_addresses() {
  widget_address_register_name("/ktv/render", [] { return g_render ? ktv_wptr<ktv_widget>(g_render) : ktv_wptr<ktv_widget>(); });
  widget_address_register_root("render", false, [](t_address_elements rest, size_t count) {
    return g_render ? g_render->resolve_address(rest, count) : ktv_wptr<ktv_widget>();
  });
  widget_address_register_root("set", true, [](t_address_elements rest, size_t) {
    if (!g_set) return ktv_wptr<ktv_widget>();
    return rest.empty() ? ktv_wptr<ktv_widget>(g_set) : g_set->find_child(rest[0]);
  });
  widget_address_register_root("patch", true, [](t_address_elements rest, size_t) {
    if (!g_set || rest.empty()) return ktv_wptr<ktv_widget>();
    const int index = widget_address_parse_index(rest[0]);
    return index < 0 ? ktv_wptr<ktv_widget>() : ktv_wptr<ktv_widget>(g_set->get_patch(index));
  });
}

}  // namespace

ktv_render::ktv_render() {
  register_addresses();
  clip_set_master_opacity_source([] { return g_render ? g_render->get_opacity() : 1.0f; });
}

ktv_set::ktv_set() { register_addresses(); }

ktv_wptr<ktv_widget> ktv_render::resolve_address(t_address_elements e, size_t total_count) {
  if (e.empty()) return {};
  if (e.size() == 1) return find_child(e[0]);
  if (total_count > 5 && e.size() >= 4 && widget_address_equals_nocase(e[0], "effect")) {
    const int index = widget_address_parse_index(e[3]);  // e[1], the effect number, is skipped
    if (widget_address_equals_nocase(e[2], "param")) return get_final_effect_param_widget(index);
    if (widget_address_equals_nocase(e[2], "color")) {
      const ktv_wptr<ktv_widget> colour = get_final_effect_color_widget(index);
      return e.size() > 4 ? widget_find_child_nocase(colour, e[4]) : colour;
    }
  }
  return {};
}
