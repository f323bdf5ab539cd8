#include "clips/ktv_clip.h"

#include "compositing/ktv_layer.h"
#include "widgets/ktv_widgetresolver.h"

#include <algorithm>

int ktv_clip::register_layer(const ktv_wptr<ktv_layer>& layer, bool add) {
  std::erase_if(layers_, [&](const ktv_wptr<ktv_layer>& l) { return !l || l.raw() == layer.raw(); });
  if (add && layer) layers_.push_back(layer);
  return static_cast<int>(layers_.size());
}

int ktv_clip::get_layer_count_showing() const {
  return static_cast<int>(std::count_if(layers_.begin(), layers_.end(), [](const auto& l) { return bool(l); }));
}

int ktv_clip::effect_slot_index(const std::string& slot) {
  int index;
  if (widget_address_equals_nocase(slot, "active")) {
    index = get_selected_effect_slot_index();
  } else {
    index = widget_address_parse_index(slot);
    if (index == KTV_MARKER_ACTIVE) return -1;
  }
  return index >= 0 && index < get_effect_slot_count() ? index : -1;
}

ktv_wptr<ktv_widget> ktv_clip::find_effect_slot(const std::string& slot) {
  const int index = effect_slot_index(slot);
  return index < 0 ? ktv_wptr<ktv_widget>() : get_effect_slot(index);
}

ktv_wptr<ktv_widget> ktv_clip::get_selected_effect_slot() { return find_effect_slot("active"); }

ktv_wptr<ktv_widget> ktv_clip::get_effect_param_widget(const std::string& slot, int index) {
  const int s = effect_slot_index(slot);
  return s < 0 ? ktv_wptr<ktv_widget>() : get_effect_param_widget_at(s, index);
}

ktv_wptr<ktv_widget> ktv_clip::get_effect_color_widget(const std::string& slot, int index) {
  const int s = effect_slot_index(slot);
  return s < 0 ? ktv_wptr<ktv_widget>() : get_effect_color_widget_at(s, index);
}
