// Pictures whose FreeImage reader cannot read the header without the pixels: their size comes from
// their own header, so a small file that claims a huge picture is refused before it is decoded.

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media/ktv_picture_file.h"
#include "support/ktv_test_env.h"

namespace {

using namespace ktv::test;

// The braces build a string of exactly two characters, zero bytes included. For 60000, which is
// 0xea60, be16 gives ea 60 and le16 gives 60 ea. Bits above the low 16 are dropped.
std::string be16(unsigned v) { return {char(v >> 8), char(v & 0xff)}; }
std::string le16(unsigned v) { return {char(v & 0xff), char(v >> 8)}; }
std::string be32(unsigned v) { return be16(v >> 16) + be16(v & 0xffff); }
std::string le32(unsigned v) { return le16(v & 0xffff) + le16(v >> 16); }
// The count is passed explicitly because a string made from a literal would end at its first zero
// byte.
std::string zeros(size_t n) { return std::string(n, '\0'); }

TEST(picture_header, small_files_claiming_huge_pictures_are_refused_before_decoding) {
  FreeImage_Initialise(FALSE);
  // 60000 still fits the 16-bit size fields, whose limit is 65535, so one value serves most rows.
  // The pict row uses 30000, which also fits a signed 16-bit number.
  const unsigned big = 60000;
  // The two GIF rows make the claim in different places, once for the screen and once for the
  // picture inside a small screen, so a reader that looks at one of them alone fails a row.
  const struct {
    const char* name;
    FREE_IMAGE_FORMAT format;
    std::string bytes;
  } rows[] = {
      {"gif screen", FIF_GIF,
       "GIF89a" + le16(big) + le16(big) + zeros(3) + "," + zeros(4) + le16(8) + le16(8) + zeros(1)},
      {"gif picture", FIF_GIF,
       "GIF89a" + le16(8) + le16(8) + zeros(3) + "!\xf9\x04" + zeros(5) + "," + zeros(4) + le16(big) + le16(big) +
           zeros(8)},
      {"dds", FIF_DDS, "DDS " + le32(124) + le32(0) + le32(big) + le32(big) + zeros(120)},
      {"sgi", FIF_SGI, be16(474) + zeros(4) + be16(big) + be16(big) + be16(3) + zeros(500)},
      {"j2k", FIF_J2K, be16(0xff4f) + be16(0xff51) + be16(41) + be16(0) + be32(big) + be32(big) + zeros(40)},
      {"jp2", FIF_JP2, be32(12) + "jP  " + be32(0x0d0a870a) + be32(22) + "ihdr" + be32(big) + be32(big) + zeros(20)},
      {"wbmp", FIF_WBMP, std::string("\0\0", 2) + "\x83\xd4\x60" + "\x83\xd4\x60" + zeros(16)},
      {"xbm", FIF_XBM, "#define x_width 60000\n#define x_height 60000\nstatic char x_bits[] = {0x00};\n"},
      {"iff", FIF_IFF, "FORM" + be32(40) + "ILBMBMHD" + be32(20) + be16(big) + be16(big) + zeros(16)},
      {"mng", FIF_MNG, "\x8aMNG\r\n\x1a\n" + be32(28) + "MHDR" + be32(big) + be32(big) + zeros(24)},
      {"pict", FIF_PICT, zeros(512) + be16(0) + be16(0) + be16(0) + be16(30000) + be16(30000) + zeros(16)},
  };
  const std::string folder = fresh_folder("picture-header");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The file name has no extension. The format goes to both calls as an argument, so nothing has
    // to be recognised from the name.
    const std::string path = folder + "/" + row.name;
    write_file(path, row.bytes);
    uint32_t width = 0, height = 0;
    // The size must be readable, or the refusal below could have another cause than the claimed
    // size.
    ASSERT_TRUE(read_picture_size(row.format, path, width, height));
    EXPECT_GE(std::max(width, height), 30000u);
    std::string why;
    EXPECT_EQ(load_bounded_picture(row.format, path, why), nullptr);
    // These files hold hardly any pixels, so a decoder could fail on them as well. The message
    // shows that the size limit was the reason.
    EXPECT_NE(why.find("beyond the texture limit"), std::string::npos) << why;
  }
  // A header that cannot be read is no picture.
  const std::string cut = folder + "/cut.dds";
  // The file ends after 8 bytes, while the size fields of the dds row above start at byte 12, so
  // there is no size to report.
  write_file(cut, "DDS " + le32(124));
  uint32_t width = 0, height = 0;
  EXPECT_FALSE(read_picture_size(FIF_DDS, cut, width, height));
}

TEST(picture_header, real_pictures_of_those_formats_open_at_their_size) {
  if (std::system("command -v ffmpeg >/dev/null") != 0) GTEST_SKIP() << "no ffmpeg";
  FreeImage_Initialise(FALSE);
  const std::string folder = fresh_folder("picture-header-real");
  // The rows above only prove refusals. These files check that the same size reading lets proper
  // pictures through.
  for (const char* name : {"a.gif", "a.sgi"}) {
    SCOPED_TRACE(name);
    const std::string path = folder + "/" + name;
    // The sides differ, so a reader that swapped width and height would be noticed.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i color=red:s=24x10 -frames:v 1 " + path).c_str()), 0);
    const auto format = FreeImage_GetFileType(path.c_str(), 0);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(read_picture_size(format, path, width, height));
    EXPECT_EQ(width, 24u);
    EXPECT_EQ(height, 10u);
    std::string why;
    const t_picture_bitmap picture = load_bounded_picture(format, path, why);
    ASSERT_NE(picture, nullptr) << why;
    EXPECT_EQ(FreeImage_GetWidth(picture.get()), 24u);
  }
}

// The uncompressed PBM, PGM and PPM: a file ending before the pixels its header claims is refused
// before its decoder fills the claimed picture; complete files, however tightly written, open.
TEST(picture_header, uncompressed_pictures_shorter_than_their_header_claims_are_refused) {
  FreeImage_Initialise(FALSE);
  // Whole files hold exactly what they claim: 3x2 pixels of 3 bytes are 18 bytes, and a row of 9
  // one-bit pixels takes 2 bytes, so two rows take 4. The cut PPM claims 859 * 5648 * 3 = 14554896
  // bytes and has 40.
  const struct {
    const char* name;
    std::string bytes;
    bool opens;
    // Rows that leave this out expect the common message. It is looked at only when opens is
    // false.
    const char* why = "the file ends before its";
  } rows[] = {
      {"ppm cut", "P6\n859 5648\n255\n" + std::string(40, '\x7f'), false},
      {"pgm cut", "P5\n4000 4000\n255\n" + zeros(100), false},
      {"pbm cut", "P4\n4000 4000\n" + zeros(100), false},
      {"plain ppm cut", "P3\n2000 2000\n255\n1 2 3\n", false},
      {"ppm whole", "P6\n3 2\n255\n" + std::string(18, '\x40'), true},
      {"pbm whole", "P4\n9 2\n" + zeros(4), true},
      {"plain pbm", "P1\n4 2\n0 1 0 1\n1 0 1 0\n", true},
      {"pbm with a comment", "P4\n# made by hand\n9 2\n" + zeros(4), true},
      // A width past an int: the header reader and the pixel reader wrapped it differently, and the
      // pixels overran the picture (found by the fuzz pass).
      {"pbm width past an int",
       "P4\n99999999999999999999999999999986\xff"
       "5(\x0f",
       false, "no size FreeImage reads"},
  };
  const std::string folder = fresh_folder("picture-header-short");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = folder + "/a.pnm";
    write_file(path, row.bytes);
    // The path is the same for every row and its extension covers PBM, PGM and PPM alike, so the
    // type has to come from the bytes just written.
    const auto format = FreeImage_GetFileType(path.c_str(), 0);
    std::string why;
    const t_picture_bitmap picture = load_bounded_picture(format, path, why);
    EXPECT_EQ(picture != nullptr, row.opens) << why;
    if (!row.opens) {
      EXPECT_NE(why.find(row.why), std::string::npos) << why;
    }
  }
}

// TGA has no magic: its reader trusts the fixed header. A file shorter than it, or naming no kind of
// TGA picture, is refused; a TGA from ffmpeg opens.
TEST(picture_header, tga_files_without_a_whole_header_are_refused) {
  FreeImage_Initialise(FALSE);
  const std::string folder = fresh_folder("picture-header-tga");
  const std::string cut = folder + "/cut.tga";
  // A TGA header has 18 bytes and this file has 17. The length is given because the text contains
  // a zero byte, and the literal is split so that the digit 5 does not become part of the escape
  // before it.
  write_file(cut, std::string("P5\n859\xff\xff\xff\xff\xff"
                              "5p\0"
                              "5(\x0f",
                              17));
  // Shared by all the loads below. The expected messages alternate, so each refusal must replace
  // the text the one before it left.
  std::string why;
  EXPECT_EQ(load_bounded_picture(FIF_TARGA, cut, why), nullptr);
  EXPECT_EQ(why, "cannot open image format (the file ends inside its TGA header)");
  const std::string bad_map = folder + "/bad_map.tga";
  // The header is complete at 18 bytes, so length is not the reason here. Its second byte, the
  // colour map type, is 53, where TGA defines 0 and 1.
  write_file(bad_map, std::string(1, '\0') + char(53) + char(2) + zeros(13) + char(24) + zeros(1) + zeros(64));
  EXPECT_EQ(load_bounded_picture(FIF_TARGA, bad_map, why), nullptr);
  EXPECT_EQ(why, "cannot open image format (its TGA header names no kind of TGA picture)");
  const std::string short_map = folder + "/short_map.tga";
  // The header announces a colour map of 256 entries of 24 bits, which is 768 bytes, but only 100
  // bytes follow. The map counts as part of the header, so the message is the one for a cut file.
  write_file(short_map, std::string(1, '\0') + char(1) + char(1) + zeros(2) + char(0) + char(1) + char(24) + zeros(8) +
                            char(8) + zeros(1) + zeros(100));
  EXPECT_EQ(load_bounded_picture(FIF_TARGA, short_map, why), nullptr);
  EXPECT_EQ(why, "cannot open image format (the file ends inside its TGA header)");
  // The skip stands after the refusals, so those are still checked on a machine without ffmpeg.
  if (std::system("command -v ffmpeg >/dev/null") != 0) GTEST_SKIP() << "no ffmpeg";
  const std::string real = folder + "/a.tga";
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i color=red:s=24x10 -frames:v 1 " + real).c_str()), 0);
  const t_picture_bitmap picture = load_bounded_picture(FIF_TARGA, real, why);
  ASSERT_NE(picture, nullptr) << why;
  EXPECT_EQ(FreeImage_GetWidth(picture.get()), 24u);
}

}  // namespace
