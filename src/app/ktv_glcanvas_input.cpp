// Input of the main canvas: who gets the keyboard and the mouse of the main window. The GUI windows
// drawn over the widgets come first; then the program's raw event receivers; then the widget tree,
// which gets mouse events as pointer events with a button index and a kind. Every mouse and key
// event handed to the widgets is one undo group.

#include "app/ktv_glcanvas.h"

#include "app/ktv_app.h"
#include "app/ktv_frame.h"
#include "core/ktv_crash.h"
#include "core/ktv_globals.h"
#include "app/ktv_timer.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_undoable.h"
#include "dialogs/ktv_jsconsole.h"
#include "gl/ktv_gl_draw.h"
#include "imgui/ktv_imgui.h"
#include "imgui/ktv_imgui_backend.h"
#include "widgets/ktv_eventreceiver.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

wxDEFINE_EVENT(g_wheel_end_event_type, wxCommandEvent);

namespace {

// Set by a double click, cleared by the next button down; while set, drags and the button up are not
// handed to the widgets.
bool g_double_click_mark = false;

// The wheel burst: each wheel step pushes the deadline out; one thread per burst waits for it and
// then posts the wheel-end event. The posted event carries nothing: the kept wheel event lives on the
// GUI thread. The canvas that stops its input ends a waiting thread at once and joins it.
struct t_wheel_end {
  std::mutex mutex;                 // guards deadline_ms, target and running
  std::condition_variable stopped;  // the target went away
  int64_t deadline_ms = 0;
  ktvGLCanvas* target = nullptr;
  bool running = false;  // a burst's thread waits or is about to post
  std::thread thread;    // the last burst's thread; started and joined on the GUI thread
  ~t_wheel_end() {
    {
      std::lock_guard lock(mutex);
      target = nullptr;
    }
    stopped.notify_all();
    if (thread.joinable()) thread.join();
  }
};
t_wheel_end g_wheel_end;

int64_t local_time_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void end_of_wheelscroll_caller() {
  install_se_translator();
  set_thread_name("wheel_end");
  std::unique_lock lock(g_wheel_end.mutex);
  // A step during the wait moves the deadline on; the wait then goes on to the new one.
  while (g_wheel_end.target && local_time_ms() < g_wheel_end.deadline_ms) {
    const std::chrono::steady_clock::time_point deadline{std::chrono::milliseconds(g_wheel_end.deadline_ms)};
    g_wheel_end.stopped.wait_until(lock, deadline);
  }
  if (g_wheel_end.target) wxQueueEvent(g_wheel_end.target, new wxCommandEvent(g_wheel_end_event_type, wxID_ANY));
  g_wheel_end.running = false;
}

// The widgets' button index: the toolkit's button number minus 1; motion carries none.
int button_index(const wxMouseEvent& event) { return event.GetButton() - 1; }
constexpr int32_t kNoButton = -1;

void hand_to_key_receivers(const wxKeyEvent& event, int32_t kind) {
  ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>::dispatch(ktv_wxkeyevent(event, kind));
}

bool keys_go_to_widgets() { return !g_shutting_down && !g_starting_up && !imgui_wants_keyboard(); }

}  // namespace

void ktvGLCanvas::start_input() {
  std::lock_guard lock(g_wheel_end.mutex);
  g_wheel_end.target = this;
}

void ktvGLCanvas::stop_input() {
  {
    std::lock_guard lock(g_wheel_end.mutex);
    if (g_wheel_end.target != this) return;
    g_wheel_end.target = nullptr;
  }
  g_wheel_end.stopped.notify_all();
  if (g_wheel_end.thread.joinable()) g_wheel_end.thread.join();
}

void ktvGLCanvas::OnMouse(wxMouseEvent& event) {
  if (g_shutting_down) {
    event.Skip();
    return;
  }
  // The event acts where the pointer is now: it may have moved since the last frame read it.
  pointer_event_arrived();
  if (HasCapture() && !event.Dragging()) {
    const auto [x, y] = mouse_position_canvas_pixels();
    if (!t_bbox(0, 0, static_cast<float>(g_canvas_width.load()), static_cast<float>(g_canvas_height.load()))
             .contains_point(x, y)) {
      ReleaseMouse();
      event.Skip();
      return;
    }
  }
  // The pointer is held from a press to its release, whoever takes the release: the GUI's windows
  // take it without the widgets below, and a hold that outlived it would take the next click
  // anywhere on the screen (a menu title's too) and only let go then.
  if (event.ButtonUp() && HasCapture()) ReleaseMouse();
  // A click shorter than a frame still reaches the GUI, its press and its release in turn.
  ImGui_ImplKTV_OnMouseButton(event);
  // The GUI's platform side learns that the pointer moved over the canvas.
  if (event.Moving() || event.Dragging()) {
    ImGui_ImplKTV_OnMotion(event);
    event.Skip(false);
  }
  if (event.GetWheelRotation() != 0) handle_mousewheel(event);

  if (imgui_is_initialised()) {
    // The GUI's hover is that of its last frame; a pointer that has left its windows since then (and
    // drags nothing of it) is the widgets' at once, so they see the move before the next frame.
    const bool over_gui = (ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow) || ImGui::IsAnyItemHovered()) &&
                          (ImGui::IsAnyItemActive() || imgui_may_take_mouse());
    const bool active = g_widgetregistry && g_widgetregistry->active_widget;
    if (over_gui && (ImGui::GetIO().WantCaptureMouse || active)) {
      set_hovered_widget({});
      event.Skip();
      return;
    }
  }

  ktv_undo_group_scope group(0);
  ktv_mutual_exclusive_eventreceiver<wxMouseEvent>::dispatch(event);
  if (event.Dragging()) {
    if (!g_double_click_mark) widgets_dispatch_mouse(kNoButton, POINTER_DRAG);
  } else if (event.Moving()) {
    widgets_dispatch_mouse(kNoButton, POINTER_MOVE);
  } else if (event.ButtonDClick()) {
    g_double_click_mark = true;
    widgets_dispatch_mouse(button_index(event), POINTER_DOUBLE_CLICK);
  } else if (event.ButtonDown()) {
    g_double_click_mark = false;
    if (!HasCapture()) CaptureMouse();
    widgets_dispatch_mouse(button_index(event), event.RightDown() ? POINTER_RIGHT_PRESS : POINTER_PRESS);
  } else if (event.ButtonUp()) {
    if (!g_double_click_mark)
      widgets_dispatch_mouse(button_index(event), event.RightUp() ? POINTER_RIGHT_RELEASE : POINTER_RELEASE);
  }
  // Enter, leave, wheel and magnify reached only the raw receivers.
}

void ktvGLCanvas::handle_mousewheel(wxMouseEvent& event) {
  imgui_add_mouse_wheel(event.GetWheelRotation() > 0 ? 1 : -1);
  kept_wheel_event_ = event;
  std::unique_lock lock(g_wheel_end.mutex);
  g_wheel_end.deadline_ms = local_time_ms() + 1000;
  if (g_wheel_end.running) return;
  g_wheel_end.running = true;
  lock.unlock();
  // The last burst's thread has posted its event and returns without taking the lock again.
  if (g_wheel_end.thread.joinable()) g_wheel_end.thread.join();
  g_wheel_end.thread = std::thread(end_of_wheelscroll_caller);
}

void ktvGLCanvas::OnWheelEnd(wxCommandEvent&) {
  if (g_shutting_down) return;
  ktv_undo_group_scope group(0);
  widgets_dispatch_mouse(0, POINTER_WHEEL_REST);
}

void ktvGLCanvas::OnKeyDown(wxKeyEvent& event) {
  ImGui_ImplKTV_QueueKey(event);
  ktv_undo_group_scope group(0);
  lowercase_key_code(event);
  event.Skip();  // the toolkit goes on with it (menu accelerators)
  if (!keys_go_to_widgets()) return;
  hand_to_key_receivers(event, ktv_wxkeyevent::KEY_DOWN);
  g_transform_link_enabled = !event.ControlDown();
}

void ktvGLCanvas::OnKeyUp(wxKeyEvent& event) {
  const int code = event.GetKeyCode();
  ImGui_ImplKTV_QueueKey(event);
  if (!imgui_wants_keyboard() && event.ControlDown() && (code == 'C' || code == 'V' || code == 'X')) {
    if (ktvFrame* frame = get_main_frame()) frame->clipboard_key(code);
    return;
  }
  ktv_undo_group_scope group(0);
  lowercase_key_code(event);
  if (!keys_go_to_widgets()) return;
  hand_to_key_receivers(event, ktv_wxkeyevent::KEY_UP);
  g_transform_link_enabled = !event.ControlDown();
}

void ktvGLCanvas::OnChar(wxKeyEvent& event) {
  // The toolkit looks up the menu accelerators only after the character event of the key, and only
  // when that event was not taken: a Ctrl chord goes on, so that its menu command still runs.
  if (event.ControlDown()) event.Skip();
  imgui_add_input_character(event);
  if (!keys_go_to_widgets()) return;
  hand_to_key_receivers(event, ktv_wxkeyevent::KEY_CHAR);
  g_transform_link_enabled = true;
}

void ktvGLCanvas::OnMouseCaptureLost(wxMouseCaptureLostEvent&) {
  KTV_DEBUG("OnMouseCaptureLost");
  if (!g_widgetregistry) return;
  g_widgetregistry->active_widget.reset();
  g_widgetregistry->focus_widget.reset();
  g_widgetregistry->hover_widget.reset();
}

void ktvGLCanvas::OnIdle(wxIdleEvent& event) {
  if (prevent_queue_flood_setting()) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    g_idle_seen = true;
    event.RequestMore();
  }
  // A frame that ran past the next slot is followed now that this turn's window-system events are
  // handled, without waiting for the timer thread's next tick. Posting it straight from the frame
  // would keep the toolkit's queue of posted events from ever emptying while frames run late.
  if (frame_timer_) frame_timer_->frame_finished();
  if (wxGetKeyState(WXK_SHIFT) && wxGetKeyState(WXK_CONTROL)) {
    const wxPoint at = wxGetMousePosition();
    std::vector<wxWindow*> windows;
    if (ktvApp* app = ktv_app()) app->host_tool_windows(windows);
    if (windows.empty()) {
      ktv_jsconsole_move_to(at.x, at.y);
      if (ktvApp* app = ktv_app()) app->move_log_window_to(at + wxPoint(10, 10));
    }
    int offset = 0;
    for (wxWindow* w : windows) {
      w->Move(at + wxPoint(offset, offset));
      offset += 10;
    }
  }
}
