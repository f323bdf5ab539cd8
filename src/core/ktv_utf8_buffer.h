#pragma once
// Fixed text buffers that GUI fields edit in place, filled from settings, documents or the operator.

#include <cstddef>
#include <string>

namespace ktv {

// Copies as much of the UTF-8 text as fits into size - 1 bytes, never cutting a character in two,
// and ends it with a zero byte. Answers the number of text bytes copied; nothing is written when
// size is 0.
size_t copy_utf8_bounded(char* buffer, size_t size, const std::string& text);

// The longest prefix of the text of at most max_bytes bytes that ends on a character boundary.
std::string utf8_prefix(const std::string& text, size_t max_bytes);

}  // namespace ktv
