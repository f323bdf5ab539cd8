#include "platform/x11_error_trap.h"

#include <X11/Xlib.h>

namespace ktv::platform {
namespace {
// GUI thread only; one trap at a time.
int g_error_code = 0;
bool g_caught = false;
XErrorHandler g_previous = nullptr;

int record_error(Display*, XErrorEvent* event) {
  g_caught = true;
  g_error_code = event ? event->error_code : -1;
  return 0;
}
}  // namespace

x11_error_trap::x11_error_trap() {
  g_caught = false;
  g_error_code = 0;
  g_previous = XSetErrorHandler(record_error);
}

x11_error_trap::~x11_error_trap() { XSetErrorHandler(g_previous); }

bool x11_error_trap::caught() const { return g_caught; }
int x11_error_trap::error_code() const { return g_error_code; }

}  // namespace ktv::platform
