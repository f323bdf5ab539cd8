#pragma once
// Number reading and writing in the program's one text form for numbers: "." as decimal point
// whatever the process locale says, and the splitting rules that settings and documents share.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ktv {

// Like "%d": optional blanks and sign, then at least one digit; text after the digits is ignored.
// Values beyond 32 bits are clamped. False (out unchanged) when no digit follows.
bool scan_int_prefix(const char* text, int32_t& out);
// Like "%lf" in the "C" locale: optional blanks and sign, then a number; text after it is ignored.
bool scan_double_prefix(const char* text, double& out);
// A decimal number at the start of the text, in the forms settings are written in: optional blanks
// and sign, digits with an optional fraction and exponent ("30", "-7", "2.5", ".5", "1e3"); text
// after it is ignored ("25fps" reads 25). Unlike "%lf" it takes no "nan", "inf" or hexadecimal
// forms, and a value beyond the double range is no number. integral (when given) tells whether the
// number had neither fraction nor exponent. False (out unchanged) when there is no such number.
bool scan_decimal_prefix(const char* text, double& out, bool* integral = nullptr);
// Like atof in the "C" locale: the leading number, 0 when there is none.
double leading_double(const char* text);
// True when the whole text is a decimal integer (optional sign, no blanks); values beyond 64 bits
// are refused.
bool parse_whole_integer(std::string_view text, int64_t& out);
// True when the whole text is one finite real number ("1.5", "-2", "1e3").
bool parse_whole_double(std::string_view text, double& out);

// Six significant digits in the shortest form ("%g"): 0.5, 30, 1e+06.
std::string format_real(double value);
// Six decimals ("%f"): 1.000000.
std::string format_fixed6(double value);

// Splits at the separator. Empty parts between two separators and at the start are kept; a
// separator at the very end adds no empty part; the empty text has no parts.
std::vector<std::string> split_keep_empty(std::string_view text, char separator);
// Splits at blanks, tabs, CR and LF; empty parts are skipped.
std::vector<std::string> split_blanks(std::string_view text);
// The lines of a text (views into it): split at LF, a CR before the LF dropped. A final LF is
// followed by one empty line, and the empty text is one empty line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace ktv
