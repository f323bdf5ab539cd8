#include "platform/x11_display.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace ktv::platform {

_XDisplay* open_x_display() {
  // Without a display name there is nothing to wait for.
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  constexpr int kTries = 40;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (Display* display = XOpenDisplay(nullptr)) return display;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

}  // namespace ktv::platform
