// The SWF header reader: plain and zlib files of our own writer and of ffmpeg's SWF muxer, refused
// forms, declared lengths and rectangles out of bounds, cut-off files, the fields as another SWF
// parser (python3-yaswfp) reads them; and what opening an SWF media answers.

#include "media/ktv_swf_header.h"

#include "ktv_media_cache_fixture.h"
#include "media/ktv_media_kinds.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The defaults make a valid file, so each test row changes just the field it is about.
struct t_header {
  std::string signature = "FWS";
  int version = 10;
  int width_twips = 1280, height_twips = 960;  // 64 x 48 pixels
  // Bits per rectangle field. The values are signed, so 1280 needs 12 of them, and a larger size
  // needs this raised as well.
  int bits = 16;
  // Fixed point with 8 fraction bits: 25 << 8 is 25.0 frames per second.
  uint16_t rate = 25 << 8;
  uint16_t frames = 7;
  int64_t length = -1;  // -1: the real length
};

// An SWF file of the header and a few body bytes.
std::vector<uint8_t> swf_bytes(const t_header& h) {
  // Built apart from the first eight bytes, because a "CWS" file compresses only what follows
  // them.
  std::vector<uint8_t> body;
  uint32_t acc = 0;
  int used = 0;
  // Appends the low n bits of v, highest first, and passes on a byte whenever eight are together.
  // Up to seven bits stay in `acc` between calls.
  const auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = acc << 1 | ((v >> i) & 1u);
      if (++used == 8) body.push_back(static_cast<uint8_t>(acc)), acc = 0, used = 0;
    }
  };
  put(static_cast<uint32_t>(h.bits), 5);
  for (int v : {0, h.width_twips, 0, h.height_twips}) put(static_cast<uint32_t>(v), h.bits);
  // Fills the last byte with zero bits, since the fields after the rectangle start on a whole
  // byte. With 16-bit fields, 5 + 4 * 16 = 69 bits become 9 bytes.
  if (used) body.push_back(static_cast<uint8_t>(acc << (8 - used)));
  // Both numbers go low byte first: the rate 0x1900 is written as 00 19.
  body.push_back(static_cast<uint8_t>(h.rate)), body.push_back(static_cast<uint8_t>(h.rate >> 8));
  body.push_back(static_cast<uint8_t>(h.frames)), body.push_back(static_cast<uint8_t>(h.frames >> 8));
  body.insert(body.end(), {0x40, 0x00, 0x00, 0x00});  // end tag
  // Taken before the body is packed, so a "CWS" file too declares its unpacked length: 8 + 9 + 4 +
  // 4 = 25 for the default rectangle.
  const uint32_t length = h.length < 0 ? static_cast<uint32_t>(8 + body.size()) : static_cast<uint32_t>(h.length);
  std::vector<uint8_t> out(h.signature.begin(), h.signature.end());
  out.push_back(static_cast<uint8_t>(h.version));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
  if (h.signature == "CWS") {
    // compressBound() gives the most the stream can need; compress() then puts the real size into
    // packed_size, and the rest is cut off.
    uLongf packed_size = compressBound(body.size());
    std::vector<uint8_t> packed(packed_size);
    compress(packed.data(), &packed_size, body.data(), body.size());
    packed.resize(packed_size);
    body = packed;
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(swf_header, fields_of_plain_and_compressed_files_and_refused_forms) {
  struct row {
    const char* what;
    t_header header;
    size_t cut;  // bytes kept (0: all)
    bool ok;
  };
  t_header zlib;
  zlib.signature = "CWS";
  t_header lzma, other, version0, long_file, short_file, empty_rect, huge_rect, no_rate, slow;
  lzma.signature = "ZWS";
  other.signature = "GIF";
  version0.version = 0;
  // One more than 2^30, which still fits the 32-bit field, so the reader sees the number itself
  // and not a wrapped one.
  long_file.length = (1ll << 30) + 1;
  // Less than the 25 bytes the file really has.
  short_file.length = 12;
  empty_rect.width_twips = 0;
  // 400000 twips, 20000 pixels, take 19 bits and a sign. With the default 16 bits the value would
  // be cut, and the row would test another width.
  huge_rect.width_twips = 20 * 20000, huge_rect.bits = 20;
  no_rate.rate = 0;
  slow.rate = 0x0080;  // half a frame per second
  const row rows[] = {
      {"plain", {}, 0, true},
      {"zlib", zlib, 0, true},
      {"slow", slow, 0, true},
      {"LZMA", lzma, 0, false},
      {"other", other, 0, false},
      {"version 0", version0, 0, false},
      {"length too large", long_file, 0, false},
      {"length too small", short_file, 0, false},
      {"empty frame", empty_rect, 0, false},
      {"frame too large", huge_rect, 0, false},
      {"rate 0", no_rate, 0, false},
      {"cut in the rectangle", {}, 12, false},
      {"cut in the zlib stream", zlib, 10, false},
      {"only the signature", {}, 5, false},
  };
  for (const row& r : rows) {
    std::vector<uint8_t> bytes = swf_bytes(r.header);
    // Cuts the finished file, so its length field still declares the full size. 12 bytes leave
    // four of the rectangle's nine, 10 leave two of the zlib stream, and 5 end inside the length
    // field.
    if (r.cut) bytes.resize(r.cut);
    t_swf_info info;
    std::string reason;
    EXPECT_EQ(swf_parse_header(bytes.data(), bytes.size(), info, reason), r.ok) << r.what << ": " << reason;
    if (!r.ok) {
      EXPECT_FALSE(reason.empty()) << r.what;
      // `info` is new for each row, so a version of 0 shows that a refused file left it unfilled.
      EXPECT_EQ(info.version, 0) << r.what;
      continue;
    }
    EXPECT_EQ(info.version, 10);
    EXPECT_EQ(info.compressed, r.header.signature == "CWS");
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_DOUBLE_EQ(info.frames_per_second, r.header.rate / 256.0) << r.what;
    EXPECT_EQ(info.frame_count, 7u);
  }
}

TEST(swf_header, a_file_of_ffmpegs_swf_muxer) {
  const std::string folder = ktv::test::fresh_folder("swf-header");
  const std::string path = folder + "/clip.swf";
  ASSERT_TRUE(ktv::test::run_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10", "-frames:v", "5", "-c:v", "flv1", "-f", "swf", path}));
  t_swf_info info;
  std::string reason;
  ASSERT_TRUE(swf_read_header(path, info, reason)) << reason;
  EXPECT_EQ(info.width, 96);
  EXPECT_EQ(info.height, 64);
  EXPECT_DOUBLE_EQ(info.frames_per_second, 10.0);
  EXPECT_EQ(info.frame_count, 5u);
  // A file that cannot be opened is answered with false, as a malformed one is.
  EXPECT_FALSE(swf_read_header(folder + "/missing.swf", info, reason));

  // The media reads the header and stays closed by default ("handler" 0).
  ktv_cached_swf media;
  // The open fails, yet width and frame count are filled in below: the header is read before the
  // handler setting refuses the file.
  EXPECT_FALSE(media.openVerifyInit(path));
  EXPECT_EQ(media.error_text(),
            "SWF animations are not played (\"/media/swf/\" \"handler\" is 0; 1 plays the video an SWF file carries)");
  EXPECT_EQ(media.width(), 96);
  EXPECT_EQ(media.frame_count(), 5u);
  ktv_cached_swf missing;
  EXPECT_FALSE(missing.openVerifyInit(folder + "/missing.swf"));
  // The media puts the header reader's reason in brackets behind its own words.
  EXPECT_EQ(missing.error_text(), "flash error: can't get info (the file cannot be read)");
}

TEST(swf_header, fields_agree_with_yaswfp) {
  const std::string folder = ktv::test::fresh_folder("swf-yaswfp");
  // The script gets the files in this order and prints one line for each, so the reading loop
  // below can pair lines and paths by position.
  std::vector<std::string> paths = {folder + "/muxer.swf", folder + "/plain.swf", folder + "/zlib.swf"};
  ASSERT_TRUE(ktv::test::run_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc=size=80x48:rate=12", "-frames:v", "3", "-c:v", "flv1", "-f", "swf", paths[0]}));
  t_header zlib;
  // Values that use both bytes of their fields: 0x1880 is 6272 / 256 = 24.5 frames per second, and
  // 300 is 0x012c. Swapped or dropped bytes would show.
  zlib.signature = "CWS", zlib.rate = 0x1880, zlib.width_twips = 2000, zlib.frames = 300;
  for (const auto& [path, header] : {std::pair{paths[1], t_header{}}, std::pair{paths[2], zlib}}) {
    const std::vector<uint8_t> bytes = swf_bytes(header);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the script reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::string command =
      "/usr/bin/python3 -c 'import sys\nfrom yaswfp import swfparser\nfor p in sys.argv[1:]:\n"
      " h = swfparser.parsefile(p).header\n f = h.FrameSize\n"
      " print(h.Version, (f[1] - f[0]) // 20, (f[3] - f[2]) // 20, h.FrameRate, h.FrameCount)'";
  for (const std::string& p : paths) command += " '" + p + "'";
  // pclose() as the deleter ends the pipe and waits for the script on every way out, also after a
  // failed ASSERT.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  ASSERT_TRUE(pipe);
  for (const std::string& path : paths) {
    int version = 0, width = 0, height = 0, rate = 0, frames = 0;
    // popen() succeeds once the shell starts, so a missing Python or module shows here: no line
    // comes and fscanf does not return 5.
    ASSERT_EQ(std::fscanf(pipe.get(), "%d %d %d %d %d", &version, &width, &height, &rate, &frames), 5) << path;
    t_swf_info info;
    std::string reason;
    ASSERT_TRUE(swf_read_header(path, info, reason)) << path << ": " << reason;
    EXPECT_EQ(info.version, version) << path;
    EXPECT_EQ(info.width, width) << path;
    EXPECT_EQ(info.height, height) << path;
    // The script prints the rate as the raw 16-bit number, hence the division, which keeps
    // fractions such as 24.5.
    EXPECT_DOUBLE_EQ(info.frames_per_second, rate / 256.0) << path;
    EXPECT_EQ(info.frame_count, static_cast<uint32_t>(frames)) << path;
  }
}

}  // namespace
