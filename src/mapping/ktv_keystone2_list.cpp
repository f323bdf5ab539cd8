// Editing the element list: removing, duplicating and reordering elements, and the list's undo
// history, whose states are copies of the list (which elements, in which order).

#include <algorithm>
#include <stdexcept>

#include "core/ktv_log.h"
#include "mapping/ktv_keystone2.h"
#include "widgets/ktv_widget_input.h"

// Edits the elements vector and keeps the selection, the hover and the element control in step
// with it. Deleting, duplicating and swapping change the vector first and then store the list's
// undo step; remove_element and move_element_to store none, which leaves that to the caller.
// set_state puts a saved copy of the list back, and store_undo_snapshot records the list, the
// bitmask and each element in one go.
void ktv_keystone2::remove_element(const ktv_wptr<ktv_keystone2element>& e) {
  if (e) e->on_remove();
  elements.erase(std::remove(elements.begin(), elements.end(), e), elements.end());
  selected_elements.clear();
  if (hovered_element == e) hovered_element = {};
  keystone2_clear_element_control();
}

void ktv_keystone2::remove_all_elements() {
  while (!elements.empty()) {
    // A copy of the handle, not a reference: remove_element erases this entry while it still
    // compares the others and the hover with its argument.
    const ktv_wptr<ktv_keystone2element> first = elements.front();
    remove_element(first);
  }
}

void ktv_keystone2::delete_element(const ktv_wptr<ktv_keystone2element>& e) {
  remove_element(e);
  store_step_with_owner(UNDO_MODE_NORMAL);
}

void ktv_keystone2::duplicate_selected() {
  selected_elements = ktv_keystone2element::get_selected();
  if (selected_elements.empty()) {
    if (message_box) message_box("M001: No element selected");
    return;
  }
  if (selected_elements.front() && selected_elements.front()->get_type_name() == "Bitmask") {
    if (message_box) message_box("M003: cannot duplicate bitmask");
    return;
  }
  t_keystone2_element_list copies;
  for (const auto& e : selected_elements) {
    if (!e) continue;
    ktv_wptr<ktv_keystone2element> copy;
    try {
      // Recording is suspended only inside the try block, so duplicate() leaves no steps of its
      // own; the copy's first step is stored below, after the scope has ended.
      ktv_undo_suspend_scope suspended;
      copy = e->duplicate();
    } catch (const std::exception& failure) {
      KTV_ERROR(failure.what());
      continue;
    }
    if (!copy) continue;
    copy->store_undo_step(false);
    copies.push_back(copy);
  }
  selected_elements = copies;
  ktv_keystone2element::set_selected(copies);
  elements.insert(elements.end(), copies.begin(), copies.end());
  store_step_with_owner(UNDO_MODE_NORMAL);
}

void ktv_keystone2::swap_elements(int mode) {
  selected_elements = ktv_keystone2element::get_selected();
  if (elements.size() < 2 || selected_elements.empty()) return;
  const auto is_selected = [this](const ktv_wptr<ktv_keystone2element>& e) {
    return std::find(selected_elements.begin(), selected_elements.end(), e) != selected_elements.end();
  };
  t_keystone2_element_list selected, others;
  size_t first = elements.size(), last = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (is_selected(elements[i])) {
      selected.push_back(elements[i]);
      first = std::min(first, i);
      last = i;
    } else {
      others.push_back(elements[i]);
    }
  }
  // The selection is not tied to this list, so none of the selected elements may be in it; first
  // and last are then meaningless.
  if (selected.empty()) return;
  t_keystone2_element_list result;
  switch (mode) {
    case 0:
      result = others;
      result.insert(result.end(), selected.begin(), selected.end());
      break;
    case 1:
      // The span from first to last moves as a whole, with unselected entries inside it. In
      // [A,B,C,D] with A and C selected, first = 0 and last = 2, and the result is [D,A,B,C]. A
      // span already at the end returns without an undo step; this also keeps last + 2 within the
      // vector.
      if (last + 1 >= elements.size()) return;
      result = elements;
      // The entry after the block moves in front of it.
      std::rotate(result.begin() + static_cast<std::ptrdiff_t>(first),
                  result.begin() + static_cast<std::ptrdiff_t>(last + 1),
                  result.begin() + static_cast<std::ptrdiff_t>(last + 2));
      break;
    case 2:
      if (first == 0) return;
      result = elements;
      // The entry before the block moves behind it.
      std::rotate(result.begin() + static_cast<std::ptrdiff_t>(first - 1),
                  result.begin() + static_cast<std::ptrdiff_t>(first),
                  result.begin() + static_cast<std::ptrdiff_t>(last + 1));
      break;
    case 3:
      result = selected;
      result.insert(result.end(), others.begin(), others.end());
      break;
    default:
      break;
  }
  // An unknown mode leaves result empty, so it ends here with the list unchanged.
  if (result.size() != elements.size()) {
    KTV_ERROR("cannot swap elements");
    return;
  }
  elements = std::move(result);
  store_step_with_owner(UNDO_MODE_NORMAL);
}

void ktv_keystone2::move_element_to(const ktv_wptr<ktv_keystone2element>& moved,
                                    const ktv_wptr<ktv_keystone2element>& target) {
  const auto i = std::find(elements.begin(), elements.end(), moved);
  const auto j = std::find(elements.begin(), elements.end(), target);
  if (i == elements.end() || j == elements.end() || i == j) return;
  // The moved element takes the target's index. In [A,B,C,D], D moved to B gives [A,D,B,C], and A
  // moved to C gives [B,C,A,D].
  if (j < i) {
    std::rotate(j, i, i + 1);
  } else {
    std::rotate(i, i + 1, j + 1);
  }
}

void ktv_keystone2::store_undo_snapshot(int32_t mode) {
  ktv_undo_group_scope group(0);
  store_step_with_owner(mode);
  bitmask.store_step_with_owner(mode);
  for (const auto& e : elements) {
    if (!e) throw std::runtime_error("Null pointer");
    // The element and each of its pivots; in mode 0 only while recording is not suspended.
    e->store_undo_step(mode != UNDO_MODE_NORMAL);
  }
}

void ktv_keystone2::set_state(t_keystone2_element_list state) {
  // Selection, hover and element control may refer to elements that the restored list lacks, so
  // all three are reset.
  elements = std::move(state);
  selected_elements.clear();
  hovered_element = {};
  keystone2_clear_element_control();
}
