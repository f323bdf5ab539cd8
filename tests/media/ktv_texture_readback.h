#pragma once
// Reading a 2D texture back as BGRA bytes, row 0 first (GL tests of this folder).

#include <GL/glew.h>

#include <cstdint>
#include <vector>

namespace ktv::test {

inline std::vector<uint8_t> texture_bgra(GLuint texture, int w, int h) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return out;
}

}  // namespace ktv::test
