#include "core/ktv_utf8_buffer.h"

#include <cstring>

namespace ktv {

size_t copy_utf8_bounded(std::string_view text, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (n < text.size()) {
    // Step back over continuation bytes to the start of the cut sequence, and drop it.
    size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    n = start;
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

}  // namespace ktv
