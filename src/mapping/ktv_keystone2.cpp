#include "mapping/ktv_keystone2.h"

#include <algorithm>

ktv_wptr<ktv_widget> ktv_keystone2::resolve_path(t_address_elements e) {
  if (e.empty()) return ktv_wptr<ktv_widget>(this);
  if (e.size() == 1) return find_child(e[0]);
  const ktv_wptr<ktv_widget> element = find_element(e[0], e[1]);
  if (!element || e.size() == 2) return element;
  if (e[2] != "pivot") return element->find_child(e[2]);
  constexpr size_t kPosition = 4;
  const ktv_wptr<ktv_widget> pivot = find_pivot(element, e.subspan(3, std::min(kPosition, e.size() - 3)));
  if (!pivot || e.size() <= 3 + kPosition) return pivot;
  return pivot->find_child(e[3 + kPosition]);
}
