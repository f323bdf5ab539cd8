// CITP and MSEX as bytes: every message the media server builds, byte for byte; the header checks;
// the request readers, which stay inside their message; the framer that reassembles split and joined
// messages and skips what is no message; the JPEG encoder that keeps frames within their 16-bit size
// field; and the media library's crawl of a base folder.
#include "protocols/ktv_citp_mediaserver.h"
#include "protocols/ktv_citp_packet.h"
#include "protocols/ktv_citp_peer.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_test_env.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace ktv::test {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }
bytes le16(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
bytes le32(uint32_t v) { return concat({le16(v), le16(v >> 16)}); }
bytes z(size_t n) { return bytes(n, 0); }
// UTF-16 little-endian of an ASCII text with its terminator.
bytes ucs2(const std::string& s) {
  bytes out;
  for (char c : s) out.insert(out.end(), {static_cast<uint8_t>(c), 0});
  return concat({out, z(2)});
}
bytes citp_header(uint32_t size, const std::string& type) {
  return concat({text("CITP"), {1, 0}, z(2), le32(size), le16(1), le16(0), text(type)});
}
bytes pinf(const std::string& type, const bytes& body) {
  return concat({citp_header(static_cast<uint32_t>(24 + body.size()), "PINF"), text(type), body});
}
bytes msex(const std::string& type, const bytes& body) {
  return concat({citp_header(static_cast<uint32_t>(26 + body.size()), "MSEX"), {1, 0}, text(type), body});
}

TEST(citp_packet, every_built_message_has_its_layout_byte_for_byte) {
  const bytes jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  std::vector<t_citp_video_source> sources = {{"Render", "/ktv/render", 320, 240, 0},
                                              {"Track 1", "/ktv/track/1", 320, 240, 1}};
  std::vector<t_citp_layer_status> layers(2);
  layers[1] = {3, 4, "a.mp4", 50, 100, 25, 1};
  t_citp_element_entry element{2, "b.mov", 1700000000, 640, 360, 250, 25};
  const struct {
    const char* what;
    bytes built, expected;
  } cases[] = {
      {"PLoc", citp_build_ploc(1, 60000, "KTV", "Running"),
       pinf("PLoc", concat({le16(60000), text("MediaServer"), z(1), text("KTV"), z(1), text("Running"), z(1)}))},
      {"PLoc of an unknown type", citp_build_ploc(7, 1, "", ""),
       pinf("PLoc", concat({le16(1), text("unknown"), z(1), z(1), z(1)}))},
      {"PNam", citp_build_pnam("Lumeranta Mediaserver"), pinf("PNam", concat({text("Lumeranta Mediaserver"), z(1)}))},
      {"ELUp", citp_build_elup(1, 5, 6), msex("ELUp", {1, 5, 6})},
      {"VSrc empty", citp_build_vsrc({}), msex("VSrc", le16(0))},
      {"VSrc", citp_build_vsrc(sources),
       msex("VSrc", concat({le16(2),
                            le16(0),
                            ucs2("Render"),
                            {255, 255},
                            le16(0),
                            le16(320),
                            le16(240),
                            le16(1),
                            ucs2("Track 1"),
                            {255, 255},
                            le16(0),
                            le16(320),
                            le16(240)}))},
      {"StFr", citp_build_stfr(1, 320, 240, jpeg.data(), jpeg.size()),
       msex("StFr", concat({le16(1), text("JPEG"), le16(320), le16(240), le16(4), jpeg}))},
      {"EThn", citp_build_ethn(1, 2, 3, 64, 48, jpeg.data(), jpeg.size()),
       msex("EThn", concat({{1, 2, 3}, text("JPEG"), le16(64), le16(48), le16(4), jpeg}))},
      {"ELIn", citp_build_elin({{0, "clips", 3}, {1, "(empty)", 0}}),
       msex("ELIn", concat({{1, 2}, {0, 0, 0}, ucs2("clips"), {3}, {1, 1, 1}, ucs2("(empty)"), {0}}))},
      {"MEIn", citp_build_mein(7, {element}),
       msex("MEIn",
            concat(
                {{7, 1}, {2, 2, 2}, ucs2("b.mov"), le32(1700000000), le32(0), le16(640), le16(360), le32(250), {25}}))},
      {"SInf", citp_build_sinf("KTV", 7, 0, {1, 21}),
       msex("SInf", concat({ucs2("KTV"), {7, 0, 2}, text("ArtNet/0/0/1"), z(1), text("ArtNet/0/0/21"), z(1)}))},
      {"LSta", citp_build_lsta(layers),
       msex("LSta", concat({{2},
                            {0, 0, 0, 0},
                            ucs2("No visual"),
                            le32(0),
                            le32(0),
                            {0},
                            le32(0),
                            {1, 0, 3, 4},
                            ucs2("a.mp4"),
                            le32(50),
                            le32(100),
                            {25},
                            le32(1)}))},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.what;
}

TEST(citp_packet, frames_too_large_for_their_size_field_are_not_built) {
  const bytes big(kCitpMaxJpegBytes + 1, 0);
  EXPECT_TRUE(citp_build_stfr(0, 1, 1, big.data(), big.size()).empty());
  EXPECT_TRUE(citp_build_ethn(1, 0, 0, 1, 1, big.data(), big.size()).empty());
  EXPECT_EQ(citp_build_stfr(0, 1, 1, big.data(), kCitpMaxJpegBytes).size(), 26 + 12 + kCitpMaxJpegBytes);
}

TEST(citp_packet, ucs2_texts_stop_at_511_units_and_keep_surrogate_pairs_whole) {
  const auto units = [](const std::string& s) {
    citp_writer w(0);
    w.ucs2(s);
    return w.size() / 2 - 1;
  };
  EXPECT_EQ(units(std::string(600, 'a')), 511u);
  // 510 letters and a character outside the basic plane: the pair does not fit and is left out.
  EXPECT_EQ(units(std::string(510, 'a') + "\xF0\x9F\x8E\xAC"), 510u);
  EXPECT_EQ(units("\xF0\x9F\x8E\xAC"), 2u);
  citp_writer w(0);
  w.ucs2("\xC3\xA4\xFF");  // a-umlaut, then a byte that is no UTF-8
  EXPECT_EQ(w.bytes(), (bytes{0xE4, 0, 0xFD, 0xFF, 0, 0}));
}

TEST(citp_packet, the_layer_sources_follow_the_channel_layout) {
  t_citp_channel_layout layout;
  EXPECT_EQ(citp_layer_first_channels(layout), (std::vector<int>{1, 21, 41, 61, 81, 101, 121, 141}));
  layout.ultra = true;
  const std::vector<int> ultra = citp_layer_first_channels(layout);
  ASSERT_EQ(ultra.size(), 13u);
  EXPECT_EQ(std::vector<int>(ultra.begin(), ultra.begin() + 8), (std::vector<int>{1, 9, 25, 28, 31, 95, 115, 135}));
}

TEST(citp_packet, headers_are_checked_in_order) {
  const bytes good = msex("GVSr", {});
  const bytes short_msex = concat({citp_header(22, "MSEX"), {1, 0}});
  const auto with = [&](size_t at, uint8_t v) {
    bytes b = good;
    b[at] = v;
    return b;
  };
  const struct {
    const char* what;
    bytes message;
    t_citp_parse result;
    const char* trace;
  } cases[] = {
      {"good", good, t_citp_parse::ok, ""},
      {"cookie", with(0, 'X'), t_citp_parse::bad_cookie, "parsePacket:invalidCookie"},
      {"major 2", with(4, 2), t_citp_parse::bad_major, "parsePacket:invalidVersionMajor:2"},
      {"version 1.1", with(5, 1), t_citp_parse::bad_minor, "parsePacket:invalidVersionMinor:1"},
      {"size field not the message's", with(8, 30), t_citp_parse::bad_size, "parsePacket:invalidSize:30"},
      {"MSEX without its header", short_msex, t_citp_parse::too_short, ""},
      {"19 bytes", bytes(good.begin(), good.begin() + 19), t_citp_parse::too_short, ""},
  };
  for (const auto& c : cases) {
    const bytes& m = c.message;
    t_citp_header h;
    EXPECT_EQ(citp_parse_header(m.data(), m.size(), h), c.result) << c.what;
    EXPECT_EQ(citp_parse_trace(c.result, h).rfind(c.trace, 0), 0u) << c.what;
  }
  t_citp_header h;
  ASSERT_EQ(citp_parse_header(good.data(), good.size(), h), t_citp_parse::ok);
  EXPECT_EQ(h.layer_type, citp_cookie("GVSr"));
}

TEST(citp_packet, requests_are_read_only_within_their_message) {
  // GETh naming 200 elements but carrying two of them.
  bytes geth = msex("GETh", concat({text("JPEG"), le16(64), le16(48), {0, 1, 2, 200, 5, 9}}));
  t_citp_geth t;
  ASSERT_TRUE(citp_read_geth(citp_reader(geth.data(), geth.size()), t));
  EXPECT_EQ(t.elements, (bytes{5, 9}));
  EXPECT_EQ(t.width, 64);
  EXPECT_EQ(t.library, 2);
  EXPECT_FALSE(citp_read_geth(citp_reader(geth.data(), 37), t));

  bytes gein = msex("GEIn", {1, 3, 4, 7});
  t_citp_gein e;
  ASSERT_TRUE(citp_read_gein(citp_reader(gein.data(), gein.size()), e));
  EXPECT_EQ(e.element_count, 4);
  EXPECT_EQ(e.elements, (bytes{7}));
  EXPECT_FALSE(citp_read_gein(citp_reader(gein.data(), 28), e));

  bytes geli = msex("GELI", {1, 12, 0, 1, 2});
  t_citp_geli l;
  ASSERT_TRUE(citp_read_geli(citp_reader(geli.data(), geli.size()), l));
  EXPECT_EQ(l.libraries, (bytes{0, 1, 2}));

  bytes rqst = msex("RqSt", concat({le16(1), text("JPEG"), le16(65535), le16(480), {25, 5}}));
  t_citp_rqst r;
  ASSERT_TRUE(citp_read_rqst(citp_reader(rqst.data(), rqst.size()), r));
  EXPECT_EQ(r.width, 65535);
  EXPECT_EQ(r.timeout, 5);
  EXPECT_FALSE(citp_read_rqst(citp_reader(rqst.data(), rqst.size() - 1), r));

  bytes pnam = pinf("PNam", text("Desk"));  // no terminator: the text ends with the message
  std::string name;
  ASSERT_TRUE(citp_read_pnam(citp_reader(pnam.data(), pnam.size()), name));
  EXPECT_EQ(name, "Desk");
}

std::vector<bytes> frame_all(citp_framer& f, const bytes& stream, size_t chunk, size_t& dropped, bool& overflow) {
  std::vector<bytes> out;
  overflow = false;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    f.feed(stream.data() + at, std::min(chunk, stream.size() - at));
    bytes m;
    for (;;) {
      const auto r = f.next(m);
      dropped += f.take_dropped();
      if (r == citp_framer::t_result::message)
        out.push_back(m);
      else {
        overflow = overflow || r == citp_framer::t_result::overflow;
        break;
      }
    }
  }
  return out;
}

TEST(citp_packet, the_framer_reassembles_skips_what_is_no_message_and_refuses_huge_sizes) {
  const bytes a = msex("GVSr", {});
  const bytes b = msex("GELI", {1, 0});
  bytes tiny = citp_header(8, "MSEX");  // a size below the header's own
  bytes huge = citp_header(static_cast<uint32_t>(kCitpMaxMessage + 1), "MSEX");
  const struct {
    const char* what;
    bytes stream;
    size_t chunk;
    size_t messages, dropped;
    bool overflow;
    bytes first;
  } cases[] = {
      {"two joined", concat({a, b}), 4096, 2, 0, false, a},
      {"split byte by byte", concat({a, b}), 1, 2, 0, false, a},
      {"garbage before", concat({text("hello CIT"), a}), 3, 1, 9, false, a},
      {"a cookie with a size of 8", concat({tiny, b}), 4096, 1, 20, false, b},
      {"a size above the limit", concat({a, huge, b}), 4096, 1, 0, true, a},
  };
  for (const auto& c : cases) {
    citp_framer f;
    size_t dropped = 0;
    bool overflow = false;
    const std::vector<bytes> got = frame_all(f, c.stream, c.chunk, dropped, overflow);
    EXPECT_EQ(got.size(), c.messages) << c.what;
    EXPECT_EQ(dropped, c.dropped) << c.what;
    EXPECT_EQ(overflow, c.overflow) << c.what;
    if (!got.empty()) EXPECT_EQ(got[0], c.first) << c.what;
  }
  // Whatever comes, the framer never holds more than one largest message and its lead-in.
  std::mt19937 random(7);
  citp_framer f;
  bytes noise(1 << 20);
  for (auto& x : noise) x = static_cast<uint8_t>(random());
  size_t dropped = 0;
  bool overflow = false;
  frame_all(f, noise, 1500, dropped, overflow);
  EXPECT_LE(f.buffered(), kCitpMaxMessage + 1500);
}

TEST(citp_packet, jpeg_frames_fit_their_size_field) {
  // Noise compresses badly: at the best quality a 512 x 512 picture of it is far above 64 KiB.
  const int w = 512, h = 512;
  bytes noise(static_cast<size_t>(w) * h * 3);
  std::mt19937 random(3);
  for (auto& x : noise) x = static_cast<uint8_t>(random());
  bytes jpeg;
  ASSERT_TRUE(citp_encode_jpeg(noise.data(), w, h, w * 3, w, h, jpeg));
  EXPECT_LE(jpeg.size(), kCitpMaxJpegBytes);
  FIMEMORY* memory = FreeImage_OpenMemory(jpeg.data(), static_cast<DWORD>(jpeg.size()));
  FIBITMAP* decoded = FreeImage_LoadFromMemory(FIF_JPEG, memory);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(decoded), 512u);
  FreeImage_Unload(decoded);
  FreeImage_CloseMemory(memory);
  // Scaled on the way.
  ASSERT_TRUE(citp_encode_jpeg(noise.data(), w, h, w * 3, 40, 30, jpeg));
  memory = FreeImage_OpenMemory(jpeg.data(), static_cast<DWORD>(jpeg.size()));
  decoded = FreeImage_LoadFromMemory(FIF_JPEG, memory);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(decoded), 40u);
  EXPECT_EQ(FreeImage_GetHeight(decoded), 30u);
  FreeImage_Unload(decoded);
  FreeImage_CloseMemory(memory);
  EXPECT_FALSE(citp_encode_jpeg(noise.data(), 0, h, 0, 1, 1, jpeg));
}

TEST(citp_packet, jpeg_frames_keep_the_top_row_at_the_top_and_the_colours) {
  // Rows come bottom first, as read back: the last rows are the top of the picture, here red; the
  // rest blue. Encoded at its size and scaled, the decoded picture (FreeImage: bottom first too)
  // has red at the top and blue at the bottom.
  const int w = 64, h = 32, stride = w * 3 + 4;
  bytes picture(static_cast<size_t>(stride) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &picture[static_cast<size_t>(y) * stride + x * 3];
      p[0] = y < h / 2 ? 255 : 0;  // blue
      p[2] = y < h / 2 ? 0 : 255;  // red
    }
  }
  for (const auto& [tw, th] : {std::pair{w, h}, std::pair{32, 16}}) {
    bytes jpeg;
    ASSERT_TRUE(citp_encode_jpeg(picture.data(), w, h, stride, tw, th, jpeg, kCitpStreamQuality));
    FIMEMORY* memory = FreeImage_OpenMemory(jpeg.data(), static_cast<DWORD>(jpeg.size()));
    FIBITMAP* decoded = FreeImage_LoadFromMemory(FIF_JPEG, memory);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(decoded), static_cast<unsigned>(tw));
    RGBQUAD top{}, bottom{};
    FreeImage_GetPixelColor(decoded, tw / 2, th - 2, &top);
    FreeImage_GetPixelColor(decoded, tw / 2, 1, &bottom);
    EXPECT_GT(top.rgbRed, 200) << tw;
    EXPECT_LT(top.rgbBlue, 60) << tw;
    EXPECT_GT(bottom.rgbBlue, 200) << tw;
    EXPECT_LT(bottom.rgbRed, 60) << tw;
    FreeImage_Unload(decoded);
    FreeImage_CloseMemory(memory);
  }
}

class citp_library_test : public config_test {
 protected:
  void SetUp() override {
    config_test::SetUp();
    base = fs::path(fresh_folder("citp_base"));
    fs::remove_all(base);
    fs::create_directories(base / "a_clips");
    fs::create_directories(base / "b_live");
    fs::create_directories(base / "c_empty");
    for (const char* name : {"two.mp4", "one.png", "notes.txt"}) std::ofstream(base / "a_clips" / name) << "x";
    std::ofstream(base / "loose.mp4") << "x";
  }
  void TearDown() override {
    fs::remove_all(base);
    config_test::TearDown();
  }
  static bool no_txt(const std::string& path) { return fs::path(path).extension() == ".txt"; }
  fs::path base;
};

TEST_F(citp_library_test, folders_are_libraries_files_elements_and_live_folders_get_their_legend) {
  for (const std::string given : {base.string(), base.string() + "/"}) {
    const t_citp_library_snapshot l = citp_crawl_library(given, {"Camera A", "Camera B"}, no_txt);
    ASSERT_EQ(l.folders.size(), 3u) << given;
    EXPECT_EQ(l.folders.at(0), (base / "a_clips").string());
    // Element 0 is no media; files in name order; the excluded text file and the loose file are not listed.
    EXPECT_EQ(l.elements.at(0), (std::map<int, std::string>{{0, ""},
                                                            {1, (base / "a_clips" / "one.png").string()},
                                                            {2, (base / "a_clips" / "two.mp4").string()}}));
    EXPECT_EQ(l.elements.at(1), (std::map<int, std::string>{{0, ""}, {1, "Camera A"}, {2, "Camera B"}}));
    EXPECT_EQ(l.elements.at(2).size(), 1u);
  }
  std::ifstream legend(base / "b_live" / "openlivedevices.txt");
  const std::string content((std::istreambuf_iterator<char>(legend)), {});
  EXPECT_EQ(content,
            "(DMX Value 0)  - Clear Clip\n(DMX Value 1) Camera A\n(DMX Value 2) Camera B\n"
            "(This file is auto generated by Lumeranta, do not edit)\n");
  EXPECT_TRUE(citp_crawl_library("", {}, {}).folders.empty());
  EXPECT_TRUE(citp_crawl_library((base / "missing").string(), {}, {}).folders.empty());
}

TEST_F(citp_library_test, clips_get_library_paths_only_from_inside_the_base_folder) {
  config()->set_string("/windows/misc/preload", "media_base_lib_path", base.string());
  ktv_citp_peer peer("KTV", "Running");  // not listening: the library needs no console
  ktv_iodmx_citp_mediaserver server(peer, {}, false);
  ktv_iodmx_citp_mediaserver::clear_library();
  server.crawl();
  EXPECT_EQ(ktv_iodmx_citp_mediaserver::get_media_path(0, 0), "");
  EXPECT_EQ(ktv_iodmx_citp_mediaserver::get_media_path(1, 0), (base / "a_clips" / "notes.txt").string());
  EXPECT_EQ(ktv_iodmx_citp_mediaserver::get_media_path(9, 0), "");
  EXPECT_EQ(ktv_iodmx_citp_mediaserver::get_media_path(0, 7), "");
  // A folder that became a link to somewhere else is not followed out of the base folder.
  const fs::path outside = fs::path(fresh_folder("citp_outside"));
  fs::create_directories(outside);
  std::ofstream(outside / "secret.mp4") << "x";
  fs::remove_all(base / "c_empty");
  fs::create_directory_symlink(outside, base / "c_empty");
  server.crawl();
  EXPECT_EQ(ktv_iodmx_citp_mediaserver::get_media_path(1, 2), "");
  // Another base folder: paths of the old one are no longer answered.
  config()->set_string("/windows/misc/preload", "media_base_lib_path", outside.string());
  EXPECT_EQ(ktv_iodmx_citp_mediaserver::get_media_path(1, 0), "");
  config()->set_string("/windows/misc/preload", "media_base_lib_path", "");
  EXPECT_EQ(ktv_iodmx_citp_mediaserver::get_media_path(1, 0), "");
  fs::remove_all(outside);
  ktv_iodmx_citp_mediaserver::clear_library();
}

}  // namespace
}  // namespace ktv::test
