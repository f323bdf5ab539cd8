/*
 * Converts values to the texts and XML attributes the program shows or stores, and back: times,
 * frame timecodes, versions, colours and compressed byte blocks. The functions share no state of
 * their own. format_time_ms and parse_time_ms take the frame length from the engine's frame rate,
 * while the timecode pair gets it from the caller. Unusable input leads to a fallback value or
 * leaves the destination as it was, so callers need no exception handling for it.
 */
#include "core/ktv_conversions.h"

#include "core/ktv_log.h"
#include "core/ktv_system.h"
#include "core/ktv_text_scan.h"
#include "core/ktv_values.h"

#include <lzf.h>
#include <tinyxml.h>
#include <wx/base64.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// One frame of the engine in milliseconds, in single precision.
float engine_frame_ms() { return 1000.0f / static_cast<float>(engine_framerate()); }

// A double cut into the 32-bit range (truncated towards zero).
int32_t to_int32(double v) {
  // Only a NaN differs from itself. It has to be caught here, as it would pass both limit checks
  // and reach a cast that is undefined for it.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The base-10 integer at the start of the text (after blanks), 0 when there is none.
int64_t leading_int(const std::string& text) {
  int32_t value = 0;
  // Widened to 64 bits, so that parse_hms_ms can turn hours into milliseconds without overflow.
  return ktv::scan_int_prefix(text.c_str(), value) ? value : 0;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The precision pads to at least two digits and cuts nothing: 5 gives "05" and 123 gives "123".
std::string two_digits(int64_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2lld", static_cast<long long>(v));
  return buffer;
}

// Expects a span that is not negative; format_time_ms adds the sign itself. Units that are zero
// are left out: 3725000 gives 1 h, 62 - 60 = 2 m and 3725 - 3720 = 5 s, so "1h 2m 5s". A span of 0
// still reads "0ms".
std::string time_units(int64_t ms) {
  const int64_t h = ms / 3600000;
  const int64_t m = ms / 60000 - 60 * h;
  const int64_t s = ms / 1000 - 60 * (ms / 60000);
  const int64_t x = ms % 1000;
  std::string text;
  auto add = [&](int64_t v, const char* unit) {
    if (!text.empty()) text += ' ';
    text += std::to_string(v) + unit;
  };
  if (h > 0) add(h, "h");
  if (m > 0) add(m, "m");
  if (s > 0) add(s, "s");
  if (x > 0 || (h == 0 && m == 0 && s == 0)) add(x, "ms");
  return text;
}

}  // namespace

std::string format_time_ms(int64_t ms64, int mode) {
  // Keeps the low 32 bits only, so a span beyond that range wraps: 4294967297 is shown as 1.
  const int32_t ms = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms64)));
  switch (mode) {
    case 0:
      return std::to_string(ms);
    // The value is widened before its sign is turned, because -2147483648 has no positive
    // counterpart in 32 bits.
    case 1:
      // A negative span is the positive one with a sign, so -1500 reads "-1s 500ms".
      return ms < 0 ? "-" + time_units(-static_cast<int64_t>(ms)) : time_units(ms);
    case 2: {
      const int32_t h = ms / 3600000;
      const int32_t m = ms / 60000 - 60 * h;
      const int32_t s = ms / 1000 - 60 * (ms / 60000);
      const int32_t x = ms % 1000;
      // The rest below a second becomes whole frames, rounded down. At 25 frames per second a
      // frame lasts 40 ms, so 500 ms is 12.5 and shows as 12, and 3725500 reads "01:02:05:12".
      const int32_t f = to_int32(static_cast<float>(x) / engine_frame_ms());
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.2i:%.2i:%.2i:%.2i", h, m, s, f);
      return buffer;
    }
    default:
      return {};
  }
}

int32_t parse_time_ms(std::string_view text) {
  const auto fields = ktv::split_keep_empty(text, ':');
  // Exactly four fields are taken as the hours, minutes, seconds and frames of mode 2. At 25
  // frames per second "01:02:05:12" gives 3725000 + 12 * 40 = 3725480, so the part of a frame that
  // the format dropped does not come back.
  if (fields.size() == 4) {
    const double frames = static_cast<double>(leading_int(fields[3])) * static_cast<double>(engine_frame_ms());
    return to_int32(frames + static_cast<double>(leading_int(fields[0])) * 3600000.0 +
                    static_cast<double>(leading_int(fields[1])) * 60000.0 +
                    static_cast<double>(leading_int(fields[2])) * 1000.0);
  }
  double total = 0;    // whole milliseconds so far
  double pending = 0;  // a number waiting for its unit
  auto add = [&](double v) { total += std::trunc(v); };
  for (const std::string& part : ktv::split_blanks(text)) {
    double number = 0;
    // A bare number waits for a unit in the next part. If another number follows instead, the
    // waiting one counts as milliseconds, so "5 10" is 15, while "1 h 30 m" is 3600000 + 1800000.
    if (ktv::parse_whole_double(part, number)) {
      add(pending);
      pending = number;
    } else if (part == "s" || part == "m" || part == "h") {
      add(pending * (part == "s" ? 1000.0 : part == "m" ? 60000.0 : 3600000.0));
      pending = 0;
    } else {
      add(pending);
      pending = 0;
    }
    const std::string_view p(part);
    double rest = 0;
    // The "ms" ending must be tried before "s": "500ms" also ends in "s", and the "500m" left over
    // would not parse, so the value would be lost.
    if (ends_with(p, "ms") && ktv::parse_whole_double(p.substr(0, p.size() - 2), rest)) {
      add(rest);
    } else if (ends_with(p, "s")) {
      if (ktv::parse_whole_double(p.substr(0, p.size() - 1), rest)) add(rest * 1000.0);
    } else if (ends_with(p, "m")) {
      if (ktv::parse_whole_double(p.substr(0, p.size() - 1), rest)) add(rest * 60000.0);
    } else if (ends_with(p, "h")) {
      if (ktv::parse_whole_double(p.substr(0, p.size() - 1), rest)) add(rest * 3600000.0);
    }
  }
  // A number still waiting at the end has no unit and counts as milliseconds.
  return to_int32(total + pending);
}

int64_t parse_hms_ms(std::string_view text) {
  const auto fields = ktv::split_keep_empty(text, ':');
  // Missing fields count as 0 and the fields are read from the left, so "1:30" is one hour and
  // thirty minutes, 5400000 ms. Fields after the third are ignored.
  auto field = [&](size_t i) { return i < fields.size() ? leading_int(fields[i]) : 0; };
  return (field(0) * 3600 + field(1) * 60 + field(2)) * 1000;
}

std::string format_frame_timecode(int32_t frame, float frame_ms) {
  if (frame_ms == 0) return {};
  const double t_float = static_cast<float>(frame) * frame_ms;
  // Clamped before the cast, since a double outside the 64-bit range cannot be converted; an
  // infinite or NaN product counts as 0.
  const int64_t t = std::isfinite(t_float) ? static_cast<int64_t>(std::clamp(t_float, -9.0e15, 9.0e15)) : 0;
  const int64_t seconds = (t < 0 ? -t : t) / 1000;
  std::string text = t < 0 ? "-" : "";
  text += two_digits(seconds / 3600) + ":" + two_digits(seconds / 60 % 60) + ":" + two_digits(seconds % 60) + ":";
  // The rate is cut to a whole number: 40 ms gives 25. Frame 90 then lies at 3600 ms, which is 3
  // seconds, with 90 % 25 = 15 frames left, so "00:00:03:15".
  const int32_t fps = to_int32(1000.0f / frame_ms);
  // A frame longer than a second gives a rate of 0, which must not reach the modulo below.
  if (fps <= 0) return text + "00";
  const int32_t f = frame % fps;
  if (f < 10) text += "0";
  return text + std::to_string(f);
}

int32_t parse_frame_timecode(std::string_view text, float frame_ms) {
  if (text.empty()) return 0;
  // Written as a negation so that a NaN is refused along with zero and negative lengths.
  if (!(frame_ms > 0)) return -1;
  const double fps = 1000.0 / frame_ms;
  const double weight[5] = {1, fps, 60 * fps, 3600 * fps, 86400 * fps};
  double sum = 0;
  int field = 0;
  double position = 1;  // 10 ^ digit position
  // Reads from the right, so the last field is always frames, and seconds, minutes, hours and days
  // may be left out. At 40 ms "3:15" is 5 + 10 + 3 * 25 = 90.
  for (size_t i = text.size(); i-- > 0;) {
    const char c = text[i];
    if (c == ':') {
      ++field;
      position = 1;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c)) || field > 4) return -1;
    sum = std::trunc(sum + (c - '0') * weight[field] * position);
    // Checked after each digit, so the sum fits the cast at the end.
    if (sum > INT32_MAX) return -1;
    position *= 10;
  }
  return static_cast<int32_t>(sum);
}

// The sign is the reverse of the usual comparison: -1 means the first version is higher and 1 that
// the second is. Parts compare as numbers, so "1.2.0" against "1.10.0" gives 1.
int compare_versions(std::string_view first, std::string_view second) {
  const auto a = ktv::split_keep_empty(first, '.');
  const auto b = ktv::split_keep_empty(second, '.');
  if (a.size() != 3 || b.size() != 3) {
    KTV_ERROR("Ill formatted tokens");
    return 0;
  }
  for (size_t i = 0; i < 3; ++i) {
    int64_t x = 0, y = 0;
    // A part that is not an integer on either side is passed over like an equal one, and the next
    // part decides.
    if (!ktv::parse_whole_integer(a[i], x) || !ktv::parse_whole_integer(b[i], y) || x == y) continue;
    return x > y ? -1 : 1;
  }
  return 0;
}

std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the source, so the ampersands of the inserted entities are not escaped again.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string first_lines(std::string_view text, int n) {
  if (n < 2) n = 1;
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    const size_t brk = text.find('\n', pos);
    if (brk == std::string_view::npos) return std::string(text);
    // Cut from the start of the text to just before the nth line break: two lines of "a\nb\nc" are
    // "a\nb".
    if (i == n - 1) return std::string(text.substr(0, brk));
    pos = brk + 1;
  }
  return std::string(text);
}

int compare_strings_nocase(std::string_view first, std::string_view second) {
  if (first == second) return 0;
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string a = lower(first), b = lower(second);
  if (a != b) return a < b ? -1 : 1;
  // Texts that differ only in case are ordered by their bytes, so 0 is returned for identical
  // texts alone and a sort has a fixed order.
  return first < second ? -1 : 1;
}

uint32_t murmur_hash2_string(std::string_view text) { return murmur_hash2(text.data(), text.size(), 0); }

void hsv_to_rgb(double hue, double s, double v, double& r, double& g, double& b) {
  if (!std::isfinite(hue)) hue = 0;
  hue = std::fmod(hue, 360.0);
  if (hue < 0) hue += 360.0;
  // Adding 360 to a tiny negative hue can round to 360 itself, which would fall into the default
  // case and turn red into magenta.
  if (nearly_equal_double(hue, 360.0) || hue >= 360.0) hue = 0;
  // The sector of 60 degrees, 0 to 5, and the position f within it. Hue 120 with s = v = 1 gives i
  // = 2 and f = 0, so p = t = 0 and the result is pure green.
  const double i = std::floor(hue / 60);
  const double f = hue / 60 - i;
  const double p = (1 - s) * v, q = (1 - f * s) * v, t = (1 - (1 - f) * s) * v;
  switch (static_cast<int>(i)) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
}

void rgb_to_hsv(double r, double g, double b, double& hue, double& saturation, double& value) {
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  value = max;
  // Black would divide by zero here; the hue of greys, where max equals min, is set to 0 below for
  // the same reason.
  saturation = nearly_equal_double(max, 0) ? 0 : 1 - min / max;
  if (nearly_equal_double(max, min)) {
    hue = 0;
  } else if (nearly_equal_double(max, r)) {
    hue = 60 * (g - b) / (max - min);
    // With red highest and blue above green the angle is negative: (1, 0, 0.5) gives -30, which
    // becomes 330.
    if (g < b) hue += 360;
  } else if (nearly_equal_double(max, g)) {
    hue = 60 * (b - r) / (max - min) + 120;
  } else {
    hue = 60 * (r - g) / (max - min) + 240;
  }
}

std::string col4f_to_string(const t_col4f& c) {
  return ktv::format_fixed6(c.r) + " " + ktv::format_fixed6(c.g) + " " + ktv::format_fixed6(c.b) + " " +
         ktv::format_fixed6(c.a);
}

// Components go by position, and a part that is no number leaves its own untouched: "1 x 0" sets r
// and b only. Missing parts keep the old values and extra ones are ignored.
void col4f_parse_text(t_col4f& colour, std::string_view text) {
  float* components[4] = {&colour.r, &colour.g, &colour.b, &colour.a};
  const auto parts = ktv::split_blanks(text);
  for (size_t i = 0; i < parts.size() && i < 4; ++i) {
    double v = 0;
    if (ktv::parse_whole_double(parts[i], v)) *components[i] = static_cast<float>(v);
  }
}

// The colour is passed by value and so serves as the default for whatever the text does not set.
t_col4f col4f_from_string(t_col4f colour, std::string_view text) {
  col4f_parse_text(colour, text);
  return colour;
}

void col4f_write_xml(const t_col4f& c, TiXmlElement& parent) {
  TiXmlElement color("color");
  color.SetAttribute("r", ktv::format_real(c.r));
  color.SetAttribute("g", ktv::format_real(c.g));
  color.SetAttribute("b", ktv::format_real(c.b));
  color.SetAttribute("a", ktv::format_real(c.a));
  // Inserts a copy, so the local element may go. The function takes the parent, whereas
  // col4f_read_xml expects the color element itself.
  parent.InsertEndChild(color);
}

void col4f_read_xml(t_col4f& c, const TiXmlElement& color) {
  const std::pair<const char*, float*> fields[] = {{"r", &c.r}, {"g", &c.g}, {"b", &c.b}, {"a", &c.a}};
  for (auto [name, component] : fields) {
    double v = 0;
    if (ktv::scan_double_prefix(color.Attribute(name), v)) *component = static_cast<float>(v);
  }
}

bool xml_write_lzf_base64(size_t n, const void* bytes, const char* attribute, TiXmlElement& element) {
  // The LZF calls take unsigned lengths; half the range leaves room for the enlarged buffer as
  // well.
  if (n > UINT_MAX / 2) return false;
  // Room for LZF's worst case: data that does not compress grows by one byte in 32.
  std::vector<unsigned char> packed(n + n / 32 + 4096, 0);
  const unsigned int c =
      n == 0 ? 0u : lzf_compress(bytes, static_cast<unsigned>(n), packed.data(), static_cast<unsigned>(packed.size()));
  const wxString text = wxBase64Encode(packed.data(), c);
  element.SetAttribute(attribute, std::string(text.utf8_string()));
  return true;
}

// Returns the number of bytes restored, or 0 with the destination untouched. The destination must
// have room for n bytes; a shorter block is accepted and fills only its beginning, while one that
// would unpack to more than n is refused by the decompressor.
size_t xml_read_lzf_base64_count(size_t n, void* destination, const char* attribute, const TiXmlElement& element) {
  const char* text = element.Attribute(attribute);
  if (!text || !*text || n == 0 || n > UINT_MAX) return 0;
  const size_t length = std::strlen(text);
  std::vector<unsigned char> packed(wxBase64DecodedSize(length) + 1);
  const size_t c = wxBase64Decode(packed.data(), packed.size(), text, length, wxBase64DecodeMode_Strict);
  if (c == wxCONV_FAILED || c == 0 || c > UINT_MAX) return 0;
  // Unpacked into a buffer of our own first, so damaged data never leaves half a block behind.
  std::vector<unsigned char> unpacked(n);
  const unsigned int got =
      lzf_decompress(packed.data(), static_cast<unsigned>(c), unpacked.data(), static_cast<unsigned>(n));
  if (got == 0) return 0;
  std::memcpy(destination, unpacked.data(), got);
  return got;
}

bool xml_read_lzf_base64(size_t n, void* destination, const char* attribute, const TiXmlElement& element) {
  // True for a block shorter than n as well; a caller that needs the full size has to use the
  // count.
  return xml_read_lzf_base64_count(n, destination, attribute, element) > 0;
}
