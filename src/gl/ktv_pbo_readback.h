#pragma once
// Reads a rectangle of the current read buffer back to the CPU through two pixel-pack buffers used in
// turn: each read starts the GPU copy into one buffer and maps the other, so the copy of this call
// overlaps with the caller's use of the previous one. The pixels handed out are therefore one read
// late, except for a 1 x 1 reader, which reads twice per call and always returns the pixel of the
// call (at the price of waiting for it). GUI thread only, with the shared GL context current.

#include <GL/glew.h>

#include <array>
#include <cstdint>

class ktv_pbo_readback {
 public:
  ktv_pbo_readback() = default;
  // Deletes the buffers.
  ~ktv_pbo_readback();
  ktv_pbo_readback(const ktv_pbo_readback&) = delete;
  ktv_pbo_readback& operator=(const ktv_pbo_readback&) = delete;

  // format is that of glReadPixels (GL_BGRA, GL_RGBA, ...); each buffer holds width x height x 4
  // bytes whatever the format. A new size drops both buffers and, when width and height are both
  // positive, makes two new ones; the same size keeps them.
  void resize(int width, int height, GLenum format = GL_BGRA);

  // Starts the read of width x height pixels at (x, y) and maps the buffer of the previous read:
  // the result stays valid until unmap() or the next read. nullptr while no read has filled that
  // buffer yet (the first read after construction or a change of size or format), while the reader
  // has no size, or when GL cannot map it. The mapped buffer stays bound to GL_PIXEL_PACK_BUFFER
  // until unmap().
  const uint8_t* read(int x, int y);
  const uint8_t* read_origin() { return read(0, 0); }
  // Unmaps the buffer of the last read and clears the pixel-pack binding.
  void unmap();

  int width() const { return width_; }
  int height() const { return height_; }
  GLenum format() const { return format_; }
  // Reads so far (a 1 x 1 reader counts two per call).
  int read_count() const { return count_; }

 private:
  void drop_buffers();

  int width_ = 0;
  int height_ = 0;
  GLenum format_ = GL_BGRA;
  std::array<GLuint, 2> buffers_{};
  // Which buffers hold pixels of a finished glReadPixels of the current size and format.
  std::array<bool, 2> filled_{};
  GLuint mapped_ = 0;
  int count_ = 0;
};
