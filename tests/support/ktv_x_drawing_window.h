#pragma once
// The part of a program's window that its pictures go to, as the display server knows it.

#include <X11/Xlib.h>

namespace ktv::test {

// The shown descendant of the window (the window itself included) that draws over the largest area,
// whose size area receives; 0 when the window is not shown.
inline Window x_drawing_window(Display* display, Window window, long& area) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return 0;
  Window best = 0;
  if (attributes.c_class == InputOutput) {
    best = window;
    area = static_cast<long>(attributes.width) * attributes.height;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      long child_area = 0;
      const Window child = x_drawing_window(display, children[i], child_area);
      // A child as large as its parent draws there: the GL canvas fills the window below the menu bar.
      if (child && child_area * 2 >= area) {
        best = child;
        area = child_area;
      }
    }
    if (children) XFree(children);
  }
  return best;
}

}  // namespace ktv::test
