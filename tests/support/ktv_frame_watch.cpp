#include "support/ktv_frame_watch.h"

#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_x_drawing_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace ktv::test {

namespace {

// X errors of the watch's own connection (its window went away with the program) are dropped while
// the watch talks to the server; those of any other connection go to the handler before.
_XDisplay* g_trapped = nullptr;
XErrorHandler g_previous_handler = nullptr;

int drop_own_errors(Display* display, XErrorEvent* error) {
  if (display == g_trapped) return 0;
  return g_previous_handler ? g_previous_handler(display, error) : 0;
}

struct error_trap {
  explicit error_trap(Display* display) {
    g_trapped = display;
    g_previous_handler = XSetErrorHandler(drop_own_errors);
  }
  ~error_trap() {
    XSync(g_trapped, False);
    XSetErrorHandler(g_previous_handler);
    g_trapped = nullptr;
  }
  error_trap(const error_trap&) = delete;
  error_trap& operator=(const error_trap&) = delete;
};

}  // namespace

frame_watch::frame_watch(unsigned long window) {
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  int error_base = 0;
  if (!XDamageQueryExtension(display_, &event_base_, &error_base)) return;
  error_trap trap(display_);
  long area = 0;
  const Window drawn = x_drawing_window(display_, window, area);
  if (drawn) damage_ = XDamageCreate(display_, drawn, XDamageReportNonEmpty);
}

frame_watch::~frame_watch() {
  if (!display_) return;
  {
    error_trap trap(display_);
    if (damage_) XDamageDestroy(display_, damage_);
  }
  XCloseDisplay(display_);
}

void frame_watch::pump() {
  if (!ok()) return;
  error_trap trap(display_);
  // The server's order: every picture it took before this request is reported before its answer.
  XSync(display_, False);
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != event_base_ + XDamageNotify) continue;
    const auto& damage = *reinterpret_cast<XDamageNotifyEvent*>(&event);
    // Emptied, so that the next picture reports again.
    XDamageSubtract(display_, damage.damage, None, None);
    // A frame puts the whole picture; a part (the server's own upkeep, an uncovered part) is none.
    if (damage.area.width >= damage.geometry.width && damage.area.height >= damage.geometry.height) ++shown_;
  }
}

long frame_watch::shown() {
  pump();
  return shown_;
}

bool frame_watch::wait_frames(int n, std::chrono::milliseconds timeout) {
  const long target = shown() + n;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (shown() < target) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

frame_steps::frame_steps(const main_window& window) : window_(window), frames_(window.id) {}

void frame_steps::seen() { EXPECT_TRUE(frames_.wait_frames(2)) << "the program showed no frames after a step"; }

wxImage frame_steps::changed_picture(const wxImage& before, int x1, int y1, int x2, int y2,
                                     std::chrono::milliseconds timeout) {
  if (!wait_until([&] { return !changed(before, window_.grab(), x1, y1, x2, y2).empty(); }, timeout)) return {};
  seen();
  return window_.grab();
}

void frame_steps::step(const std::string& xdotool_arguments) {
  // xdotool ends only after the server took its requests.
  run_xdotool(xdotool_arguments);
  seen();
}

void frame_steps::move(int x, int y) { move_on_screen(window_.x + x, window_.y + y); }
void frame_steps::move_on_screen(int x, int y) {
  step("mousemove " + std::to_string(x) + " " + std::to_string(y));
  pointer_x_ = x;
  pointer_y_ = y;
}

void frame_steps::wait_out_double_click() {
  // GTK's times, and a margin.
  const auto double_click_time = std::chrono::milliseconds(500), triple_click_time = std::chrono::milliseconds(900);
  if (std::abs(pointer_x_ - press_x_) <= 6 && std::abs(pointer_y_ - press_y_) <= 6)
    std::this_thread::sleep_until(std::max(press_times_[0] + double_click_time, press_times_[1] + triple_click_time));
  press_x_ = pointer_x_;
  press_y_ = pointer_y_;
}

void frame_steps::pressed(std::chrono::steady_clock::time_point at) {
  press_times_[1] = press_times_[0];
  press_times_[0] = at;
}

void frame_steps::press(int button) {
  wait_out_double_click();
  run_xdotool("mousedown " + std::to_string(button));
  pressed(std::chrono::steady_clock::now());
  seen();
}

void frame_steps::release(int button) { step("mouseup " + std::to_string(button)); }

void frame_steps::click(int button) {
  press(button);
  release(button);
}

void frame_steps::click_at(int x, int y, int button) {
  move(x, y);
  click(button);
}

void frame_steps::double_click_at(int x, int y, int button) {
  move(x, y);
  wait_out_double_click();
  pressed(std::chrono::steady_clock::now());
  run_xdotool("click --repeat 2 --delay 80 " + std::to_string(button));
  pressed(std::chrono::steady_clock::now());
  seen();
}

void frame_steps::drag(int x1, int y1, int x2, int y2, int moves) {
  move(x1, y1);
  press();
  for (int i = 1; i <= moves; ++i) move(x1 + (x2 - x1) * i / moves, y1 + (y2 - y1) * i / moves);
  release();
}

namespace {

// The keys of a chord pressed in their order and, as a hand lets go, released the other way round
// (xdotool's own chords let go of the modifiers first, so the key's release came without them).
std::string chord_keys(const std::string& chord, const char* what, bool reversed) {
  std::vector<std::string> keys;
  std::istringstream parts(chord);
  for (std::string key; std::getline(parts, key, '+');) keys.push_back(key);
  if (reversed) std::reverse(keys.begin(), keys.end());
  std::string arguments;
  for (const std::string& key : keys) arguments += std::string(arguments.empty() ? "" : " ") + what + " " + key;
  return arguments;
}

}  // namespace

void frame_steps::key(const std::string& chord) {
  step(chord_keys(chord, "keydown", false) + " " + chord_keys(chord, "keyup", true));
}

void frame_steps::hold_key(const std::string& chord) {
  step(chord_keys(chord, "keydown", false));
  step(chord_keys(chord, "keyup", true));
}

void frame_steps::type(const std::string& text) { step("type --delay 40 '" + text + "'"); }

namespace {

// True while a popup (an override-redirect window: a menu, a tooltip) shows on the screen.
bool popup_shown(Display* display) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  bool shown = false;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !shown; ++i) {
      XWindowAttributes attributes;
      shown = XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
              attributes.override_redirect;
    }
    if (children) XFree(children);
  }
  return shown;
}

// Runs the xdotool step and waits until a window is mapped on the screen after it.
bool step_for_new_window(const std::string& xdotool_arguments, std::chrono::milliseconds timeout) {
  new_window_watch windows;
  if (!windows.ok()) return false;
  run_xdotool(xdotool_arguments);
  return wait_until([&] { return windows.seen(); }, timeout);
}

}  // namespace

new_window_watch::new_window_watch() {
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
}

new_window_watch::~new_window_watch() {
  if (display_) XCloseDisplay(display_);
}

bool new_window_watch::seen() {
  if (!display_) return false;
  XSync(display_, False);
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    seen_ = seen_ || event.type == MapNotify;
  }
  return seen_;
}

bool keys_for_new_window(const std::string& keys, std::chrono::milliseconds timeout) {
  return step_for_new_window("key " + keys, timeout);
}

bool popups_gone(std::chrono::milliseconds timeout) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool gone = false;
  {
    error_trap trap(display);
    gone = wait_until([&] { return !popup_shown(display); }, timeout);
  }
  XCloseDisplay(display);
  return gone;
}

bool click_for_new_window(int screen_x, int screen_y, std::chrono::milliseconds timeout) {
  // A menu that the last step closed may still be on the screen, holding the pointer: a click now
  // would only close it. Its going comes first (a popup that stays is left to the click).
  popups_gone(std::chrono::seconds(5));
  return step_for_new_window("mousemove " + std::to_string(screen_x) + " " + std::to_string(screen_y) + " click 1",
                             timeout);
}

bool choose_from_menu(int screen_x, int screen_y, const std::string& keys) {
  if (!click_for_new_window(screen_x, screen_y)) return false;
  run_xdotool("key --delay 50 " + keys);
  // The menu closes once the program took the entry; until then it holds the pointer and the keys,
  // and a click made meanwhile (a tab of the program's window) would only close it.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool closed = false;
  {
    error_trap trap(display);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(closed = !popup_shown(display)) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(display);
  return closed;
}

bool press_close_box(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  {
    error_trap trap(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  }
  XCloseDisplay(display);
  return true;
}

bool main_window_draws(const program_runner& program, int n, std::chrono::milliseconds timeout) {
  main_window window;
  if (!find_main_window(program, window)) return false;
  // The window is found once it exists; its drawing area is watched once it shows on the screen.
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    frame_watch frames(window.id);
    if (frames.ok()) return frames.wait_frames(n, timeout);
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool wait_for_osc_listening(const program_runner& program, std::chrono::milliseconds timeout) {
  const std::string listening = "Started listening osc on port " + std::to_string(program.osc_port("receiving")) + "\n";
  return wait_until([&] { return program.stderr_text().find(listening) != std::string::npos; }, timeout) &&
         main_window_draws(program, 2, timeout);
}

}  // namespace ktv::test
