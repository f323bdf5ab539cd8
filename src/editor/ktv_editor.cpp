#include "editor/ktv_editor.h"

#include "clips/ktv_preloadclip.h"
#include "compositing/ktv_layer.h"

ktv_editor* g_editor = nullptr;

ktv_wptr<ktv_widget> ktv_editor::resolve_address(t_address_elements e) {
  if (e.empty()) return {};
  if (e[0] == "0") {
    if (e.size() > 1 && e[1] == "0") return find_child("0");
    if (e.size() < 2) return {};
    const ktv_wptr<ktv_preloadclip> clip = get_preload_clip(widget_address_parse_index(e[1]));
    return clip ? clip->find_child("0") : ktv_wptr<ktv_widget>();
  }
  const ktv_wptr<ktv_preloadclip> clip = get_preload_clip(widget_address_parse_index(e[0]));
  if (!clip) return {};
  if (e.size() == 1) return clip;
  if (!widget_address_equals_nocase(e[1], "layer")) return clip->find_child(e[1]);
  return ktv_widgetresolver::resolve_clip_part(clip->get_own_layer(), e.subspan(2));
}

std::string ktv_editor::get_widget_address(const ktv_wptr<ktv_widget>& owner, const ktv_wptr<ktv_widget>& widget) {
  for (int i = 0; i < get_preload_place_count(); ++i) {
    const ktv_wptr<ktv_preloadclip> clip = get_preload_clip(i);
    if (!clip) continue;
    const ktv_wptr<ktv_layer> layer = clip->get_own_layer();
    if (!layer) continue;
    const std::string prefix = "/ktv/preload/" + std::to_string(i + 1) + "/layer/";
    std::string address = widget_address_of_clip_part(prefix, layer.raw(), owner.raw(), widget.raw());
    if (!address.empty()) return address;
  }
  return {};
}
