#pragma once
// Renders a region of a texture into an off-screen framebuffer of a fixed size and reads it back, for
// the elements that send the pixels of a region elsewhere (DMX and Art-Net pixel grabbers).
//
// The caller binds the source texture to unit 0, calls grab() with the region in texture
// coordinates, then copy_out(). The read-back is double-buffered, so the pixels copied out after a
// grab are those rendered by the grab before it; until a grab has read real pixels (after creation
// and after every change of size) copy_out copies nothing. Rows come bottom row first.
// A region that is exactly the grab size in whole texels of the source (a format that reads as it
// draws) needs no shrinking: its texels are read from the source itself, with no pass drawn; the
// pixels handed out are the same.
// GUI thread only, with the shared GL context current.

#include "gl/ktv_framebuffer.h"
#include "gl/ktv_pbo_readback.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Lends the texture a grab renders into: width x height, GL_RGBA8, for the current frame only (the
// lender takes it back). 0 when none can be had. The media cache's pool is the program's lender.
using t_grab_texture_source = std::function<unsigned int(int width, int height)>;

struct t_texture_point {
  double x = 0;
  double y = 0;
};

class ktv_framebuffer_grabber {
 public:
  explicit ktv_framebuffer_grabber(t_grab_texture_source texture_source);
  virtual ~ktv_framebuffer_grabber() = default;
  ktv_framebuffer_grabber(const ktv_framebuffer_grabber&) = delete;
  ktv_framebuffer_grabber& operator=(const ktv_framebuffer_grabber&) = delete;

  // The size of the grabbed image; the read-back buffers are made anew for a new size (at the next
  // grab; a size of 0 frees them at once).
  virtual void set_size(int width, int height);
  // Draws the texture bound to unit 0, from..to in texture coordinates, over the whole image and
  // starts its read-back. Nothing happens while the size is 0 or no texture can be lent.
  void grab(t_texture_point from, t_texture_point to);
  // Copies the pixels of the last grab into the destination (output_bytes() of room): RGBA, or R, G,
  // B without alpha when RGBA output is off; then releases the read-back buffer. False, with nothing
  // copied, when the last grab has no pixels to hand out yet.
  bool copy_out(uint8_t* destination);

  // 4 bytes per pixel RGBA (the default) or 3 bytes R, G, B.
  void set_rgba_output(bool rgba) { rgba_output_ = rgba; }
  size_t output_bytes() const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  // The read-back of from..to straight from the texture bound to GL_TEXTURE_2D, when that region
  // needs no shrinking; false, with nothing read, when it does (or the texture cannot be read so).
  bool read_unshrunk(t_texture_point from, t_texture_point to);

  t_grab_texture_source texture_source_;
  bool rgba_output_ = true;
  int width_ = 0;
  int height_ = 0;
  // Made by the first grab, so that a grabber can be built and sized without a GL context.
  std::unique_ptr<FramebufferObject> framebuffer_;
  bool resize_pending_ = false;
  const uint8_t* mapped_pixels_ = nullptr;
  ktv_pbo_readback reader_;
};

// Copies BGRA pixels as RGBA (4 bytes each) or as R, G, B (3 bytes each).
void copy_bgra_pixels(const uint8_t* bgra, size_t pixel_count, uint8_t* destination, bool with_alpha);
