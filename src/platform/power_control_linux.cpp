#include "platform/power_control.h"

#include "platform/x11_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <mutex>

namespace ktv::platform {
namespace {

// The suspension belongs to one X connection and ends with it, so the connection stays open while
// the suspension is held.
struct suspension_state {
  std::mutex mutex;  // guards display and held
  Display* display = nullptr;
  bool held = false;
};

suspension_state& state() {
  static suspension_state s;
  return s;
}

}  // namespace

bool set_screen_saver_suspended(bool suspended) {
  suspension_state& s = state();
  std::lock_guard lock(s.mutex);
  if (suspended == s.held) return true;
  if (suspended) {
    if (!s.display) s.display = open_x_display();
    if (!s.display) return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // The suspend request exists from version 1.1 of the extension on.
    if (!XScreenSaverQueryExtension(s.display, &event_base, &error_base) ||
        !XScreenSaverQueryVersion(s.display, &major, &minor) || (major < 1 || (major == 1 && minor < 1))) {
      XCloseDisplay(s.display);
      s.display = nullptr;
      return false;
    }
    XScreenSaverSuspend(s.display, True);
    XSync(s.display, False);
    s.held = true;
    return true;
  }
  XScreenSaverSuspend(s.display, False);
  XSync(s.display, False);
  XCloseDisplay(s.display);
  s.display = nullptr;
  s.held = false;
  return true;
}

bool screen_saver_suspended() {
  std::lock_guard lock(state().mutex);
  return state().held;
}

bool set_display_kept_on(bool) { return true; }

}  // namespace ktv::platform
