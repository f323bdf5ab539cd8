#pragma once
// Plain text files of lines in whatever encoding an operator's editor wrote them: a byte-order mark
// selects UTF-8, UTF-16 or UTF-32 (either byte order); without one, UTF-16 is recognised by its zero
// bytes (text mostly of Latin letters), else valid UTF-8 is read as UTF-8 and anything else as
// ISO 8859-1. Line ends of any platform ("\r\n", "\n", "\r") end a line; a final line end adds no
// empty line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ktv {

// The text of the bytes as UTF-8 (characters that cannot be decoded become U+FFFD).
std::string decode_text_bytes(std::string_view bytes);
// The lines of the text.
std::vector<std::string> split_text_lines(std::string_view text);
// The lines of a regular file of at most max_bytes; false (lines empty) when it cannot be read.
bool read_text_file_lines(const std::string& path, uint64_t max_bytes, std::vector<std::string>& lines,
                          std::string& error);

}  // namespace ktv
