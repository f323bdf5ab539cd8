#pragma once
// Reading back what a GL test drew: the pixels of the bound read framebuffer as a toolkit image (top
// row first), saved as PNG when a test wants to look at it.

#include <wx/image.h>

#include <array>
#include <string>

namespace ktv::test {

// The width x height pixels at the lower left of the current read buffer, flipped so that row 0 is
// the top.
wxImage read_back_image(int width, int height);
// Writes the image as PNG; false when it cannot be written.
bool save_png(const wxImage& image, const std::string& path);
// One RGBA pixel of the back buffer, after the drawing so far has finished.
std::array<unsigned char, 4> read_back_pixel(int x, int y);

}  // namespace ktv::test
