// The surface's input: the rubber-band selection of elements and pivots in its two views, the keys
// of the Keystone tab (nudging pivots by output pixels, stepping the pivot selection) and the gate
// and forwarding that elements and the mask painter use for pointer and key events.

#include <algorithm>
#include <stdexcept>

#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_controlbar.h"
#include "mapping/ktv_keystone2grabbercontrol_dmx.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

// The four arrow codes are consecutive, so is_arrow can test a range: 315 (up) lies within 314 to
// 317 and passes, while 27 (escape) does not. A code added between them would count as an arrow
// too.
constexpr int kKeyEscape = 27;
constexpr int kKeyLeft = 314, kKeyUp = 315, kKeyRight = 316, kKeyDown = 317;

bool is_arrow(int code) { return code >= kKeyLeft && code <= kKeyDown; }

// Both corners of the widget's screen rectangle lie in the band.
bool inside_band(const ktv_widget& w, const t_bbox& band) {
  // Two opposite corners are enough, because both rectangles are aligned to the axes. A widget
  // that only partly overlaps the band is therefore not taken.
  const t_bbox& r = w.screen_rect;
  return band.contains_pointf(r.x1, r.y1) && band.contains_pointf(r.x2, r.y2);
}

}  // namespace

bool ktv_keystone2::is_view_hovered(ktv_draggeablearea_navigatable& view) { return view.get_hover_frames() != 0; }

// Pan mode blocks the pointer only while the pointer is over the view that is panning; the other
// view stays usable.
bool ktv_keystone2::views_accept_pointer() {
  if (uv_view.pan_mode && is_view_hovered(uv_view)) return false;
  if (mapping_view.pan_mode && is_view_hovered(mapping_view)) return false;
  return true;
}

void ktv_keystone2::forward_key_to_views(const wxKeyEvent& event) {
  for (ktv_draggeablearea_navigatable* view : {&uv_view, &mapping_view}) {
    if (!is_view_hovered(*view)) continue;
    // An event that is already a ktv_wxkeyevent keeps its kind, so a character event stays one. A
    // plain wx event carries no kind and is passed on as a key press. The cast picks the key
    // receiver's handle_event, since the view also has one for the mouse.
    const auto* own = dynamic_cast<const ktv_wxkeyevent*>(&event);
    static_cast<ktv_key_receiver&>(*view).handle_event(own ? *own : ktv_wxkeyevent(event, ktv_wxkeyevent::KEY_DOWN));
  }
}

void ktv_keystone2::forward_mouse_to_views(const wxMouseEvent& event) {
  for (ktv_draggeablearea_navigatable* view : {&uv_view, &mapping_view})
    if (is_view_hovered(*view)) static_cast<ktv_mouse_receiver&>(*view).handle_event(event);
}

void ktv_keystone2::deactivate() {
  keystone_tab_active = false;
  ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>::release();
}

void ktv_keystone2::follow_element_selection() {
  if (!element_control) return;
  const auto selected = ktv_selectablepivot<ktv_keystone2element>::get_selected();
  // The refresh runs only when the selection differs from the list shown. The DMX control then
  // copies that list, so this step has to come after the refresh.
  if (selected != element_control->element_list) element_control->refresh();
  if (dmx_grabber_control) dmx_grabber_control->element_list = element_control->element_list;
}

// ---- rubber band ----

void ktv_keystone2::select_in_rectangle() {
  // The elements are gathered before the three selections are cleared, and the new selection is
  // set last. With only the UV view hovered the list stays empty, which leads to the pivot branch
  // below.
  selected_elements.clear();
  if (is_view_hovered(mapping_view)) {
    for (const auto& e : elements) {
      if (!e) throw std::runtime_error("Null pointer");
      if (inside_band(*e, mapping_view.drag_rect_px) && e->construction_mode == KEYSTONE2_MODE_ELEMENT)
        selected_elements.push_back(e);
    }
  }
  ktv_selectablepivot<ktv_keystone2element>::clear_selection(true);
  ktv_selectablepivot<ktv_keystone2pivot>::clear_selection(true);
  ktv_selectablepivot<ktv_keystone2pivot_uv>::clear_selection(true);
  // Elements win over pivots when the band holds some; the control key forces the pivots even
  // then.
  if (selected_elements.empty() || widget_control_down()) {
    select_pivots_in_rectangle();
  } else {
    select_elements_in_rectangle();
  }
  if (on_pivot_selection_changed) on_pivot_selection_changed();
}

void ktv_keystone2::select_pivots_in_rectangle() {
  std::vector<ktv_wptr<ktv_keystone2pivot>> pivots;
  for (const auto& e : elements) {
    if (!e) throw std::runtime_error("Null pointer");
    // Only elements in pivot mode offer their pivots, the counterpart of the element mode test in
    // select_in_rectangle.
    if (e->construction_mode == KEYSTONE2_MODE_PIVOT) e->get_pivots(pivots);
  }
  if (is_view_hovered(mapping_view)) {
    std::vector<ktv_wptr<ktv_keystone2pivot>> taken;
    for (const auto& p : pivots) {
      if (!p) throw std::runtime_error("Null pointer");
      if (inside_band(*p, mapping_view.drag_rect_px)) taken.push_back(p);
    }
    ktv_selectablepivot<ktv_keystone2pivot>::set_selected(taken);
  }
  if (is_view_hovered(uv_view)) {
    std::vector<ktv_wptr<ktv_keystone2pivot_uv>> taken;
    for (const auto& p : pivots) {
      if (!p) throw std::runtime_error("Null pointer");
      // The UV pivot is a member of its pivot, so the entry points into p and has its own screen
      // rectangle, tested against the UV view's band.
      if (inside_band(p->uv, uv_view.drag_rect_px)) taken.emplace_back(&p->uv);
    }
    ktv_selectablepivot<ktv_keystone2pivot_uv>::set_selected(taken);
  }
}

void ktv_keystone2::select_elements_in_rectangle() {
  // A DMX grabber is edited alone.
  const auto grabber = std::find_if(selected_elements.begin(), selected_elements.end(),
                                    [](const auto& e) { return e && e->type == KEYSTONE2_GRABBER_DMX; });
  // The first grabber found replaces the whole list: a band over two quads and a grabber selects
  // the grabber alone.
  if (grabber != selected_elements.end()) selected_elements = {*grabber};
  ktv_selectablepivot<ktv_keystone2element>::set_selected(selected_elements);
}

// ---- keys ----

void ktv_keystone2::step_pivot_selection(int key_code) {
  if (is_view_hovered(mapping_view)) {
    // The step starts from the pivot selected last and is left to its owner; the flag tells the
    // owner whether UV pivots are meant.
    const auto selected = ktv_selectablepivot<ktv_keystone2pivot>::get_selected();
    if (!selected.empty() && selected.back() && selected.back()->owner)
      selected.back()->owner->step_pivot_selection(key_code, false);
  }
  if (is_view_hovered(uv_view)) {
    const auto selected = ktv_selectablepivot<ktv_keystone2pivot_uv>::get_selected();
    if (!selected.empty() && selected.back() && selected.back()->keystone_pivot &&
        selected.back()->keystone_pivot->owner)
      selected.back()->keystone_pivot->owner->step_pivot_selection(key_code, true);
  }
  if (on_pivot_selection_changed) on_pivot_selection_changed();
}

t_eventreceiver_event_result ktv_keystone2::handle_key(const ktv_wxkeyevent& event) {
  if (event.kind != ktv_wxkeyevent::KEY_CHAR) return EVENT_PASSED_ON;
  const int code = event.GetKeyCode();
  if (bitmask_panel_open && code == kKeyEscape) {
    bitmask.clear_polygon();
    return EVENT_CONSUMED;
  }
  // This comes before the test for an active widget, so the selection can be stepped even while
  // something is being dragged.
  if (event.ControlDown()) {
    if (!is_arrow(code)) return EVENT_PASSED_ON;
    step_pivot_selection(code);
    return EVENT_CONSUMED;
  }
  // Nothing moves under a pointer drag.
  if (g_widgetregistry && g_widgetregistry->get_active_widget()) return EVENT_CONSUMED;
  if (!is_arrow(code)) return EVENT_CONSUMED;
  const auto [w, h] = keystone2_output_size();
  const double d = event.ShiftDown() ? 10 : 1;
  // Positions are fractions of the output, so one pixel is 1 / size: at a width of 1920 a nudge is
  // about 0.00052, with shift 0.0052. Y grows upwards, hence up adds dy.
  const double dx = d / w, dy = d / h;
  double mx = 0, my = 0;
  switch (code) {
    case kKeyLeft:
      mx = -dx;
      break;
    case kKeyUp:
      my = dy;
      break;
    case kKeyRight:
      mx = dx;
      break;
    default:
      my = -dy;
      break;
  }
  // The group stays open until the function returns, so the forced start states and the move
  // itself all fall within it.
  ktv_undo_group_scope group(0);
  // A pivot without a history gets its start state first, so that the nudge can be undone.
  const std::vector<ktv_pivot*> selected(g_pivot_selection.begin(), g_pivot_selection.end());
  for (ktv_pivot* p : selected)
    if (p->undo_state_count() == 0) p->store_undo_step(UNDO_MODE_FORCED);
  ktv_pivot::record_move_start();
  ktv_pivot::move_selected(mx, my, true);
  return EVENT_CONSUMED;
}
