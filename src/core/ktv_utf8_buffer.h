#pragma once
// Copying text into a fixed byte buffer (ImGui text fields): never past the buffer, never through
// the middle of a UTF-8 sequence, always terminated.

#include <cstddef>
#include <string_view>

namespace ktv {

// Copies as much of text as fits into size - 1 bytes, cut before an incomplete UTF-8 sequence, and
// terminates it; returns the bytes copied. Nothing for a buffer of size 0.
size_t copy_utf8_bounded(std::string_view text, char* buffer, size_t size);

}  // namespace ktv
