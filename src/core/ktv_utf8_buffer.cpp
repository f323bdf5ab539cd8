#include "core/ktv_utf8_buffer.h"

#include <cstring>

namespace ktv {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the longest prefix of at most n bytes that does not end inside a character.
size_t boundary_at_most(const std::string& text, size_t n) {
  if (n >= text.size()) return text.size();
  while (n > 0 && is_continuation(text[n])) --n;
  return n;
}

}  // namespace

size_t copy_utf8_bounded(char* buffer, size_t size, const std::string& text) {
  if (!buffer || size == 0) return 0;
  const size_t n = boundary_at_most(text, size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

std::string utf8_prefix(const std::string& text, size_t max_bytes) {
  return text.substr(0, boundary_at_most(text, max_bytes));
}

}  // namespace ktv
