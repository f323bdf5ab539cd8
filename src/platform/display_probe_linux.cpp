/*
 * Checks that the named X server can be opened and offers GLX, and keeps that connection in one
 * global until it is released or replaced by the next successful probe.
 */
#include "platform/display_probe.h"

#include "platform/x11_display.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace ktv::platform {
namespace {
// The connection of the last probe; the main thread only.
Display* g_probe_connection = nullptr;
}  // namespace

display_probe probe_display() {
  display_probe probe;
  const char* name = std::getenv("DISPLAY");
  probe.name = name ? name : "";
  if (probe.name.empty()) {
    probe.state = display_state::not_named;
    return probe;
  }
  Display* display = open_x_display();
  if (!display) {
    probe.state = display_state::unreachable;
    return probe;
  }
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "GLX", &opcode, &event, &error)) probe.state = display_state::no_opengl;
  // The old connection is closed only after the new one is open, so the server is never without a
  // client in between.
  release_display_probe();
  g_probe_connection = display;
  return probe;
}

void release_display_probe() {
  if (!g_probe_connection) return;
  XCloseDisplay(g_probe_connection);
  g_probe_connection = nullptr;
}

}  // namespace ktv::platform
