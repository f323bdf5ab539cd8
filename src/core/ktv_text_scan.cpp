/*
 * Reads and writes numbers independently of the process locale and splits text into parts. The
 * prefix readers take a C string and ignore what follows the number, while the whole-text parsers
 * take a view and refuse leftovers. Readers that return a bool write their outputs only on
 * success, so a caller can preset a default. Floating-point reading goes through strtod_l with one
 * shared "C" locale, and writing uses to_chars, which knows no locale.
 */
#include "core/ktv_text_scan.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace ktv {
namespace {

// The cast is needed because isspace is undefined for negative char values. The terminating zero
// is not a space, so the loop stops there.
const char* skip_blanks(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The "C" locale for the C library's number reading, whatever the process locale is.
locale_t c_locale() {
  // Created once on first use and kept for the life of the process, so no reader pays for building
  // a locale.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

}  // namespace

bool scan_int_prefix(const char* text, int32_t& out) {
  if (!text) return false;
  text = skip_blanks(text);
  bool negative = false;
  // The character is compared before the pointer moves on, so this line both notes the sign and
  // steps over it.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  int64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    // Once the value has passed 2^31 further digits are skipped without being added, so a number
    // of any length cannot overflow the 64 bits. The limit is one above INT32_MAX so that
    // -2147483648 is still read exactly; 99999999999 ends up clamped to 2147483647.
    if (value <= int64_t(INT32_MAX) + 1) value = value * 10 + (*text - '0');
  }
  if (negative) value = -value;
  out = value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value));
  return true;
}

bool scan_double_prefix(const char* text, double& out) {
  if (!text) return false;
  char* end = nullptr;
  const double value = strtod_l(text, &end, c_locale());
  // strtod_l leaves end at the start of the text when it found no number, which is how "nothing
  // read" differs from a real 0.
  if (end == text) return false;
  out = value;
  return true;
}

// Finds the extent of the number by hand and converts just that piece. p marks the end of what is
// accepted so far; q looks ahead, and p follows once the look-ahead proves to be part of the
// number.
bool scan_decimal_prefix(const char* text, double& out, bool* integral) {
  if (!text) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* start = skip_blanks(text);
  const char* p = start;
  if (*p == '+' || *p == '-') ++p;
  const char* int_digits = p;
  while (digit(*p)) ++p;
  bool mantissa = p > int_digits;
  bool plain = true;
  if (*p == '.') {
    const char* q = p + 1;
    while (digit(*q)) ++q;
    // A point needs digits on at least one side: "5." and ".5" count as fractions, a lone "." is
    // no number.
    if (mantissa || q > p + 1) {
      mantissa = true;
      plain = false;
      p = q;
    }
  }
  if (!mantissa) return false;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    // Without a digit after the e the exponent is not taken, so "3em" reads 3 and still counts as
    // integral.
    if (digit(*q)) {
      while (digit(*q)) ++q;
      plain = false;
      p = q;
    }
  }
  // The copy ends where the scan ended. Given the original text, strtod_l would read "0x10" as 16,
  // whereas here it reads 0.
  const std::string number(start, p);
  const double value = strtod_l(number.c_str(), nullptr, c_locale());
  // An exponent too large, as in "1e999", converts to infinity and is refused here.
  if (!std::isfinite(value)) return false;
  out = value;
  if (integral) *integral = plain;
  return true;
}

double leading_double(const char* text) {
  double value = 0;
  // Null, text without a number and a real zero all give 0; a caller that must tell them apart
  // needs scan_double_prefix.
  return scan_double_prefix(text, value) ? value : 0.0;
}

bool parse_whole_integer(std::string_view text, int64_t& out) {
  // from_chars accepts a minus but no plus, so the plus is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: ec reports overflow or no digits, and ptr falls short of the end for
  // text such as "12a".
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  out = value;
  return true;
}

bool parse_whole_double(std::string_view text, double& out) {
  // strtod_l would skip leading blanks by itself, so they are refused here; trailing ones fail the
  // end test below. Empty text must go too, because its end equals its start and it would pass as
  // 0.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
  // A view need not end in a zero byte, which strtod_l relies on.
  const std::string copy(text);
  char* end = nullptr;
  const double value = strtod_l(copy.c_str(), &end, c_locale());
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return false;
  out = value;
  return true;
}

std::string format_real(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  // to_chars writes no terminating zero, so the string is built from the two pointers.
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string format_fixed6(double value) {
  // The largest double has 309 digits before the point; with sign, point and six decimals that
  // makes 317 characters.
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0.000000");
}

std::vector<std::string> split_keep_empty(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // A separator at the very end puts start at the size and ends the loop, so ",a,,b," gives "",
  // "a", "" and "b".
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::vector<std::string> split_blanks(std::string_view text) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    // After trailing blanks i equals start, and this test keeps an empty part from being added.
    if (i > start) parts.emplace_back(text.substr(start, i - start));
  }
  return parts;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // The equality lets one more round run when the text is empty or ends in LF, which yields the
  // final empty line: "a\n" gives "a" and "". Without a final LF, start becomes size + 1 and the
  // loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // The lines point into the caller's text, which must outlive them.
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace ktv
