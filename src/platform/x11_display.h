#pragma once
// A connection of our own to the X display (screen-saver hold, monitor list).

struct _XDisplay;

namespace ktv::platform {

// Opens the display named by DISPLAY. A server busy with many clients connecting at once can refuse a
// connection for a moment (many programs starting at once, a session that is still coming up), so a
// refusal is tried again for up to two seconds; null when there is no display to reach. Close the result with
// XCloseDisplay.
_XDisplay* open_x_display();

}  // namespace ktv::platform
