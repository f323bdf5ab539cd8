#include "gl/ktv_framebuffer_grabber.h"

#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

void copy_bgra_pixels(const uint8_t* bgra, size_t pixel_count, uint8_t* destination, bool with_alpha) {
  if (with_alpha) {
    // Whole pixels as words, blue and red swapped: a loop the compiler turns into vector shuffles.
    for (size_t i = 0; i < pixel_count; ++i) {
      uint32_t p;
      std::memcpy(&p, bgra + 4 * i, 4);
      p = (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
      std::memcpy(destination + 4 * i, &p, 4);
    }
    return;
  }
  for (size_t i = 0; i < pixel_count; ++i, bgra += 4, destination += 3) {
    destination[0] = bgra[2];
    destination[1] = bgra[1];
    destination[2] = bgra[0];
  }
}

namespace {

// How far (in texels) a region's edge may lie off a texel edge and still count as on it: far less
// than the filtering of a drawn grab could turn into another byte.
constexpr double kTexelEdgeTolerance = 1e-3;

// The first texel of from..to (texture coordinates) along an axis of texture_size texels when that
// span is exactly grab_size whole texels inside the texture; none otherwise (also when reversed).
std::optional<int> whole_texel_start(double from, double to, int texture_size, int grab_size) {
  if (texture_size < grab_size) return std::nullopt;
  const double first = from * texture_size;
  const double start = std::round(first);
  if (std::fabs(first - start) > kTexelEdgeTolerance) return std::nullopt;
  if (std::fabs((to - from) * texture_size - grab_size) > kTexelEdgeTolerance) return std::nullopt;
  if (start < 0 || start + grab_size > texture_size) return std::nullopt;
  return static_cast<int>(start);
}

// Formats whose texels read from a framebuffer are the bytes a drawing of them writes into the grab's
// RGBA8 texture (not sRGB, float or luminance ones).
bool reads_as_drawn(GLint internal_format) {
  return internal_format == GL_RGBA8 || internal_format == GL_RGBA || internal_format == GL_RGB8 ||
         internal_format == GL_RGB;
}

}  // namespace

ktv_framebuffer_grabber::ktv_framebuffer_grabber(t_grab_texture_source texture_source)
    : texture_source_(std::move(texture_source)) {}

void ktv_framebuffer_grabber::set_size(int width, int height) {
  width_ = width;
  height_ = height;
  // A new size drops the buffers, and with them any mapping of the last grab.
  if (width != reader_.width() || height != reader_.height()) mapped_pixels_ = nullptr;
  if (width <= 0 || height <= 0) {
    reader_.resize(0, 0, GL_BGRA);
    resize_pending_ = false;
  } else {
    resize_pending_ = true;
  }
}

size_t ktv_framebuffer_grabber::output_bytes() const {
  if (width_ <= 0 || height_ <= 0) return 0;
  return static_cast<size_t>(width_) * static_cast<size_t>(height_) * (rgba_output_ ? 4 : 3);
}

void ktv_framebuffer_grabber::grab(t_texture_point from, t_texture_point to) {
  if (width_ <= 0 || height_ <= 0 || !texture_source_) return;
  if (resize_pending_) {
    reader_.resize(width_, height_, GL_BGRA);
    resize_pending_ = false;
  }
  if (!framebuffer_) {
    framebuffer_ = std::make_unique<FramebufferObject>();
    // Draw and read buffer belong to the framebuffer: set once, they hold for every grab.
    framebuffer_->bind();
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    framebuffer_->unbind();
  }
  // The source is the texture bound at the call; lending may bind the lent texture instead.
  GLint source = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &source);
  if (source && read_unshrunk(from, to)) return;
  const GLuint target = texture_source_(width_, height_);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(source));
  if (!target) return;

  framebuffer_->bind();
  framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);

  const std::array<float, 4> viewport = gl_get_viewport();
  gl_set_viewport_i(0, 0, width_, height_);
  {
    ktv_gl_modelview_scope modelview;
    gl_load_identity();
    ktv_gl_projection_scope projection;
    gl_load_identity();
    gl_ortho(0, 1, 0, 1, -1, 1);

    // The quad writes every pixel as it samples it, so the lent texture needs no clearing first.
    const ktv_gl_enable_scope no_blending(GL_BLEND, false);
    const ktv_gl_enable_scope no_alpha_test(GL_ALPHA_TEST, false);
    gl_set_color(1, 1, 1, 1);
    const t_bbox uv(static_cast<float>(from.x), static_cast<float>(from.y), static_cast<float>(to.x),
                    static_cast<float>(to.y));
    draw_textured_rect_uv({0, 0, 1, 1}, uv, 0, t_outline::none, {1, 1, 1, 1});
  }
  gl_set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);

  mapped_pixels_ = reader_.read_origin();
  // Back to the framebuffer of an enclosing pass (the window's when there is none).
  framebuffer_->unbind();
}

bool ktv_framebuffer_grabber::read_unshrunk(t_texture_point from, t_texture_point to) {
  GLint source = 0, texture_width = 0, texture_height = 0, internal_format = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &source);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texture_width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texture_height);
  const std::optional<int> x = whole_texel_start(from.x, to.x, texture_width, width_);
  const std::optional<int> y = whole_texel_start(from.y, to.y, texture_height, height_);
  if (!x || !y) return false;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal_format);
  if (!reads_as_drawn(internal_format)) return false;

  framebuffer_->bind();
  framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, static_cast<GLuint>(source), 0);
  const bool readable = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (readable) mapped_pixels_ = reader_.read(*x, *y);
  framebuffer_->unbind();
  return readable;
}

bool ktv_framebuffer_grabber::copy_out(uint8_t* destination) {
  if (!mapped_pixels_) return false;
  copy_bgra_pixels(mapped_pixels_, static_cast<size_t>(width_) * static_cast<size_t>(height_), destination,
                   rgba_output_);
  mapped_pixels_ = nullptr;
  reader_.unmap();
  return true;
}
