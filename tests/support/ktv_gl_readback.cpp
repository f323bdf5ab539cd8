/*
 * Copies pixels out of the current GL context into memory, as a whole image or a single pixel, and
 * writes images to PNG files.
 */
#include "support/ktv_gl_readback.h"

#include <GL/glew.h>

#include <vector>

namespace ktv::test {

wxImage read_back_image(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
  // Rows are packed without padding: at width 5 a row is 15 bytes, which the default alignment of
  // 4 would stretch to 16.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  wxImage image(width, height);
  unsigned char* out = image.GetData();
  const size_t row = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    // GL delivers the bottom row first: at height 4, image row 0 comes from GL row 3.
    std::copy_n(pixels.data() + (height - 1 - y) * row, row, out + y * row);
  }
  return image;
}

bool save_png(const wxImage& image, const std::string& path) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  return image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
}

std::array<unsigned char, 4> read_back_pixel(int x, int y) {
  std::array<unsigned char, 4> rgba{};
  glFinish();
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

}  // namespace ktv::test
