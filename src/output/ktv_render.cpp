#include "output/ktv_render.h"

#include "output/ktv_set.h"

ktv_render* g_render = nullptr;
ktv_set* g_set = nullptr;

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
