/*
 * Builds CITP messages as byte vectors and takes received bytes apart again; nothing here touches
 * a socket. The build functions start a citp_writer at the header size, append the body and call a
 * finish function last, because the header carries the total size. On the way in, citp_framer cuts
 * the byte stream into whole messages, citp_parse_header checks one of them, and the citp_read
 * functions pick its fields from fixed offsets. Multi-byte numbers are low byte first in both
 * directions.
 */
#include "protocols/ktv_citp_packet.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kCitp = citp_cookie("CITP");
constexpr uint32_t kPinf = citp_cookie("PINF");
constexpr uint32_t kMsex = citp_cookie("MSEX");

// Overwrites bytes that already exist, low byte first (0x1234 becomes 34 12), so the vector must
// already reach at + 2.
void put16(std::vector<uint8_t>& m, size_t at, uint32_t v) {
  m[at] = static_cast<uint8_t>(v);
  m[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& m, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) m[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// One code point from UTF-8 at s[i]; malformed or overlong sequences give U+FFFD and one byte.
uint32_t next_code_point(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  size_t n = 0;
  uint32_t cp = 0;
  uint32_t min = 0;
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The lead byte gives the number of continuation bytes and the smallest value that needs this
  // length. C0 80, for example, decodes to 0, which is below 0x80 and is therefore refused as
  // overlong.
  if ((c & 0xE0) == 0xC0)
    n = 1, cp = c & 0x1F, min = 0x80;
  else if ((c & 0xF0) == 0xE0)
    n = 2, cp = c & 0x0F, min = 0x800;
  else if ((c & 0xF8) == 0xF0)
    n = 3, cp = c & 0x07, min = 0x10000;
  else {
    ++i;
    return 0xFFFD;
  }
  // A sequence that is cut off or broken consumes its lead byte only, so that the character behind
  // it survives: C3 41 gives U+FFFD and then "A".
  for (size_t k = 1; k <= n; ++k) {
    if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  // Surrogate values are refused because citp_writer::ucs2 would otherwise put half a pair into
  // the text.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += n + 1;
  return cp;
}

}  // namespace

citp_writer& citp_writer::u8(uint32_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  return *this;
}

// The narrower writers keep only their low bits, so wider values wrap silently (65536 is written
// as 0). Callers must clamp counts and sizes beforehand.
citp_writer& citp_writer::u16(uint32_t v) {
  u8(v);
  return u8(v >> 8);
}

citp_writer& citp_writer::u32(uint32_t v) {
  u16(v);
  return u16(v >> 16);
}

citp_writer& citp_writer::u64(uint64_t v) {
  u32(static_cast<uint32_t>(v));
  return u32(static_cast<uint32_t>(v >> 32));
}

// With a count of 0 the pointer is not used, so it may be null.
citp_writer& citp_writer::raw(const uint8_t* data, size_t count) {
  if (count > 0) bytes_.insert(bytes_.end(), data, data + count);
  return *this;
}

// The text is cut at an embedded zero, since a reader would take that as the terminator and the
// remaining bytes as the next field. Bytes are copied without any character conversion.
citp_writer& citp_writer::ucs1(std::string_view text) {
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  raw(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return u8(0);
}

// Converts UTF-8 to 16-bit units with a closing zero unit. Text that is too long is cut at
// kCitpMaxUcs2Units, not counting the terminator.
citp_writer& citp_writer::ucs2(std::string_view text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const uint32_t cp = next_code_point(text, i);
    if (cp == 0) break;
    if (cp >= 0x10000) {
      // Both halves must fit, so a cut never splits a surrogate pair. U+1F600, for example, leaves
      // v = 0xF600 and becomes D83D DE00.
      if (units + 2 > kCitpMaxUcs2Units) break;
      const uint32_t v = cp - 0x10000;
      u16(0xD800 | (v >> 10));
      u16(0xDC00 | (v & 0x3FF));
      units += 2;
    } else {
      if (units + 1 > kCitpMaxUcs2Units) break;
      u16(cp);
      ++units;
    }
  }
  return u16(0);
}

// Must run after the whole body is appended: the size field is taken from the vector's current
// length, and citp_parse_header accepts only an exact match.
void citp_finish_header(std::vector<uint8_t>& m, uint32_t content_type) {
  if (m.size() < kCitpHeaderSize) m.resize(kCitpHeaderSize, 0);
  put32(m, 0, kCitp);
  m[4] = 1;
  m[5] = 0;
  put16(m, 6, 0);
  put32(m, 8, static_cast<uint32_t>(m.size()));
  // The message is declared as part 0 of 1, so it is not split.
  put16(m, 12, 1);
  put16(m, 14, 0);
  put32(m, 16, content_type);
}

void citp_finish_pinf_header(std::vector<uint8_t>& m, uint32_t pinf_type) {
  if (m.size() < kCitpPinfHeaderSize) m.resize(kCitpPinfHeaderSize, 0);
  put32(m, 20, pinf_type);
  citp_finish_header(m, kPinf);
}

// Two version bytes precede the message type here, which puts the type at offset 22 and the body
// at 26, while PINF has them at 20 and 24.
void citp_finish_msex_header(std::vector<uint8_t>& m, uint32_t msex_type) {
  if (m.size() < kCitpMsexHeaderSize) m.resize(kCitpMsexHeaderSize, 0);
  m[20] = 1;
  m[21] = 0;
  put32(m, 22, msex_type);
  citp_finish_header(m, kMsex);
}

std::string citp_peer_type_text(int peer_type) {
  switch (peer_type) {
    case 0:
      return "LightingServer";
    case 1:
      return "MediaServer";
    case 2:
      return "Visualizer";
    case 3:
      return "OperationHub";
    default:
      return "unknown";
  }
}

std::vector<uint8_t> citp_build_ploc(int peer_type, uint16_t port, const std::string& name, const std::string& state) {
  citp_writer w(kCitpPinfHeaderSize);
  w.u16(port).ucs1(citp_peer_type_text(peer_type)).ucs1(name).ucs1(state);
  citp_finish_pinf_header(w.bytes(), citp_cookie("PLoc"));
  // bytes() gives a reference into the local writer, so without the move the whole message would
  // be copied.
  return std::move(w.bytes());
}

// Does no length check; the caller must have made sure, as with has(), that both bytes exist.
uint16_t citp_reader::u16(size_t offset) const { return static_cast<uint16_t>(data_[offset] | data_[offset + 1] << 8); }

uint32_t citp_reader::u32(size_t offset) const {
  // Each byte is widened to unsigned before the shift, because a byte promoted to int and shifted
  // by 24 could run into the sign bit.
  return static_cast<uint32_t>(data_[offset]) | static_cast<uint32_t>(data_[offset + 1]) << 8 |
         static_cast<uint32_t>(data_[offset + 2]) << 16 | static_cast<uint32_t>(data_[offset + 3]) << 24;
}

// Ends at a zero byte, at max_bytes or at the end of the message, so a missing terminator gives
// the rest of the message and an offset past the end gives an empty text.
std::string citp_reader::ucs1(size_t offset, size_t max_bytes) const {
  std::string text;
  for (size_t i = offset; i < size_ && text.size() < max_bytes && data_[i] != 0; ++i) {
    text.push_back(static_cast<char>(data_[i]));
  }
  return text;
}

// Expects exactly one message, as citp_framer delivers it. The fields are stored before they are
// checked, so that citp_parse_trace can print the offending value; data shorter than the base
// header leaves h reset.
t_citp_parse citp_parse_header(const uint8_t* data, size_t size, t_citp_header& h) {
  h = {};
  if (!data || size < kCitpHeaderSize) return t_citp_parse::too_short;
  const citp_reader r(data, size);
  h.cookie = r.u32(0);
  h.major = r.u8(4);
  h.minor = r.u8(5);
  h.size = r.u32(8);
  h.content_type = r.u32(16);
  if (h.cookie != kCitp) return t_citp_parse::bad_cookie;
  if (h.major != 1) return t_citp_parse::bad_major;
  if (h.minor != 0) return t_citp_parse::bad_minor;
  if (h.size != size) return t_citp_parse::bad_size;
  // Only PINF and MSEX have a second header to read. Other content types still give ok, with
  // layer_type left at its initial value, so callers must look at content_type.
  if (h.content_type == kPinf) {
    if (size < kCitpPinfHeaderSize) return t_citp_parse::too_short;
    h.layer_type = r.u32(20);
  } else if (h.content_type == kMsex) {
    if (size < kCitpMsexHeaderSize) return t_citp_parse::too_short;
    h.msex_major = r.u8(20);
    h.msex_minor = r.u8(21);
    h.layer_type = r.u32(22);
  }
  return t_citp_parse::ok;
}

std::string citp_parse_trace(t_citp_parse result, const t_citp_header& h) {
  switch (result) {
    case t_citp_parse::ok:
      return {};
    case t_citp_parse::too_short:
      return "parsePacket:tooShort:" + std::to_string(h.size);
    case t_citp_parse::bad_cookie:
      return "parsePacket:invalidCookie" + std::to_string(h.cookie);
    case t_citp_parse::bad_major:
      return "parsePacket:invalidVersionMajor:" + std::to_string(h.major);
    case t_citp_parse::bad_minor:
      return "parsePacket:invalidVersionMinor:" + std::to_string(h.minor);
    case t_citp_parse::bad_size:
      return "parsePacket:invalidSize:" + std::to_string(h.size);
  }
  return {};
}

// library_count keeps the declared number, while the list holds at most 8 entries and only those
// present. A request declaring 5 with 2 bytes following gives a count of 5 and 2 libraries, and
// still succeeds.
bool citp_read_geli(const citp_reader& m, t_citp_geli& out) {
  out = {};
  if (!m.has(26, 2)) return false;
  out.library_type = m.u8(26);
  out.library_count = m.u8(27);
  for (size_t i = 0; i < std::min<size_t>(out.library_count, 8) && m.has(28 + i, 1); ++i) {
    out.libraries.push_back(m.u8(28 + i));
  }
  return true;
}

bool citp_read_gein(const citp_reader& m, t_citp_gein& out) {
  out = {};
  if (!m.has(26, 3)) return false;
  out.library_type = m.u8(26);
  out.library = m.u8(27);
  out.element_count = m.u8(28);
  for (size_t i = 0; i < out.element_count && m.has(29 + i, 1); ++i) out.elements.push_back(m.u8(29 + i));
  return true;
}

// The fixed part fills offsets 26 to 37 and the element numbers start at 38. Fewer numbers than
// declared shorten the list and do not fail the read.
bool citp_read_geth(const citp_reader& m, t_citp_geth& out) {
  out = {};
  if (!m.has(26, 12)) return false;
  out.format = m.u32(26);
  out.width = m.u16(30);
  out.height = m.u16(32);
  out.flags = m.u8(34);
  out.library_type = m.u8(35);
  out.library = m.u8(36);
  const size_t count = m.u8(37);
  for (size_t i = 0; i < count && m.has(38 + i, 1); ++i) out.elements.push_back(m.u8(38 + i));
  return true;
}

bool citp_read_rqst(const citp_reader& m, t_citp_rqst& out) {
  out = {};
  if (!m.has(26, 12)) return false;
  out.source = m.u16(26);
  out.format = m.u32(28);
  out.width = m.u16(32);
  out.height = m.u16(34);
  out.fps = m.u8(36);
  out.timeout = m.u8(37);
  return true;
}

// Only the PINF header itself is required, so a message without any name succeeds with an empty
// one.
bool citp_read_pnam(const citp_reader& m, std::string& name) {
  name.clear();
  if (!m.has(24, 0)) return false;
  name = m.ucs1(24);
  return true;
}

void citp_framer::feed(const uint8_t* data, size_t count) {
  if (overflow_ || count == 0) return;
  // Consumed bytes are removed here, once per feed; next() merely advances start_, so taking many
  // small messages does not shift the buffer each time.
  compact();
  buffer_.insert(buffer_.end(), data, data + count);
}

void citp_framer::compact() {
  if (start_ == 0) return;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
  start_ = 0;
}

// One feed may complete several messages, so call this until it returns something other than
// message. The output vector is written only in that case.
citp_framer::t_result citp_framer::next(std::vector<uint8_t>& message) {
  static constexpr uint8_t kCookie[4] = {'C', 'I', 'T', 'P'};
  for (;;) {
    if (overflow_) return t_result::overflow;
    const uint8_t* p = buffer_.data() + start_;
    const size_t have = buffer_.size() - start_;
    // Resynchronise on the next cookie; a partial cookie at the end is kept.
    size_t at = 0;
    while (at < have) {
      // Near the end fewer than four bytes are compared: of "xxCI" the two x are dropped and "CI"
      // waits for the next feed.
      const size_t n = std::min<size_t>(4, have - at);
      if (std::memcmp(p + at, kCookie, n) == 0) break;
      ++at;
    }
    dropped_ += at;
    start_ += at;
    // The size field occupies bytes 8 to 11, so it cannot be read before 12 bytes have arrived.
    if (have - at < 12) {
      if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
      }
      return t_result::need_more;
    }
    // start_ has already moved to the cookie while have still counts from the old start, hence
    // have - at here and below.
    const citp_reader r(buffer_.data() + start_, have - at);
    const uint32_t size = r.u32(8);
    if (size < kCitpHeaderSize) {
      // A cookie whose size cannot be a message: skip the cookie and look again.
      dropped_ += 4;
      start_ += 4;
      // Without the skip above, the search would find the same cookie again and the loop would not
      // end.
      continue;
    }
    // Waiting for such a message would let the buffer grow with it. The overflow is latched
    // instead: feed() ignores data and next() keeps returning overflow until clear().
    if (size > kCitpMaxMessage) {
      overflow_ = true;
      buffer_.clear();
      start_ = 0;
      return t_result::overflow;
    }
    if (have - at < size) return t_result::need_more;
    message.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
                   buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + size));
    start_ += size;
    if (start_ == buffer_.size()) {
      buffer_.clear();
      start_ = 0;
    }
    return t_result::message;
  }
}

// Reading resets the counter, so each skipped byte is reported once.
size_t citp_framer::take_dropped() {
  const size_t n = dropped_;
  dropped_ = 0;
  return n;
}

void citp_framer::clear() {
  buffer_.clear();
  start_ = 0;
  dropped_ = 0;
  overflow_ = false;
}

// A source's number is its position in the vector, so reordering the vector renumbers the sources.
std::vector<uint8_t> citp_build_vsrc(const std::vector<t_citp_video_source>& sources) {
  citp_writer w(kCitpMsexHeaderSize);
  w.u16(static_cast<uint32_t>(sources.size()));
  for (size_t i = 0; i < sources.size(); ++i) {
    const t_citp_video_source& s = sources[i];
    w.u16(static_cast<uint32_t>(i)).ucs2(s.name).u8(255).u8(255).u16(0);
    w.u16(static_cast<uint32_t>(s.width)).u16(static_cast<uint32_t>(s.height));
  }
  citp_finish_msex_header(w.bytes(), citp_cookie("VSrc"));
  return std::move(w.bytes());
}

std::vector<uint8_t> citp_build_stfr(uint16_t source, uint16_t width, uint16_t height, const uint8_t* jpeg,
                                     size_t count) {
  // The JPEG's length goes into a 16-bit field. An image over the limit gives an empty vector,
  // which the caller must take as no message.
  if (count > kCitpMaxJpegBytes) return {};
  citp_writer w(kCitpMsexHeaderSize);
  w.u16(source).cookie(citp_cookie("JPEG")).u16(width).u16(height).u16(static_cast<uint32_t>(count)).raw(jpeg, count);
  citp_finish_msex_header(w.bytes(), citp_cookie("StFr"));
  return std::move(w.bytes());
}

std::vector<uint8_t> citp_build_ethn(uint8_t library_type, uint8_t library, uint8_t element, uint16_t width,
                                     uint16_t height, const uint8_t* jpeg, size_t count) {
  if (count > kCitpMaxJpegBytes) return {};
  citp_writer w(kCitpMsexHeaderSize);
  w.u8(library_type).u8(library).u8(element).cookie(citp_cookie("JPEG")).u16(width).u16(height);
  w.u16(static_cast<uint32_t>(count)).raw(jpeg, count);
  citp_finish_msex_header(w.bytes(), citp_cookie("EThn"));
  return std::move(w.bytes());
}

std::vector<uint8_t> citp_build_elup(uint8_t library_type, uint8_t library, uint8_t flags) {
  citp_writer w(kCitpMsexHeaderSize);
  w.u8(library_type).u8(library).u8(flags);
  citp_finish_msex_header(w.bytes(), citp_cookie("ELUp"));
  return std::move(w.bytes());
}

std::vector<uint8_t> citp_build_pnam(const std::string& name) {
  citp_writer w(kCitpPinfHeaderSize);
  w.ucs1(name);
  citp_finish_pinf_header(w.bytes(), citp_cookie("PNam"));
  return std::move(w.bytes());
}

std::vector<uint8_t> citp_build_elin(const std::vector<t_citp_library_entry>& libraries) {
  citp_writer w(kCitpMsexHeaderSize);
  // The count byte and the loop share this limit. With 300 libraries, 255 are sent; unclamped, the
  // byte would wrap to 44 while 300 entries followed.
  const size_t count = std::min<size_t>(libraries.size(), 255);
  w.u8(1).u8(static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const t_citp_library_entry& l = libraries[i];
    // In MSEX 1.0 the number is followed by the lowest and highest DMX value that select the
    // library; both are the number itself. Elements in citp_build_mein are written the same way.
    w.u8(l.number).u8(l.number).u8(l.number).ucs2(l.name).u8(l.element_count);
  }
  citp_finish_msex_header(w.bytes(), citp_cookie("ELIn"));
  return std::move(w.bytes());
}

std::vector<uint8_t> citp_build_mein(uint8_t library, const std::vector<t_citp_element_entry>& elements) {
  citp_writer w(kCitpMsexHeaderSize);
  const size_t count = std::min<size_t>(elements.size(), 255);
  w.u8(library).u8(static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const t_citp_element_entry& e = elements[i];
    w.u8(e.number).u8(e.number).u8(e.number).ucs2(e.name).u64(e.timestamp);
    w.u16(e.width).u16(e.height).u32(e.length).u8(e.fps);
  }
  citp_finish_msex_header(w.bytes(), citp_cookie("MEIn"));
  return std::move(w.bytes());
}

std::vector<uint8_t> citp_build_sinf(const std::string& product, uint8_t major, uint8_t minor,
                                     const std::vector<int>& layer_first_channels) {
  citp_writer w(kCitpMsexHeaderSize);
  const size_t count = std::min<size_t>(layer_first_channels.size(), 255);
  w.ucs2(product).u8(major).u8(minor).u8(static_cast<uint32_t>(count));
  // Each layer's address is sent as text: first channel 11 becomes "ArtNet/0/0/11". The order of
  // the vector is the order of the layers.
  for (size_t i = 0; i < count; ++i) w.ucs1("ArtNet/0/0/" + std::to_string(layer_first_channels[i]));
  citp_finish_msex_header(w.bytes(), citp_cookie("SInf"));
  return std::move(w.bytes());
}

std::vector<uint8_t> citp_build_lsta(const std::vector<t_citp_layer_status>& layers) {
  citp_writer w(kCitpMsexHeaderSize);
  const size_t count = std::min<size_t>(layers.size(), 255);
  w.u8(static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const t_citp_layer_status& l = layers[i];
    // The layer number is the position in the vector, so a layer without media still needs its
    // entry or the later ones move up.
    w.u8(static_cast<uint32_t>(i)).u8(0).u8(l.library).u8(l.element).ucs2(l.media_name);
    w.u32(l.position).u32(l.length).u8(l.fps).u32(l.flags);
  }
  citp_finish_msex_header(w.bytes(), citp_cookie("LSta"));
  return std::move(w.bytes());
}

// Each layer starts where the one before it ends, counted from channel 1. With ultra, five blocks
// of their own sizes come first: cue 10, master 20, track 30, mapping 40, per_layer 16 and
// layer_count 2 give 1, 11, 31, 61, 91, 131, 147.
std::vector<int> citp_layer_first_channels(const t_citp_channel_layout& l) {
  std::vector<int> first;
  // The upper limit matches the one-byte layer count in SInf and LSta; a negative sum gives an
  // empty list.
  const int count = std::clamp(l.layer_count + (l.ultra ? 5 : 0), 0, 255);
  int channel = 1;
  const int blocks[5] = {l.cue, l.master, l.track, l.track, l.mapping};
  for (int i = 0; i < count; ++i) {
    first.push_back(channel);
    channel += (l.ultra && i < 5) ? blocks[i] : l.per_layer;
  }
  return first;
}
