#include "gl/ktv_pbo_readback.h"

#include <cstddef>

ktv_pbo_readback::~ktv_pbo_readback() { resize(0, 0, GL_BGRA); }

void ktv_pbo_readback::drop_buffers() {
  if (buffers_[0] || buffers_[1]) glDeleteBuffers(2, buffers_.data());
  buffers_ = {};
  filled_ = {};
  mapped_ = 0;
}

void ktv_pbo_readback::resize(int width, int height, GLenum format) {
  // Pixels read in another format would be handed out in the wrong byte order.
  if (format != format_) filled_ = {};
  format_ = format;
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  drop_buffers();
  if (width <= 0 || height <= 0) return;
  const auto bytes = static_cast<GLsizeiptr>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  glGenBuffers(2, buffers_.data());
  for (GLuint buffer : buffers_) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

const uint8_t* ktv_pbo_readback::read(int x, int y) {
  // Without buffers glReadPixels would write to the address 0 of the client's memory.
  if (!buffers_[0]) return nullptr;
  ++count_;
  const int into = (count_ + 1) % 2;
  const int out = count_ % 2;

  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[into]);
  GLint is_mapped = GL_FALSE;
  glGetBufferParameteriv(GL_PIXEL_PACK_BUFFER, GL_BUFFER_MAPPED, &is_mapped);
  if (is_mapped) glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  if (mapped_ == buffers_[into]) mapped_ = 0;
  glReadPixels(x, y, width_, height_, format_, GL_UNSIGNED_BYTE, nullptr);
  filled_[into] = true;

  // A single pixel is read once more, so that the buffer mapped below is the one just filled.
  if (width_ == 1 && height_ == 1 && count_ % 2 == 1) return read(x, y);

  if (!filled_[out]) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return nullptr;
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[out]);
  auto* pixels = static_cast<const uint8_t*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
  if (pixels) mapped_ = buffers_[out];
  return pixels;
}

void ktv_pbo_readback::unmap() {
  if (mapped_) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, mapped_);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    mapped_ = 0;
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}
