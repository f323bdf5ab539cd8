/*
 * Turns the raw bytes of a text file into UTF-8 lines. The encoding is settled first, from the
 * mark or from the bytes themselves, then the matching converter runs, and the result is split at
 * line ends. The UTF-16, UTF-32 and Latin-1 converters send every code point through one encoder,
 * which is where invalid values are replaced. The order of the encoding tests matters, because
 * some byte sequences satisfy more than one of them.
 */
#include "core/ktv_text_lines.h"

#include "core/ktv_file_io.h"

#include <algorithm>
#include <optional>

namespace ktv {
namespace {

void append_utf8(std::string& out, uint32_t c) {
  // Surrogate halves and values above the Unicode range have no UTF-8 form, so the converters can
  // pass on whatever they read and leave the replacement to this line.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The lead byte holds the top bits and each following byte six more: U+00E9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

uint8_t byte_at(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }

std::string from_utf16(std::string_view b, bool big_endian) {
  std::string out;
  out.reserve(b.size());
  // Reads the bytes at i and i + 1, so the caller must have checked that both exist.
  auto unit = [&](size_t i) -> uint32_t {
    return big_endian ? (byte_at(b, i) << 8) | byte_at(b, i + 1) : (byte_at(b, i + 1) << 8) | byte_at(b, i);
  };
  size_t i = 0;
  for (; i + 1 < b.size(); i += 2) {
    uint32_t c = unit(i);
    // The check on i + 3 makes sure a complete second unit follows before it is read.
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < b.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        // Skips the second half in addition to the loop's own step. A half without its partner
        // skips nothing: it becomes U+FFFD and the next unit is read in its own right.
        i += 2;
      }
    }
    append_utf8(out, c);
  }
  if (i < b.size()) append_utf8(out, 0xFFFD);  // an odd last byte
  return out;
}

std::string from_utf32(std::string_view b, bool big_endian) {
  std::string out;
  for (size_t i = 0; i + 3 < b.size(); i += 4) {
    const uint32_t c =
        big_endian ? (byte_at(b, i) << 24) | (byte_at(b, i + 1) << 16) | (byte_at(b, i + 2) << 8) | byte_at(b, i + 3)
                   : (byte_at(b, i + 3) << 24) | (byte_at(b, i + 2) << 16) | (byte_at(b, i + 1) << 8) | byte_at(b, i);
    append_utf8(out, c);
  }
  return out;
}

std::string from_latin1(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  // Latin-1 byte values equal their code points. Without the unsigned cast a signed char such as
  // E9 would widen to a huge value and come out as U+FFFD.
  for (char ch : b) append_utf8(out, static_cast<uint8_t>(ch));
  return out;
}

// Decodes each sequence strictly, since a wrong yes would keep Latin-1 bytes as broken UTF-8. Lead
// bytes C0 and C1 could only start overlong forms and those from F5 up would exceed U+10FFFF, so
// the ranges below leave them out.
bool valid_utf8(std::string_view b) {
  size_t i = 0;
  while (i < b.size()) {
    const uint8_t c = byte_at(b, i);
    size_t extra = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte; a sequence cut off by the end of the
    // text is invalid.
    if (i + extra >= b.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const uint8_t cont = byte_at(b, i + k);
      if ((cont & 0xC0) != 0x80) return false;
      code = (code << 6) | (cont & 0x3F);
    }
    // Refuses values that fit a shorter form, surrogates and values out of range: E0 80 80 would
    // decode to 0. Two-byte forms need no such test, as their lowest lead byte, C2, already gives
    // 0x80.
    if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

// Without a byte-order mark: UTF-16 when, over the first bytes, zeros fill one of the two byte
// positions of many character pairs and hardly any of the other (Latin text, where every other byte
// of UTF-16 is zero). 0: not UTF-16, 1 little-endian, 2 big-endian.
int utf16_without_mark(std::string_view b) {
  // Clearing the lowest bit makes the count even, so the pair loop never reads past an odd last
  // byte.
  const size_t n = std::min<size_t>(b.size() & ~size_t(1), 4096);
  if (n < 2) return 0;
  size_t even_zeros = 0, odd_zeros = 0;
  for (size_t i = 0; i < n; i += 2) {
    even_zeros += byte_at(b, i) == 0;
    odd_zeros += byte_at(b, i + 1) == 0;
  }
  const size_t pairs = n / 2;
  // In a full sample of 2048 pairs, 512 zeros in the odd positions are enough, provided the even
  // positions have at most 25. Data that is all zeros has equal counts and matches neither test.
  if (odd_zeros * 4 >= pairs && even_zeros * 20 < odd_zeros) return 1;
  if (even_zeros * 4 >= pairs && odd_zeros * 20 < even_zeros) return 2;
  return 0;
}

}  // namespace

std::string decode_text_bytes(std::string_view b) {
  auto starts = [&](std::string_view mark) { return b.substr(0, mark.size()) == mark; };
  using namespace std::string_view_literals;
  if (starts("\xEF\xBB\xBF"sv)) return std::string(b.substr(3));
  // Must come before the UTF-16 test, whose mark FF FE is the start of this one. The sv suffix
  // keeps the zero bytes in the mark; a plain C string would end at the first.
  if (starts("\xFF\xFE\x00\x00"sv)) return from_utf32(b.substr(4), false);
  if (starts("\x00\x00\xFE\xFF"sv)) return from_utf32(b.substr(4), true);
  if (starts("\xFF\xFE"sv)) return from_utf16(b.substr(2), false);
  if (starts("\xFE\xFF"sv)) return from_utf16(b.substr(2), true);
  // Tested before UTF-8 because Latin text in UTF-16 is often valid UTF-8 as well, with zero bytes
  // between the letters.
  if (const int order = utf16_without_mark(b)) return from_utf16(b, order == 2);
  if (valid_utf8(b)) return std::string(b);
  // The last resort cannot fail, as every byte value is a Latin-1 character.
  return from_latin1(b);
}

std::vector<std::string> split_text_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text.substr(begin, i - begin));
    // Takes CR LF as one line end, otherwise each such pair would add an empty line. LF followed
    // by CR still counts as two.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    begin = i + 1;
  }
  // Keeps a last line that has no line end: "a\r\nb" gives "a" and "b", and so does "a\r\nb\n".
  if (begin < text.size()) lines.emplace_back(text.substr(begin));
  return lines;
}

bool read_text_file_lines(const std::string& path, uint64_t max_bytes, std::vector<std::string>& lines,
                          std::string& error) {
  // Cleared before reading, so a failure does not leave the caller with lines from an earlier
  // call.
  lines.clear();
  const std::optional<std::string> bytes = read_whole_file_bounded(path, max_bytes, error);
  if (!bytes) return false;
  lines = split_text_lines(decode_text_bytes(*bytes));
  return true;
}

}  // namespace ktv
