#pragma once
// What the test's X display shows: a rectangle of the screen as an image (top row first), taken
// with ffmpeg's X11 grabber.

#include <wx/image.h>

#include <string>

namespace ktv::test {

// The rectangle (x, y, width, height) of the root window; an invalid image when it cannot be taken.
// The picture is also kept at save_path when one is given.
wxImage grab_screen(int x, int y, int width, int height, const std::string& save_path = {});

// The window's position and size on the screen (xdotool); false when it is not known.
bool window_geometry(unsigned long window, int& x, int& y, int& width, int& height);

}  // namespace ktv::test
