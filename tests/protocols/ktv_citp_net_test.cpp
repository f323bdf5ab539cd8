// The CITP media server on loopback, driven by a console written here from the protocol: it hears
// the PLoc on the multicast group (on lo), connects, exchanges PNam, reads SInf, the layer status,
// the media library, element information and thumbnails, and stream frames. Then hostile input
// through the real socket: garbage, split and joined messages, sizes out of range, huge requested
// sizes and reconnect storms; the next good request is answered each time. The process enters a
// network namespace of its own first.
#include "protocols/dmx_test_support.h"
#include "protocols/ktv_citp_mediaserver.h"
#include "protocols/ktv_citp_packet.h"
#include "protocols/ktv_citp_peer.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_loopback.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <FreeImage.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ktv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bytes = std::vector<uint8_t>;

uint32_t rd32(const bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t rd16(const bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
std::string four(const bytes& b, size_t at) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

bytes request(const std::string& type, const bytes& body) {
  bytes m = {'C', 'I', 'T', 'P', 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'M', 'S', 'E', 'X', 1, 0};
  m.insert(m.end(), type.begin(), type.end());
  m.insert(m.end(), body.begin(), body.end());
  const uint32_t n = static_cast<uint32_t>(m.size());
  for (int i = 0; i < 4; ++i) m[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  return m;
}

bytes pnam(const std::string& name) {
  bytes m = {'C', 'I', 'T', 'P', 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'P', 'I', 'N', 'F', 'P', 'N', 'a', 'm'};
  m.insert(m.end(), name.begin(), name.end());
  m.push_back(0);
  m[8] = static_cast<uint8_t>(m.size());
  return m;
}

// The console: one TCP connection to the server, messages read by their header's size.
struct console {
  explicit console(uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~console() {
    if (fd >= 0) ::close(fd);
  }
  console(const console&) = delete;
  console& operator=(const console&) = delete;
  void send(const bytes& b) const {
    ASSERT_EQ(::send(fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
  }
  // Reads what has arrived into the buffer; false when the server closed the connection.
  bool pump() {
    uint8_t buffer[65536];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return true;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      in.insert(in.end(), buffer, buffer + n);
    }
  }
  // The next whole message, or empty when none is complete.
  bytes take() {
    if (in.size() < 20) return {};
    const uint32_t size = rd32(in, 8);
    if (in.size() < size) return {};
    bytes m(in.begin(), in.begin() + size);
    in.erase(in.begin(), in.begin() + size);
    return m;
  }
  int fd = -1;
  bool connected = false;
  bytes in;
};

std::string msex_type(const bytes& m) { return m.size() >= 26 && four(m, 16) == "MSEX" ? four(m, 22) : four(m, 20); }

// Reads a UTF-16 text at `at` (ASCII only), moving past its terminator.
std::string ucs2_at(const bytes& m, size_t& at) {
  std::string s;
  while (at + 1 < m.size() && (m[at] || m[at + 1])) {
    s.push_back(static_cast<char>(m[at]));
    at += 2;
  }
  at += 2;
  return s;
}

class citp_net : public dmx_test {
 protected:
  void SetUp() override {
    if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
    dmx_test::SetUp();
    port = free_tcp_port();
    config()->set_bool("/io/dmx/artnet/", "open_citp", true);
    config()->set_string("/io/dmx/artnet/", "networkinterface", "127.0.0.1");
    config()->set_int("/io/dmx/artnet/", "citp_tcp_port", port);
    config()->set_string("/io/dmx/artnet/", "citp_name", "KTV test");
    base = fs::path(fresh_folder("citp_library"));
    fs::create_directories(base / "clips");
    fs::create_directories(base / "more");
    write_picture(base / "clips" / "a.png", 64, 32);
    write_picture(base / "clips" / "b.png", 16, 16);
    config()->set_string("/windows/misc/preload", "media_base_lib_path", base.string());
    ktv_iodmx_citp_mediaserver::clear_library();
    install_fake_host();
  }
  void TearDown() override {
    citp_set_host({});
    ktv_iodmx_citp_mediaserver::clear_library();
    dmx_test::TearDown();
  }
  static void write_picture(const fs::path& path, int w, int h) {
    FIBITMAP* b = FreeImage_Allocate(w, h, 24);
    FreeImage_Save(FIF_PNG, b, path.c_str());
    FreeImage_Unload(b);
  }
  // The show's side: information for the first file only once `info_ready`, grey thumbnails, a
  // preview of the render of the asked size, and two preload places of which the second has a clip.
  void install_fake_host() {
    t_citp_host h;
    h.fileinfo = [this](const std::string& path) {
      t_citp_media_info info;
      if (info_ready && fs::path(path).filename() == "a.png") info = {true, 64, 32, 1, 25};
      return info;
    };
    h.thumbnail = [this](const std::string&, const std::string&, bytes& bgr) {
      ++thumbnails_made;
      bgr.assign(256 * 256 * 3, 0x40);
      return true;
    };
    h.render_source = [this](const std::string& address, int w, int h2, bytes& bgr) {
      rendered.push_back(address + " " + std::to_string(w) + "x" + std::to_string(h2));
      bgr.assign(static_cast<size_t>((w * 3 + 3) / 4 * 4) * static_cast<size_t>(h2), 0x80);
      return true;
    };
    h.layer_status = [](int count) {
      std::vector<t_citp_layer_status> s(static_cast<size_t>(count));
      if (count > 1) s[1] = {0, 1, "a.png", 0, 1, 25, 1};
      return s;
    };
    citp_set_host(std::move(h));
  }
  // Frames (each one the server's frame work) until the console has a message of the type; the
  // message is taken from the console's inbox, the others stay there. Every arrival is in `seen`.
  bytes frames_until(console& c, const std::string& type, std::chrono::milliseconds wait = 5s) {
    bytes found;
    const auto look = [&] {
      for (auto it = inbox.begin(); it != inbox.end(); ++it) {
        if (msex_type(*it) == type) {
          found = *it;
          inbox.erase(it);
          return true;
        }
      }
      return false;
    };
    if (look()) return found;
    wait_until(
        [&] {
          ++g_frame_counter;
          frame();
          collect(c);
          return look();
        },
        wait);
    return found;
  }
  void forget() {
    seen.clear();
    inbox.clear();
  }
  void collect(console& c) {
    c.pump();
    for (bytes m = c.take(); !m.empty(); m = c.take()) {
      seen.push_back(msex_type(m));
      inbox.push_back(std::move(m));
    }
  }
  size_t count_seen(const std::string& type) const {
    return static_cast<size_t>(std::count(seen.begin(), seen.end(), type));
  }
  static int open_fds() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) (void)e, ++n;
    return n;
  }

  uint16_t port = 0;
  fs::path base;
  bool info_ready = false;
  int thumbnails_made = 0;
  std::vector<std::string> rendered;
  std::vector<std::string> seen;
  std::deque<bytes> inbox;
};

TEST_F(citp_net, a_console_finds_the_server_by_its_ploc_and_gets_its_name_and_information) {
  // The console listens on the CITP group before the server starts.
  const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  ::setsockopt(udp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(4809);
  ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ip_mreq group{};
  inet_pton(AF_INET, "224.0.0.180", &group.imr_multiaddr);
  inet_pton(AF_INET, "127.0.0.1", &group.imr_interface);
  ASSERT_EQ(::setsockopt(udp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group), 0);
  log_capture log;
  ktv_iodmx device;
  ASSERT_TRUE(device.citp_server()) << testing::PrintToString(log.errors());
  EXPECT_TRUE(log.contains("CITP: Success open on Port " + std::to_string(port) + " as KTV test"));
  EXPECT_TRUE(citp_mediaserver_is_open());
  pollfd p{udp, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 3000), 1);
  bytes ploc(2048);
  const ssize_t n = ::recv(udp, ploc.data(), ploc.size(), 0);
  ASSERT_GT(n, 26);
  ploc.resize(static_cast<size_t>(n));
  ::close(udp);
  EXPECT_EQ(four(ploc, 16), "PINF");
  EXPECT_EQ(four(ploc, 20), "PLoc");
  const uint16_t announced = rd16(ploc, 24);
  EXPECT_EQ(announced, port);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ploc.data()) + 26), "MediaServer");

  console c(announced);
  ASSERT_TRUE(c.connected);
  c.send(pnam("Desk"));
  const bytes name = frames_until(c, "PNam");
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data()) + 24), "KTV test");
  const bytes sinf = frames_until(c, "SInf");
  ASSERT_FALSE(sinf.empty());
  size_t at = 26;
  EXPECT_EQ(ucs2_at(sinf, at), "KTV test");
  EXPECT_EQ(sinf[at], 7);
  EXPECT_EQ(sinf[at + 1], 0);
  EXPECT_EQ(sinf[at + 2], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sinf.data()) + at + 3), "ArtNet/0/0/1");
  EXPECT_TRUE(log.contains("CITP: receive PNam from Desk"));

  // Layer status: 8 records, every 7 frames at 30 frames per second.
  const bytes lsta = frames_until(c, "LSta");
  ASSERT_FALSE(lsta.empty());
  EXPECT_EQ(lsta[26], 8);
  at = 27 + 4;
  EXPECT_EQ(ucs2_at(lsta, at), "No visual");
  at += 13;
  EXPECT_EQ(lsta[at], 1);      // layer 1
  EXPECT_EQ(lsta[at + 3], 1);  // element 1
  at += 4;
  EXPECT_EQ(ucs2_at(lsta, at), "a.png");
  const size_t before = count_seen("LSta");
  for (int i = 0; i < 70; ++i) {
    ++g_frame_counter;
    frame();
  }
  std::this_thread::sleep_for(50ms);
  collect(c);
  EXPECT_EQ(count_seen("LSta") - before, 10u);
  EXPECT_EQ(ktv_iodmx_citp_mediaserver::layer_status_interval(30), 7);
  EXPECT_EQ(ktv_iodmx_citp_mediaserver::layer_status_interval(2), 1);

  // Video sources.
  c.send(request("GVSr", {}));
  const bytes vsrc = frames_until(c, "VSrc");
  ASSERT_FALSE(vsrc.empty());
  EXPECT_EQ(rd16(vsrc, 26), 2);
  at = 30;
  EXPECT_EQ(ucs2_at(vsrc, at), "Render");
  at += 8 + 2;  // output, layer, flags, size; the next identifier
  EXPECT_EQ(ucs2_at(vsrc, at), "Track 1");
}

TEST_F(citp_net, the_console_browses_the_library_with_information_before_and_after_it_exists) {
  ktv_iodmx device;
  ASSERT_TRUE(device.citp_server());
  console c(port);
  ASSERT_TRUE(c.connected);
  c.send(request("GELI", {1, 0}));
  const bytes elin = frames_until(c, "ELIn");
  ASSERT_FALSE(elin.empty());
  EXPECT_EQ(count_seen("ELUp"), 2u);  // the first crawl announces both libraries
  EXPECT_EQ(elin[26], 1);
  EXPECT_EQ(elin[27], 2);
  size_t at = 31;
  EXPECT_EQ(ucs2_at(elin, at), "clips");
  EXPECT_EQ(elin[at], 3);
  EXPECT_EQ(citp_mediaserver_get(2, 0), (base / "clips" / "b.png").string());
  EXPECT_EQ(citp_mediaserver_get(0, 0), "");

  // Before the file browser has the information the elements are listed all the same.
  c.send(request("GEIn", {1, 0, 0}));
  bytes mein = frames_until(c, "MEIn");
  ASSERT_FALSE(mein.empty());
  EXPECT_EQ(mein[27], 3);
  at = 28 + 3;
  EXPECT_EQ(ucs2_at(mein, at), "");
  at += 8 + 9 + 3;
  EXPECT_EQ(ucs2_at(mein, at), "a.png");
  struct stat st {};
  ASSERT_EQ(::stat((base / "clips" / "a.png").c_str(), &st), 0);
  EXPECT_EQ(rd32(mein, at) | static_cast<uint64_t>(rd32(mein, at + 4)) << 32, static_cast<uint64_t>(st.st_mtime))
      << "the file's own time";
  EXPECT_EQ(rd16(mein, at + 8), 0);
  info_ready = true;
  c.send(request("GEIn", {1, 0, 0}));
  forget();
  mein = frames_until(c, "MEIn");
  ASSERT_FALSE(mein.empty());
  EXPECT_EQ(rd16(mein, at + 8), 64);
  EXPECT_EQ(rd16(mein, at + 10), 32);
  EXPECT_EQ(rd32(mein, at + 12), 1u);
  // Listed elements: those that exist, in the order asked.
  c.send(request("GEIn", {1, 0, 3, 2, 9, 1}));
  mein = frames_until(c, "MEIn");
  ASSERT_FALSE(mein.empty());
  EXPECT_EQ(mein[27], 2);
  EXPECT_EQ(mein[28], 2);
  // An unknown library: ELUp with flags 0.
  forget();
  c.send(request("GEIn", {1, 40, 0}));
  const bytes elup = frames_until(c, "ELUp");
  ASSERT_FALSE(elup.empty());
  EXPECT_EQ(elup[27], 40);
  EXPECT_EQ(elup[28], 0);

  // Thumbnails: element 1 at the asked size, then ELUp 6 for the missing element 9.
  forget();
  c.send(request("GETh", {'J', 'P', 'E', 'G', 80, 0, 60, 0, 0, 1, 0, 2, 1, 9}));
  const bytes ethn = frames_until(c, "EThn");
  ASSERT_FALSE(ethn.empty());
  EXPECT_EQ(rd16(ethn, 33), 80);
  EXPECT_EQ(rd16(ethn, 35), 60);
  const uint16_t size = rd16(ethn, 37);
  ASSERT_EQ(ethn.size(), 39u + size);
  FIMEMORY* memory = FreeImage_OpenMemory(const_cast<uint8_t*>(ethn.data()) + 39, size);
  FIBITMAP* picture = FreeImage_LoadFromMemory(FIF_JPEG, memory);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(picture), 80u);
  EXPECT_EQ(FreeImage_GetHeight(picture), 60u);
  FreeImage_Unload(picture);
  FreeImage_CloseMemory(memory);
  const bytes missing = frames_until(c, "ELUp");
  ASSERT_FALSE(missing.empty());
  EXPECT_EQ(missing[28], 6);
  forget();
  c.send(request("GETh", {'J', 'P', 'E', 'G', 80, 0, 60, 0, 0, 1, 77, 1, 1}));
  EXPECT_EQ(frames_until(c, "ELUp")[28], 8);
  // Thumbnails are made in JPEG only, whatever format is asked, and every answer says JPEG and
  // holds JPEG data; a header that claims another MSEX version (9.9) is read in the 1.0 layout and
  // answered in 1.0.
  for (const char* format : {"PNG ", "RGB8"}) {
    forget();
    bytes asked =
        request("GETh", {static_cast<uint8_t>(format[0]), static_cast<uint8_t>(format[1]),
                         static_cast<uint8_t>(format[2]), static_cast<uint8_t>(format[3]), 16, 0, 8, 0, 0, 1, 0, 1, 1});
    asked[20] = 9;
    asked[21] = 9;
    c.send(asked);
    const bytes answer = frames_until(c, "EThn");
    ASSERT_GE(answer.size(), 39u) << format;
    EXPECT_EQ(answer[20], 1) << format;
    EXPECT_EQ(answer[21], 0) << format;
    EXPECT_EQ(std::string(answer.begin() + 29, answer.begin() + 33), "JPEG") << format;
    EXPECT_EQ(answer[39], 0xFF) << format;  // the JPEG start-of-image marker
    EXPECT_EQ(answer[40], 0xD8) << format;
  }
  // A huge requested size is bounded; an element listed many times is answered every time from one
  // picture.
  forget();
  thumbnails_made = 0;
  c.send(request("GETh", {'J', 'P', 'E', 'G', 255, 255, 255, 255, 0, 1, 0, 24, 0, 0, 0, 0, 0, 0,
                          0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0,  0, 0, 0, 0, 0, 0}));
  const bytes bounded = frames_until(c, "EThn");
  ASSERT_FALSE(bounded.empty());
  EXPECT_EQ(rd16(bounded, 33), kCitpMaxThumbnailSide);
  for (int i = 1; i < 24; ++i) {
    const bytes again = frames_until(c, "EThn");
    ASSERT_FALSE(again.empty()) << i;
    EXPECT_EQ(again, bounded) << i;
  }
  EXPECT_EQ(thumbnails_made, 1);
  // Large pictures are made one a frame, so that a request naming many holds no frame for long;
  // small ones come in the same frame.
  for (const auto& [side, first_frame] : {std::pair{1024, 1}, {64, 2}}) {
    SCOPED_TRACE(side);
    forget();
    thumbnails_made = 0;
    const auto lo = static_cast<uint8_t>(side & 0xff), hi = static_cast<uint8_t>(side >> 8);
    c.send(request("GETh", {'J', 'P', 'E', 'G', lo, hi, lo, hi, 0, 1, 0, 2, 0, 1}));
    ASSERT_TRUE(wait_until(
        [&] {
          frame();
          return thumbnails_made > 0;
        },
        5s));
    EXPECT_EQ(thumbnails_made, first_frame);
    frame();
    EXPECT_EQ(thumbnails_made, 2);
    EXPECT_FALSE(frames_until(c, "EThn").empty());
    EXPECT_FALSE(frames_until(c, "EThn").empty());
  }
}

TEST_F(citp_net, a_cleared_library_cache_shows_the_new_library_folder_at_the_next_request) {
  const auto library_names = [&](console& c) {
    c.send(request("GELI", {1, 0}));
    const bytes elin = frames_until(c, "ELIn");
    std::vector<std::string> names;
    size_t at = 28;
    for (int i = 0; !elin.empty() && i < elin[27]; ++i) {
      at += 3;
      names.push_back(ucs2_at(elin, at));
      ++at;
    }
    return names;
  };
  const fs::path other = fs::path(fresh_folder("citp_other_library"));
  fs::create_directories(other / "shows");
  write_picture(other / "shows" / "c.png", 8, 8);
  {
    ktv_iodmx device;
    ASSERT_TRUE(device.citp_server());
    console c(port);
    ASSERT_TRUE(c.connected);
    EXPECT_EQ(library_names(c), (std::vector<std::string>{"clips", "more"}));
    config()->set_string("/windows/misc/preload", "media_base_lib_path", other.string());
    citp_clear_library_cache();
    EXPECT_EQ(library_names(c), (std::vector<std::string>{"shows"}));
    EXPECT_EQ(citp_mediaserver_get(1, 0), (other / "shows" / "c.png").string());
  }
  // Without a server nothing is cleared.
  citp_clear_library_cache();
  EXPECT_EQ(ktv_iodmx_citp_mediaserver::get_media_path(1, 0), (other / "shows" / "c.png").string());
}

TEST_F(citp_net, stream_requests_with_and_without_timeout) {
  ktv_iodmx device;
  ASSERT_TRUE(device.citp_server());
  console c(port);
  ASSERT_TRUE(c.connected);
  const auto rqst = [](uint8_t source, const char* format, uint16_t w, uint16_t h, uint8_t timeout) {
    return request("RqSt",
                   {source, 0, static_cast<uint8_t>(format[0]), static_cast<uint8_t>(format[1]),
                    static_cast<uint8_t>(format[2]), static_cast<uint8_t>(format[3]), static_cast<uint8_t>(w),
                    static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 25, timeout});
  };
  // Timeout 0: exactly one frame.
  c.send(rqst(0, "JPEG", 160, 120, 0));
  const bytes frame1 = frames_until(c, "StFr");
  ASSERT_FALSE(frame1.empty());
  EXPECT_EQ(rd16(frame1, 26), 0);
  EXPECT_EQ(four(frame1, 28), "JPEG");
  EXPECT_EQ(rd16(frame1, 32), 160);
  EXPECT_EQ(rd16(frame1, 34), 120);
  EXPECT_EQ(frame1.size(), 38u + rd16(frame1, 36));
  EXPECT_FALSE(device.citp_server()->has_stream_request(0));
  for (int i = 0; i < 10; ++i) frame();
  collect(c);
  EXPECT_EQ(count_seen("StFr"), 1u);
  EXPECT_EQ(rendered, (std::vector<std::string>{"/ktv/render 160x120"}));

  // Another format is kept and never served; a huge size is bounded; timeout 1 streams until it ends.
  c.send(rqst(1, "RGB8", 320, 240, 5));
  c.send(rqst(0, "JPEG", 65535, 65535, 1));
  forget();
  rendered.clear();
  ASSERT_TRUE(wait_until(
      [&] {
        frame();
        return device.citp_server()->has_stream_request(0);
      },
      5s));
  const auto start = std::chrono::steady_clock::now();
  wait_until(
      [&] {
        frame();
        collect(c);
        return !device.citp_server()->has_stream_request(0);
      },
      5s);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_GT(count_seen("StFr"), 1u);
  ASSERT_FALSE(rendered.empty());
  EXPECT_EQ(rendered[0], "/ktv/render 1920x1920");
  EXPECT_TRUE(device.citp_server()->has_stream_request(1));
  // A size of 0 is no request.
  c.send(rqst(0, "JPEG", 0, 10, 0));
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_FALSE(device.citp_server()->has_stream_request(0));
}

TEST_F(citp_net, hostile_input_never_wedges_the_server) {
  log_capture log;
  ktv_iodmx device;
  ASSERT_TRUE(device.citp_server());
  ktv_citp_peer& peer = *device.citp_peer();
  const bytes good = request("GVSr", {});
  {
    console c(port);
    // Garbage, an undersized size, a message split in three sends over three frames, two joined.
    c.send({'h', 'e', 'l', 'l', 'o', 'C', 'I', 'T'});
    bytes tiny = request("GVSr", {});
    tiny[8] = 4;
    c.send(tiny);
    c.send(bytes(good.begin(), good.begin() + 5));
    frame();
    c.send(bytes(good.begin() + 5, good.begin() + 21));
    frame();
    c.send(bytes(good.begin() + 21, good.end()));
    EXPECT_FALSE(frames_until(c, "VSrc").empty());
    bytes two = good;
    two.insert(two.end(), good.begin(), good.end());
    forget();
    c.send(two);
    frames_until(c, "none", 300ms);
    EXPECT_EQ(count_seen("VSrc"), 2u);
    EXPECT_GT(peer.counts().skipped_bytes, 0u);
    // A short request, a header of version 1.1 and an unknown type get nothing, the next good one its answer.
    c.send(request("GETh", {1, 2}));
    bytes v11 = good;
    v11[5] = 1;
    c.send(v11);
    c.send(request("Nack", {}));
    forget();
    c.send(good);
    EXPECT_FALSE(frames_until(c, "VSrc").empty());
    std::erase(seen, "LSta");  // the layer status goes on meanwhile
    EXPECT_EQ(seen, (std::vector<std::string>{"VSrc"}));
    // An oversized size closes the connection.
    bytes huge = good;
    huge[11] = 0x7F;
    c.send(huge);
    wait_until(
        [&] {
          frame();
          return !c.pump();
        },
        5s);
    EXPECT_FALSE(c.pump());
    EXPECT_EQ(peer.counts().refused_streams, 1u);
  }
  // A reconnect storm: each new console replaces and closes the one before; no descriptor is kept.
  const int fds = open_fds();
  for (int i = 0; i < 50; ++i) {
    console c(port);
    c.send(bytes(good.begin(), good.begin() + 10));  // and leaves mid-message
    frame();
  }
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_LE(open_fds(), fds + 1);
  console last(port);
  frame();
  // Writes to a console that went away never end the program.
  {
    console gone(port);
    frame();
    gone.send(request("RqSt", {0, 0, 'J', 'P', 'E', 'G', 64, 0, 64, 0, 25, 3}));
    frame();
  }
  for (int i = 0; i < 20; ++i) frame();
  console again(port);
  forget();
  again.send(good);
  EXPECT_FALSE(frames_until(again, "VSrc").empty());
}

TEST_F(citp_net, a_server_that_cannot_listen_is_a_failure_and_announces_nothing) {
  log_capture log;
  // The default interface address does not exist here.
  config()->set_string("/io/dmx/artnet/", "networkinterface", "2.0.0.2");
  ktv_iodmx device;
  EXPECT_FALSE(device.citp_server());
  EXPECT_FALSE(citp_mediaserver_is_open());
  EXPECT_TRUE(log.contains("ktv_iodmx::citp_init failed: cannot listen on 2.0.0.2:" + std::to_string(port)));
  EXPECT_FALSE(log.contains("CITP: Success open"));
  // A second start on a working address replaces nothing and works; a restart keeps two sources.
  config()->set_string("/io/dmx/artnet/", "networkinterface", "127.0.0.1");
  EXPECT_TRUE(device.citp_init());
  EXPECT_TRUE(device.citp_init());
  ASSERT_TRUE(device.citp_server());
  EXPECT_EQ(device.citp_server()->video_sources().size(), 2u);
  device.close_citp();
  EXPECT_FALSE(citp_mediaserver_is_open());
}

}  // namespace
}  // namespace ktv::test
