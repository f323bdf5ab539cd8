// The widget pointer dispatch: picks the widgets under the pointer from what they drew in the last
// frame, keeps the registry's active, focus and hover widgets and sends the pointer event.

#include "widgets/ktv_widget_input.h"

#include "core/ktv_globals.h"
#include "core/ktv_host.h"
#include "widgets/ktv_widgetregistry.h"

#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>

namespace {

std::pair<float, float> g_press_position{0, 0};
std::pair<float, float> g_pointer_position{0, 0};
std::function<bool()> g_shift_source;
std::function<bool()> g_control_source;
std::function<void(int, int)> g_warp_sink;

// The bounds are inclusive: on a canvas 800 pixels wide, x = 800 still counts as inside and 801
// does not.
bool inside_canvas(int x, int y) {
  return x >= 0 && y >= 0 && x <= g_canvas_width.load() && y <= g_canvas_height.load();
}

}  // namespace

std::pair<float, float> widget_press_position() { return g_press_position; }
std::pair<float, float> widget_pointer_position() { return g_pointer_position; }

// A press sets both positions, so the distance starts at 0, and drags move the second one alone. A
// press at (10, 10) dragged to (13, 14) gives 5. Moves and releases change neither, so the last
// distance stays readable until the next press.
double widget_drag_distance() {
  return std::hypot(g_pointer_position.first - g_press_position.first,
                    g_pointer_position.second - g_press_position.second);
}

bool widget_shift_down() { return g_shift_source ? g_shift_source() : wxGetKeyState(WXK_SHIFT); }
void set_widget_shift_source(std::function<bool()> source) { g_shift_source = std::move(source); }
bool widget_control_down() { return g_control_source ? g_control_source() : wxGetKeyState(WXK_CONTROL); }
void set_widget_control_source(std::function<bool()> source) { g_control_source = std::move(source); }

void warp_main_frame_pointer(int x, int y) {
  if (g_warp_sink) {
    g_warp_sink(x, y);
    return;
  }
  // The X server moves the pointer; a Wayland session ignores the request.
  if (wxWindow* frame = ktv_host_main_window()) frame->WarpPointer(x, y);
}
void set_pointer_warp_sink(std::function<void(int, int)> sink) { g_warp_sink = std::move(sink); }

void widgets_dispatch_mouse(int32_t button, int32_t code) {
  if (!g_widgetregistry) return;
  ktv_widgetregistry& registry = *g_widgetregistry;

  // The event carries the clamped position, so a drag beyond the canvas still reports a point on
  // it. Whether the pointer has left is decided further down from the unclamped position.
  const auto [x, y] = mouse_position_gl_pixels_clamped();
  const std::pair<float, float> at{static_cast<float>(x), static_cast<float>(y)};
  if (code == POINTER_PRESS) {
    g_press_position = at;
    g_pointer_position = at;
  } else if (code == POINTER_DRAG) {
    g_pointer_position = at;
  }
  t_pointer_event event{x, y, code, button};

  const std::vector<ktv_wptr<ktv_widget>> picked = widget_pick_list_widgets(widget_pick_at(event));
  const bool over_gui_dummy = std::any_of(picked.begin(), picked.end(), [](const ktv_wptr<ktv_widget>& w) {
    return w && w->get_type() == WIDGET_TYPE_IMGUI_DUMMY;
  });
  ktv_wptr<ktv_widget> target = picked.empty() ? ktv_wptr<ktv_widget>() : picked.front();
  // Hover follows the nearest picked widget, before an active widget replaces the target. The
  // previously hovered widget therefore gets its POINTER_LEFT even while another widget holds the
  // pointer.
  widget_hover_track(target);

  // A press holds the pointer. A dragged handle (type above 60) is itself the nearest picked
  // widget, so the widget under it is the second.
  const ktv_widget* active = registry.active_widget.raw();
  if (active) target = registry.active_widget;
  const bool handle_dragged = active && active->get_type() > 60;
  if (picked.empty()) {
    registry.hover_widget.reset();
  } else if (picked.size() == 1) {
    // While a handle is dragged, a single pick is taken to be the handle itself, so nothing counts
    // as lying under it. For picks [handle, slider] the next branch chooses the slider, unless a
    // GUI window's dummy is among the picks; then the nearest pick stays.
    registry.hover_widget = handle_dragged ? ktv_wptr<ktv_widget>() : picked[0];
  } else {
    registry.hover_widget = handle_dragged && !over_gui_dummy ? picked[1] : picked[0];
  }
  if (active && registry.hover_widget == active) registry.hover_widget.reset();

  if (!target) return;

  if (code == POINTER_DRAG) {
    const auto [ux, uy] = mouse_position_gl_pixels();
    if (!inside_canvas(ux, uy)) {
      // The flag is cleared here because ktv_widget::on_mouse has no case for POINTER_DRAGGED_OUT.
      target->pressed = false;
      code = POINTER_DRAGGED_OUT;
    }
  }
  switch (code) {
    case POINTER_PRESS:
    case POINTER_RIGHT_PRESS:
      // Taken before the event is sent, so the press handler can still compare with or return to
      // the earlier value.
      target->value_at_press = target->value;
      [[fallthrough]];
    case POINTER_DRAG:
      registry.focus_widget = target;
      registry.active_widget = registry.focus_widget;
      break;
    case POINTER_MOVE:
    case POINTER_RELEASE:
    case POINTER_DRAGGED_OUT:
      // The active widget is cleared before delivery, but target still refers to it, so the
      // release reaches the widget that held the pointer.
      registry.active_widget.reset();
      break;
    default:
      break;
  }
  event.code = code;
  registry.send_pointer_event(target, event);
  // hover_widget holds for one delivery: the release case of ktv_widget::on_mouse reads it to find
  // the widget under the pointer.
  registry.hover_widget.reset();
}
