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

display_probe probe_display();

}  // namespace ktv::platform
