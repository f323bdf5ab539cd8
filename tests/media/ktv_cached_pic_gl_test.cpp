// Single pictures: loaded on their own thread, static or kept as DXT5 by their size, small sides and
// damaged files handled.

#include "media/ktv_cached_pic.h"

#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_texture_readback.h"
#include "media/ktv_texturepool.h"
#include "support/ktv_peak_memory.h"
#include "support/ktv_test_env.h"

#include <FreeImage.h>
#include <GL/glew.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A picture of a colour gradient: red grows to the right, green to the top (FreeImage row 0 is the bottom).
void write_gradient(const std::string& path, unsigned w, unsigned h) {
  FIBITMAP* bitmap = FreeImage_Allocate(w, h, 32);
  for (unsigned y = 0; y < h; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, y);
    for (unsigned x = 0; x < w; ++x) {
      row[x * 4 + FI_RGBA_RED] = static_cast<BYTE>(x * 255 / std::max(1u, w - 1));
      row[x * 4 + FI_RGBA_GREEN] = static_cast<BYTE>(y * 255 / std::max(1u, h - 1));
      row[x * 4 + FI_RGBA_BLUE] = 40;
      row[x * 4 + FI_RGBA_ALPHA] = 255;
    }
  }
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0));
  FreeImage_Unload(bitmap);
}

// A PNG of 8-bit grey rows that claims width x height; its pixel data is whole for rows rows (all
// of them by default), so a file of a few hundred bytes can claim a picture of gigabytes.
std::string grey_png(uint32_t width, uint32_t height, uint32_t rows = UINT32_MAX) {
  const auto be32 = [](std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift & 0xFF);
  };
  const auto chunk = [&](std::string& png, const char* type, const std::string& data) {
    be32(png, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    be32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  std::string png = "\x89PNG\r\n\x1a\n", header;
  be32(header, width);
  be32(header, height);
  header += std::string("\x08\x00\x00\x00\x00", 5);
  chunk(png, "IHDR", header);
  const std::string raw(static_cast<size_t>(std::min(rows, height)) * (width + 1), '\0');
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
            raw.size(), 9);
  packed.resize(packed_size);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

using ktv::test::texture_bgra;

class picture_test : public ktv::test::media_cache_gl_test {
 protected:
  ktv_cached_pic* open_loaded(const std::string& path, bool internal = false) {
    auto* pic = dynamic_cast<ktv_cached_pic*>(cache().open(path, internal));
    if (pic) pic->wait_loaded();
    return pic;
  }
  GLuint draw(ktv_cached_pic* pic) {
    unsigned int texture = 0;
    pic->loadFrameIntoTexture(texture, {}, 0);
    return texture;
  }
};

TEST_F(picture_test, static_or_compressed_by_size) {
  const std::string folder = ktv::test::fresh_folder("pictures");
  struct t_case {
    unsigned w, h;
    int limit;
    bool internal;
    bool compressed;
    int cw, ch;
  };
  const t_case cases[] = {
      {16, 8, 67108864, false, false, 0, 0},
      {40, 39, 0, false, true, 40, 36},  // rescaled to multiples of 4, texture keeps its size
      {40, 39, 0, true, false, 0, 0},    // internal pictures never compress
      {3, 2, 0, false, false, 0, 0},     // a side below 4 pixels never becomes 0
      {1, 1, 0, false, false, 0, 0},
  };
  int n = 0;
  for (const t_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " limit " + std::to_string(c.limit));
    config().set_int("/media/images/", "image_maxbytes_for_static_texture", c.limit);
    const std::string path = folder + "/pic_" + std::string(1, static_cast<char>('a' + n++)) + ".png";
    write_gradient(path, c.w, c.h);
    ktv_cached_pic* pic = open_loaded(path, c.internal);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->width(), static_cast<int32_t>(c.w));
    EXPECT_EQ(pic->height(), static_cast<int32_t>(c.h));
    EXPECT_EQ(pic->is_compressed(), c.compressed);
    EXPECT_EQ(pic->compressed_width(), c.cw);
    EXPECT_EQ(pic->compressed_height(), c.ch);
    const GLuint texture = draw(pic);
    ASSERT_NE(texture, g_tex_black);
    const std::vector<uint8_t> px = texture_bgra(texture, c.w, c.h);
    // The left end has no red, the right end full red (texture rows run top to bottom); DXT5 leaves a few levels of
    // error.
    const int tol = c.compressed ? 24 : 1;
    EXPECT_NEAR(px[2], 0, tol);
    EXPECT_NEAR(px[0], 40, tol);
    if (c.w > 1) {
      const size_t right = (static_cast<size_t>(c.w) - 1) * 4;
      EXPECT_NEAR(px[right + 2], 255, c.compressed ? 40 : 1);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    if (!c.compressed) EXPECT_EQ(draw(pic), texture) << "a static texture is kept";
  }
}

TEST_F(picture_test, bad_files_show_black_with_their_text) {
  const std::string folder = ktv::test::fresh_folder("bad-pictures");
  struct t_case {
    std::string name, content, error;
  };
  std::string png_start = "\x89PNG\r\n\x1a\n";
  png_start += std::string(40, '\x07');
  const t_case cases[] = {
      {"noise.png", std::string(300, '\x55'), "cannot open image format "},
      {"cut.png", png_start, "cannot open image format "},
      {"noise.qqq", std::string(300, '\x55'), "unknown image format "},
  };
  for (const t_case& c : cases) {
    const std::string path = folder + "/" + c.name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.content.data(), 1, c.content.size(), f);
    std::fclose(f);
    auto pic = std::make_unique<ktv_cached_pic>();
    ASSERT_TRUE(pic->openVerifyInit(path)) << c.name;
    pic->wait_loaded();
    EXPECT_EQ(pic->error_text(), c.error) << c.name;
    EXPECT_EQ(draw(pic.get()), g_tex_black) << c.name;
  }
  auto missing = std::make_unique<ktv_cached_pic>();
  EXPECT_FALSE(missing->openVerifyInit(folder + "/none.png"));
  EXPECT_EQ(missing->error_text(), "ME009: File does not exist");
  config().set_bool("/media/images/", "open", false);
  auto refused = std::make_unique<ktv_cached_pic>();
  EXPECT_FALSE(refused->openVerifyInit(folder + "/noise.png"));
  EXPECT_EQ(refused->error_text(), "do not open pics by prefs");
}

// The header is read first: a picture beyond the GL texture limit or the memory bound is refused
// with the picture's error text before a pixel is decoded, however small its file.
TEST_F(picture_test, pictures_past_the_texture_limit_or_the_memory_bound_are_refused_before_decoding) {
  const std::string folder = ktv::test::fresh_folder("huge-pictures");
  struct t_case {
    std::string name, content;
    int64_t memory_bound;
    bool shown;
  };
  const t_case cases[] = {
      {"claims_100000.png", grey_png(100000, 100000, 2), 536870912, false},
      {"wide.png", grey_png(cache().max_texture_size() + 1, 4), 536870912, false},
      {"at_the_limit.png", grey_png(cache().max_texture_size(), 4), 536870912, true},
      {"4000.png", grey_png(4000, 4000), 32 << 20, false},  // 64 MiB of pixels
      {"4000_allowed.png", grey_png(4000, 4000), 64 << 20, true},
  };
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.name);
    config().set_int("/media/images/", "image_maxbytes_to_open", static_cast<int32_t>(c.memory_bound));
    const std::string path = folder + "/" + c.name;
    ktv::test::write_file(path, c.content);
    ktv::test::reset_peak_memory();
    ktv_cached_pic* pic = open_loaded(path);
    ASSERT_NE(pic, nullptr);
    EXPECT_LT(ktv::test::peak_memory_bytes(), ktv::test::kHostileInputMemoryBound);
    if (c.shown) {
      EXPECT_EQ(pic->error_text(), "");
      EXPECT_NE(draw(pic), g_tex_black);
    } else {
      EXPECT_EQ(pic->error_text().rfind("cannot open image format ", 0), 0u) << pic->error_text();
      EXPECT_EQ(draw(pic), g_tex_black);
      EXPECT_EQ(pic->width(), 1);
    }
  }
}

TEST(picture_dxt, sides_cut_to_multiples_of_four) {
  struct t_case {
    int w, h, cw, ch;
  };
  for (const t_case c : {t_case{1000, 999, 1000, 996}, t_case{4, 4, 4, 4}, t_case{7, 9, 4, 8}, t_case{3, 100, 0, 0},
                         t_case{100, 2, 0, 0}}) {
    EXPECT_EQ(picture_dxt_size(c.w, c.h), std::make_pair(c.cw, c.ch)) << c.w << "x" << c.h;
  }
}

}  // namespace
