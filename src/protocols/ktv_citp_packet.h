#pragma once
// CITP messages as bytes: the 20-byte CITP header with the PINF (24) and MSEX 1.0 (26) headers that
// follow it, the writer the replies are composed with, the bounded readers of the requests consoles
// send, and the framer that cuts a TCP byte stream into whole messages. All numbers little-endian.
//
// Everything here reads outside input: a reader never looks past the message's own size (nor past
// the bytes it was given), and the framer holds at most kCitpMaxMessage bytes of one message.
// No sockets, no threads.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kCitpHeaderSize = 20;
constexpr size_t kCitpPinfHeaderSize = 24;
constexpr size_t kCitpMsexHeaderSize = 26;
// The largest message a console may send us. Requests are a few hundred bytes; anything above this is
// not a request of ours and ends the connection.
constexpr size_t kCitpMaxMessage = 65536;
// The 16-bit buffer-size fields of StFr and EThn.
constexpr size_t kCitpMaxJpegBytes = 65535;
// Texts in MSEX bodies: at most this many UTF-16 units before the terminator.
constexpr size_t kCitpMaxUcs2Units = 511;

// The 32-bit little-endian value of four characters ("MSEX" is the number whose bytes are M, S, E, X).
constexpr uint32_t citp_cookie(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

// A message being composed: the header's room first, then the body.
class citp_writer {
 public:
  explicit citp_writer(size_t header_bytes) : bytes_(header_bytes, 0) {}
  citp_writer& u8(uint32_t v);
  citp_writer& u16(uint32_t v);
  citp_writer& u32(uint32_t v);
  citp_writer& u64(uint64_t v);
  citp_writer& cookie(uint32_t v) { return u32(v); }
  citp_writer& raw(const uint8_t* data, size_t count);
  // UTF-8 text as 8-bit characters plus one zero byte (bytes past the first zero are left out).
  citp_writer& ucs1(std::string_view text);
  // UTF-8 text as UTF-16 little-endian plus a two-byte zero; longer texts are cut after 511 units
  // (never inside a surrogate pair); malformed bytes become U+FFFD.
  citp_writer& ucs2(std::string_view text);
  std::vector<uint8_t>& bytes() { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Writes the CITP header (cookie, version 1.0, request index 0, the whole length as size, part count
// 1, part 0, the content type) over the first 20 bytes.
void citp_finish_header(std::vector<uint8_t>& message, uint32_t content_type);
void citp_finish_pinf_header(std::vector<uint8_t>& message, uint32_t pinf_type);
void citp_finish_msex_header(std::vector<uint8_t>& message, uint32_t msex_type);
// The PLoc announcement: peer type text by number (0 "LightingServer", 1 "MediaServer",
// 2 "Visualizer", 3 "OperationHub", else "unknown"), the TCP port, name and state.
std::vector<uint8_t> citp_build_ploc(int peer_type, uint16_t port, const std::string& name, const std::string& state);
std::string citp_peer_type_text(int peer_type);

// A bounded view of one received message.
class citp_reader {
 public:
  citp_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
  uint8_t u8(size_t offset) const { return data_[offset]; }
  uint16_t u16(size_t offset) const;
  uint32_t u32(size_t offset) const;
  // A zero-terminated 8-bit text from offset, ending at the message's end when no zero comes, and
  // at most max_bytes long.
  std::string ucs1(size_t offset, size_t max_bytes = 256) const;
  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

struct t_citp_header {
  uint32_t cookie = 0;
  uint8_t major = 0, minor = 0;
  uint32_t size = 0;
  uint32_t content_type = 0;
  // PINF content type (offset 20) or MSEX content type (offset 22); 0 when the message is too short.
  uint32_t layer_type = 0;
  uint8_t msex_major = 0, msex_minor = 0;
};

enum class t_citp_parse { ok, too_short, bad_cookie, bad_major, bad_minor, bad_size };
// Checks a whole message: cookie "CITP", version 1.0, the size field equal to the bytes given. A PINF
// message needs 24 bytes, an MSEX message 26; other content types need only the CITP header.
t_citp_parse citp_parse_header(const uint8_t* data, size_t size, t_citp_header& header);
// The trace text of a refused header ("parsePacket:invalidCookie" + number ...).
std::string citp_parse_trace(t_citp_parse result, const t_citp_header& header);

// Requests, each read only within its message; false when the message is too short for the fields.
struct t_citp_geli {
  uint8_t library_type = 0;
  uint8_t library_count = 0;
  std::vector<uint8_t> libraries;  // those present, at most 8
};
bool citp_read_geli(const citp_reader& m, t_citp_geli& out);

struct t_citp_gein {
  uint8_t library_type = 0;
  uint8_t library = 0;
  uint8_t element_count = 0;
  std::vector<uint8_t> elements;  // those present in the message
};
bool citp_read_gein(const citp_reader& m, t_citp_gein& out);

struct t_citp_geth {
  uint32_t format = 0;
  uint16_t width = 0, height = 0;
  uint8_t flags = 0;
  uint8_t library_type = 0;
  uint8_t library = 0;
  std::vector<uint8_t> elements;  // the element count, cut to what the message holds
};
bool citp_read_geth(const citp_reader& m, t_citp_geth& out);

struct t_citp_rqst {
  uint16_t source = 0;
  uint32_t format = 0;
  uint16_t width = 0, height = 0;
  uint8_t fps = 0;
  uint8_t timeout = 0;
};
bool citp_read_rqst(const citp_reader& m, t_citp_rqst& out);

// PNam: the console's name at offset 24.
bool citp_read_pnam(const citp_reader& m, std::string& name);

// Cuts a byte stream into whole CITP messages. Bytes before a "CITP" cookie are dropped (counted),
// and so is a cookie whose size field is below the header's 20 bytes; a size above kCitpMaxMessage
// makes the stream unusable (the connection is to be closed).
class citp_framer {
 public:
  enum class t_result { message, need_more, overflow };

  void feed(const uint8_t* data, size_t count);
  // The next whole message (its bytes in `message`), need_more while it is incomplete, or overflow.
  t_result next(std::vector<uint8_t>& message);
  // Bytes dropped while looking for a cookie since the last call (and zeroes the count).
  size_t take_dropped();
  size_t buffered() const { return buffer_.size() - start_; }
  void clear();

 private:
  void compact();
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  size_t dropped_ = 0;
  bool overflow_ = false;
};

// Replies.
struct t_citp_video_source {
  std::string name;
  std::string address;
  int width = 0;
  int height = 0;
  int identifier = 0;
};
std::vector<uint8_t> citp_build_vsrc(const std::vector<t_citp_video_source>& sources);
// Empty when the JPEG does not fit the 16-bit size field.
std::vector<uint8_t> citp_build_stfr(uint16_t source, uint16_t width, uint16_t height, const uint8_t* jpeg,
                                     size_t count);
std::vector<uint8_t> citp_build_ethn(uint8_t library_type, uint8_t library, uint8_t element, uint16_t width,
                                     uint16_t height, const uint8_t* jpeg, size_t count);
std::vector<uint8_t> citp_build_elup(uint8_t library_type, uint8_t library, uint8_t flags);
std::vector<uint8_t> citp_build_pnam(const std::string& name);

struct t_citp_library_entry {
  uint8_t number = 0;
  std::string name;
  uint8_t element_count = 0;
};
std::vector<uint8_t> citp_build_elin(const std::vector<t_citp_library_entry>& libraries);

struct t_citp_element_entry {
  uint8_t number = 0;
  std::string name;
  uint64_t timestamp = 0;
  uint16_t width = 0, height = 0;
  uint32_t length = 0;
  uint8_t fps = 0;
};
std::vector<uint8_t> citp_build_mein(uint8_t library, const std::vector<t_citp_element_entry>& elements);

std::vector<uint8_t> citp_build_sinf(const std::string& product, uint8_t major, uint8_t minor,
                                     const std::vector<int>& layer_first_channels);

struct t_citp_layer_status {
  uint8_t library = 0;
  uint8_t element = 0;
  std::string media_name = "No visual";
  uint32_t position = 0;
  uint32_t length = 0;
  uint8_t fps = 0;
  uint32_t flags = 0;
};
std::vector<uint8_t> citp_build_lsta(const std::vector<t_citp_layer_status>& layers);

// The first DMX channels of the layers SInf reports: 1, then with `ultra` five control blocks (cue,
// master, track, track, mapping channels), then one step of `per_layer` for each further value.
struct t_citp_channel_layout {
  int layer_count = 8;
  bool ultra = false;
  int cue = 8, master = 16, track = 3, mapping = 64, per_layer = 20;
};
std::vector<int> citp_layer_first_channels(const t_citp_channel_layout& layout);
