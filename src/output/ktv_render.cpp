/*
 * Connects the render and the set to the rest of the program: their constructors register widget
 * addresses and install callbacks for tracks, clips and effects. The callbacks read g_render and
 * g_set at the moment they are called and fall back to an empty or neutral value while these are
 * null. Address lookups end in the named child, patch or final-effect widget.
 */
#include "output/ktv_render.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_compositing_services.h"
#include "effects/ktv_effectbase.h"
#include "output/ktv_patch.h"
#include "output/ktv_set.h"

#include <cmath>

ktv_render* g_render = nullptr;
ktv_set* g_set = nullptr;

namespace {

// "/ktv/render", "/ktv/render/...", "/ktv/set/<child>" and "/ktv/patch/<n>" ("set" and "patch" in
// exactly this case).
void register_addresses() {
  // Both constructors run this, so the order in which render and set are made does not matter.
  widget_address_register_name("/ktv/render",
                               [] { return g_render ? ktv_wptr<ktv_widget>(g_render) : ktv_wptr<ktv_widget>(); });
  widget_address_register_root("render", false, [](t_address_elements rest, size_t count) {
    return g_render ? g_render->resolve_address(rest, count) : ktv_wptr<ktv_widget>();
  });
  widget_address_register_root("set", true, [](t_address_elements rest, size_t) {
    if (!g_set) return ktv_wptr<ktv_widget>();
    return rest.empty() ? ktv_wptr<ktv_widget>(g_set) : widget_address_child(ktv_wptr<ktv_widget>(g_set), rest[0]);
  });
  widget_address_register_root("patch", true, [](t_address_elements rest, size_t) {
    if (!g_set || rest.empty()) return ktv_wptr<ktv_widget>();
    // A negative index stands for text that names no patch.
    const int index = widget_address_parse_index(rest[0]);
    return index < 0 ? ktv_wptr<ktv_widget>() : ktv_wptr<ktv_widget>(g_set->get_patch(index));
  });
}

// What the tracks ask of the render and the set.
void install_output_hooks() {
  compositing_set_output_hooks({[] {
                                  if (g_render) g_render->recompile_pending = true;
                                },
                                [] {
                                  if (g_set) g_set->request_snapshot();
                                },
                                [](ktv_patch_record& record) {
                                  // The tracks know a patch only as a record; the dynamic_cast
                                  // gives null for a record that is not a ktv_patch.
                                  if (g_set)
                                    g_set->set_active_patch(ktv_wptr<ktv_patch>(dynamic_cast<ktv_patch*>(&record)));
                                }});
}

}  // namespace

ktv_render::ktv_render() {
  register_addresses();
  install_output_hooks();
  // Without a render, clips count as fully opaque rather than invisible.
  clip_set_master_opacity_source([] { return g_render ? g_render->get_opacity() : 1.0f; });
  effects_set_output_source({[](int offset) { return g_render ? g_render->get_delayed_output_texture(offset) : 0u; },
                             [] { return g_render ? g_render->get_output_luminance() : 0.0f; }});
}

ktv_set::ktv_set() {
  register_addresses();
  install_output_hooks();
}

unsigned int ktv_set::get_io_preview_texture(t_io_preview_kind kind, double delta) {
  // Written as a negated comparison so that NaN is refused along with infinities and values too
  // large for int. The cast drops fractions: 2.9 asks for patch 2.
  if (kind != IO_PREVIEW_SET || !(std::fabs(delta) < 1e9)) return 0;
  const ktv_wptr<ktv_patch> patch = get_patch(static_cast<int>(delta));
  return patch ? patch->get_patch_preview_texture() : 0;
}

ktv_wptr<ktv_widget> ktv_render::resolve_address(t_address_elements e, size_t total_count) {
  if (e.empty()) return {};
  if (e.size() == 1) return widget_address_child(ktv_wptr<ktv_widget>(this), e[0]);
  // "/ktv/render/effect/1/param/3" has six elements, of which e holds the last four, and gives
  // parameter widget 3. With "color", a fifth element such as a channel name picks a child of the
  // colour widget.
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
