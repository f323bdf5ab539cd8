#include "media/ktv_cached_pic.h"

#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_texturepool.h"

#include <FreeImage.h>
#include <GL/glew.h>

#include <memory>
#include <vector>

namespace {

struct bitmap_deleter {
  void operator()(FIBITMAP* b) const {
    if (b) FreeImage_Unload(b);
  }
};
using bitmap_ptr = std::unique_ptr<FIBITMAP, bitmap_deleter>;

}  // namespace

ktv_cached_pic::~ktv_cached_pic() {
  if (texture_ && g_globalmediacache) {
    GLuint name = texture_;
    g_globalmediacache->release_pooled_texture(name);
  }
}

bool ktv_cached_pic::openVerifyInit(const std::string& path) {
  set_file_name(path);
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(path.c_str());
  if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) {
    set_error_text("cannot read the picture format");
    return false;
  }
  bitmap_ptr loaded(FreeImage_Load(fif, path.c_str(), 0));
  if (!loaded) {
    set_error_text("cannot load the picture");
    return false;
  }
  bitmap_ptr bgra(FreeImage_ConvertTo32Bits(loaded.get()));
  if (!bgra) {
    set_error_text("cannot convert the picture to 32 bits");
    return false;
  }
  const int w = static_cast<int>(FreeImage_GetWidth(bgra.get()));
  const int h = static_cast<int>(FreeImage_GetHeight(bgra.get()));
  if (w <= 0 || h <= 0 || !open_media(w, h, 1, 40.0f, false)) {
    set_error_text("the picture is empty");
    return false;
  }
  // FreeImage keeps rows bottom-up in BGRA order; the frame keeps them top-down.
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = FreeImage_GetScanLine(bgra.get(), h - 1 - y);
    std::copy(row, row + static_cast<size_t>(w) * 4, pixels.begin() + static_cast<size_t>(y) * w * 4);
  }
  get_frame(0)->set_data(pixels.data(), static_cast<uint32_t>(pixels.size()), ktv_frame_format::bgra);
  return true;
}

void ktv_cached_pic::loadFrameIntoTexture(unsigned int& texture, user_ptr, uint32_t) {
  texture = texture_ ? texture_ : g_tex_black;
  if (texture_ || !g_globalmediacache) return;
  ktv_cachedmediaframe* frame = get_frame(0);
  if (!frame || frame->format() != ktv_frame_format::bgra) return;
  const int w = width(), h = height();
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  if (frame->copy_pixels(pixels.data(), pixels.size()) != pixels.size()) return;
  texture_ = g_globalmediacache->get_pooled_texture(w, h, 2, 2, GL_RGBA8);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  frame->set_data(nullptr, 0, 0);  // the texture holds the picture now
  texture = texture_;
}
