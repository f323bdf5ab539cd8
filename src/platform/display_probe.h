#pragma once
// Whether the program can show its windows at all: a display server to talk to, and OpenGL on it.
// Asked before the toolkit starts, so that a start without them ends with a clear reason instead of
// the toolkit's own failure (or none).

#include <string>

namespace ktv::platform {

enum class display_state {
  usable,
  not_named,    // no display server is named ($DISPLAY is empty)
  unreachable,  // the named server cannot be opened
  no_opengl,    // the server offers no OpenGL (no GLX extension)
};

struct display_probe {
  display_state state = display_state::usable;
  std::string name;  // the display's name as given
};

// The probe's connection stays open until release_display_probe: an X server resets itself when its
// last client leaves, and a reset closes the connections still being set up, so closing the probe
// just before the toolkit connects would take the toolkit's connection down with it.
display_probe probe_display();
// Closes the probe's connection; call once the toolkit has its own. Does nothing without one.
void release_display_probe();

}  // namespace ktv::platform
