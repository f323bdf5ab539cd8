#include "platform/x11_error_trap.h"

#include <X11/Xlib.h>

namespace ktv::platform {
namespace {
// GUI thread only; one trap at a time.
int g_error_code = 0;
bool g_caught = false;
unsigned long g_first_serial = 0;
XErrorHandler g_previous = nullptr;

int record_error(Display* display, XErrorEvent* event) {
  if (!event) return 0;
  // An error of a request sent before the trap belongs to somebody else: hand it on.
  if (event->serial < g_first_serial) return g_previous ? g_previous(display, event) : 0;
  if (!g_caught) g_error_code = event->error_code;
  g_caught = true;
  return 0;
}
}  // namespace

x11_error_trap::x11_error_trap(void* display) : display_(display), first_serial_(0) {
  auto* dpy = static_cast<Display*>(display_);
  // Errors still on their way belong to earlier requests: let the toolkit's handler see them now.
  if (dpy) XSync(dpy, False);
  first_serial_ = dpy ? NextRequest(dpy) : 0;
  g_caught = false;
  g_error_code = 0;
  g_first_serial = first_serial_;
  g_previous = XSetErrorHandler(record_error);
}

x11_error_trap::~x11_error_trap() {
  if (auto* dpy = static_cast<Display*>(display_)) XSync(dpy, False);
  XSetErrorHandler(g_previous);
}

bool x11_error_trap::caught() {
  if (auto* dpy = static_cast<Display*>(display_)) XSync(dpy, False);
  return g_caught;
}

int x11_error_trap::error_code() {
  caught();
  return g_error_code;
}

}  // namespace ktv::platform
