// The texture pool: lending by size, kind and format, the protected default textures, per-frame
// temporaries and trimming under a small budget, texture queries, clearing and copying, and the
// memory budget's pressure levels.

#include "media/ktv_texturepool.h"

#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_dxt.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_media_test_images.h"
#include "support/ktv_log_capture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace {

using pool_test = ktv::test::media_cache_gl_test;
constexpr int kRGBA8 = GL_RGBA8;

// Rows come back tightly packed, so channel c of texel x, y is byte (y * w + x) * 4 + c. The
// texture stays bound to GL_TEXTURE_2D and the pack alignment stays 1 afterwards, so a test that
// goes on with another texture has to bind it itself.
std::vector<uint8_t> read_rgba(unsigned int texture, int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

// Walks one texture through lending and release. A request matches a free texture on size, kind
// and format. The second texture stays lent throughout, so the released one is the free candidate
// that the later requests can be checked against.
TEST_F(pool_test, lends_textures_by_size_kind_and_format) {
  unsigned int a = cache().get_pooled_texture(1920, 1080, t_pool_owner::kept, t_pool_kind::uncompressed, kRGBA8);
  const unsigned int b = cache().get_pooled_texture(1920, 1080, t_pool_owner::kept, t_pool_kind::uncompressed, kRGBA8);
  EXPECT_NE(a, b) << "no release in between: two textures";
  // Kept apart because release_pooled_texture takes its argument by reference and sets it to 0,
  // which would leave nothing to compare with.
  const unsigned int first = a;
  cache().release_pooled_texture(a);
  EXPECT_EQ(a, 0u) << "the caller's name is cleared";
  EXPECT_EQ(cache().get_pooled_texture(1920, 1080, t_pool_owner::kept, t_pool_kind::uncompressed, kRGBA8), first)
      << "the released one comes back";
  unsigned int again = first;
  cache().release_pooled_texture(again);
  // The texture named first is free here. This request and the next differ from it in one property
  // each and must leave it free, or the owner check after them could not get it back.
  EXPECT_NE(cache().get_pooled_texture(1920, 1080, t_pool_owner::kept, t_pool_kind::uncompressed, GL_BGRA), first)
      << "another format is another texture";
  EXPECT_NE(cache().get_pooled_texture(1920, 1080, t_pool_owner::kept, t_pool_kind::dxt5, kRGBA8), first)
      << "another kind too";
  EXPECT_EQ(cache().get_pooled_texture(1920, 1080, t_pool_owner::frame_temporary, t_pool_kind::uncompressed, kRGBA8),
            first)
      << "the owner tag is not part of the match";

  // Two names that are no loan of the pool: one it does not know and 0. Both releases must be
  // harmless, and the unknown name must stay in the caller's variable, unlike that of a real loan.
  // The error check at the end shows that no GL call failed on the way.
  unsigned int foreign = 123456, none = 0;
  cache().release_pooled_texture(foreign);
  cache().release_pooled_texture(none);
  EXPECT_EQ(foreign, 123456u) << "a name the pool does not know stays";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(pool_test, counts_bytes_in_64_bits) {
  // Fills in a bare record with no GL texture behind it, so sizes far too large to allocate can be
  // counted as well.
  auto size = [](int w, int h, t_pool_kind kind, uint32_t format) {
    t_pooled_texture r;
    r.width = w;
    r.height = h;
    r.kind = kind;
    r.format = format;
    return pooled_texture_byte_size(r);
  };
  // DXT textures are counted in blocks of 4 x 4 texels: 1920 x 1080 is 480 x 270 = 129600 blocks,
  // at 16 bytes each 2073600. A 1 x 1 texture still takes one whole block, 8 bytes for dxt1 and 16
  // for dxt5.
  EXPECT_EQ(size(1920, 1080, t_pool_kind::dxt5, kRGBA8), 2073600);
  EXPECT_EQ(size(1, 1, t_pool_kind::dxt1, kRGBA8), 8);
  EXPECT_EQ(size(1, 1, t_pool_kind::dxt5, kRGBA8), 16);
  EXPECT_EQ(size(10, 10, t_pool_kind::uncompressed, GL_BGR), 300);
  EXPECT_EQ(size(10, 10, t_pool_kind::uncompressed, GL_BGRA), 400);
  // GL_R8 is expected to count as 0 bytes, so this function gives no usable size for a texture of
  // that format.
  EXPECT_EQ(size(10, 10, t_pool_kind::uncompressed, GL_R8), 0);
  EXPECT_EQ(size(50000, 50000, t_pool_kind::uncompressed, GL_RGBA), 10000000000LL) << "beyond a 32-bit count";

  // The pool holds the default textures from the start, so the test compares with a baseline and
  // not with 0. The new texture adds 64 * 32 * 4 = 8192 bytes.
  const int64_t before = cache().texture_pool().bytes();
  unsigned int t =
      cache().get_pooled_texture(64, 32, t_pool_owner::effect_temporary, t_pool_kind::uncompressed, kRGBA8);
  EXPECT_EQ(cache().texture_pool().bytes() - before, 64 * 32 * 4);
  // A release makes the texture free for the next request; trimming is what drops it. The count is
  // compared with the baseline after both steps.
  cache().release_pooled_texture(t);
  cache().trim_pool();
  EXPECT_EQ(cache().texture_pool().bytes(), before);
}

TEST_F(pool_test, default_textures_hold_their_texels_and_are_never_lent_or_trimmed) {
  struct row {
    unsigned int texture;
    int size;
    std::vector<uint8_t> texels;
  };
  // The names are read from globals while the table is built, so the cache must exist by then. The
  // checker is 2 x 2 texels in row order: light, dark, dark, light, which puts equal texels on the
  // diagonals, with the same alpha in all four.
  const row defaults[] = {
      {g_tex_black, 1, {0, 0, 0, 255}},
      {g_tex_transparent, 1, {0, 0, 0, 0}},
      {g_tex_white, 1, {255, 255, 255, 255}},
      {g_tex_transparent_white, 1, {255, 255, 255, 0}},
      {g_tex_checker,
       2,
       {0x99, 0x99, 0x99, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x99, 0x99, 0x99, 0x2E}},
  };
  for (const row& r : defaults) {
    ASSERT_NE(r.texture, 0u);
    EXPECT_EQ(read_rgba(r.texture, r.size, r.size), r.texels) << r.texture;
  }
  // Nearest filtering keeps the checker's edges hard when it is magnified, and repeat wrapping
  // lets the 2 x 2 texels tile over a larger area.
  GLint filter = 0, wrap = 0;
  glBindTexture(GL_TEXTURE_2D, g_tex_checker);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  EXPECT_EQ(filter, GL_NEAREST);
  EXPECT_EQ(wrap, GL_REPEAT);

  for (const row& r : defaults) {
    // A copy, because the release sets it to 0 while the table's name is still needed below. The
    // caller loses its name like any borrower, yet the texture must neither become free nor leave
    // the pool.
    unsigned int name = r.texture;
    cache().release_pooled_texture(name);
    EXPECT_EQ(name, 0u);
  }
  // The other ways out of the pool: releasing all textures of an owner, for two owner tags, and
  // then trimming what is free. The default textures have to outlast them all.
  cache().release_pooled_textures_of(t_pool_owner::kept);
  cache().release_pooled_textures_of(t_pool_owner::effect_temporary);
  cache().trim_pool();
  for (const row& r : defaults) {
    EXPECT_TRUE(cache().texture_pool().contains(r.texture));
    EXPECT_FALSE(cache().texture_pool().is_free(r.texture));
    // A request can match on size, kind and format, so this check has force only while it asks
    // with the format a default texture is filed under: GL_RGB for black, GL_RGBA for the others.
    // Keep the two in step when a default texture changes.
    EXPECT_NE(cache().get_pooled_texture(r.size, r.size, t_pool_owner::kept, t_pool_kind::uncompressed,
                                         r.size == 1 && r.texture == g_tex_black ? GL_RGB : GL_RGBA),
              r.texture)
        << "a default texture is never lent to another owner";
  }
}

TEST_F(pool_test, frame_temporaries_return_each_frame_and_go_under_pressure) {
  config().set_int("/memory/fixed/", "amount", 1);  // a budget of 1 MiB
  // The budget is fixed when the cache is made, so the new amount takes effect only with a new
  // cache. Textures for this test must be taken after this line.
  remake_cache();
  unsigned int kept = cache().get_pooled_texture(16, 16, t_pool_owner::kept, t_pool_kind::uncompressed, kRGBA8);
  const unsigned int kept_name = kept;
  cache().release_pooled_texture(kept);  // free as effect_temporary: trimmed
  // 1024 * 1024 * 4 bytes is 4 MiB against a budget of 1 MiB, enough for the highest pressure
  // level this test file expects. It stays lent to the end, so the pressure does not ease between
  // the updates.
  const unsigned int big =
      cache().get_pooled_texture(1024, 1024, t_pool_owner::kept, t_pool_kind::uncompressed, kRGBA8);  // 4 MiB in use
  int pressure = 0;
  double limit = 0;
  int64_t used = 0;
  cache().memory_scheme(pressure, limit, used);
  EXPECT_EQ(pressure, 4);

  // Still lent when update() is called. The first update finds kept_name free and drops it, but
  // must leave this one in the pool as free. That fits an update that trims first and takes the
  // frame's temporaries back afterwards; the other order would drop both at once.
  const unsigned int temp =
      cache().get_pooled_texture(64, 64, t_pool_owner::frame_temporary, t_pool_kind::uncompressed, kRGBA8);
  cache().update();
  EXPECT_FALSE(cache().texture_pool().contains(kept_name))
      << "free effect_temporary textures go at pressure 2 and more";
  EXPECT_TRUE(cache().texture_pool().is_free(temp)) << "this frame's temporary is back, not yet trimmed";
  cache().update();
  EXPECT_FALSE(cache().texture_pool().contains(temp)) << "trimmed by the next frame";
  // A lent texture is not trimmed, even when it alone is what exceeds the budget.
  EXPECT_TRUE(cache().texture_pool().contains(big));
}

// The counterpart of the test above under the default budget. The first update takes the temporary
// back, and the second is the one that would drop it under pressure. The last request carries
// another owner tag and still gets the same texture.
TEST_F(pool_test, temporaries_survive_when_there_is_room) {
  const unsigned int temp =
      cache().get_pooled_texture(64, 64, t_pool_owner::frame_temporary, t_pool_kind::uncompressed, kRGBA8);
  cache().update();
  cache().update();
  EXPECT_TRUE(cache().texture_pool().is_free(temp));
  EXPECT_EQ(cache().get_pooled_texture(64, 64, t_pool_owner::effect_temporary, t_pool_kind::uncompressed, kRGBA8),
            temp);
}

TEST_F(pool_test, prewarmed_sizes_are_found_without_creating_textures) {
  constexpr t_pool_kind kind = t_pool_kind::uncompressed;
  // The repeated 256 x 256 entry must yield two textures, since both are lent at the same time
  // below. free_count() is 3 although the pool holds the default textures too, as those are not
  // free.
  cache().prewarm_pool({{256, 256, kRGBA8, kind}, {256, 256, kRGBA8, kind}, {128, 64, GL_BGRA, kind}});
  EXPECT_EQ(cache().texture_pool().free_count(), 3u);
  const size_t textures = cache().texture_pool().total_count();
  // Nothing is released between the three requests, so each needs a texture of its own. An
  // unchanged total shows that all three came from the prewarmed ones.
  cache().get_pooled_texture(256, 256, t_pool_owner::frame_temporary, t_pool_kind::uncompressed, kRGBA8);
  cache().get_pooled_texture(256, 256, t_pool_owner::frame_temporary, t_pool_kind::uncompressed, kRGBA8);
  cache().get_pooled_texture(128, 64, t_pool_owner::frame_temporary, t_pool_kind::uncompressed, GL_BGRA);
  EXPECT_EQ(cache().texture_pool().total_count(), textures);
}

TEST_F(pool_test, texture_sizes_come_from_the_pool_or_from_gl) {
  ktv::test::log_capture log;
  const unsigned int pooled = cache().get_pooled_texture(40, 30, t_pool_owner::kept, t_pool_kind::uncompressed, kRGBA8);
  EXPECT_EQ(cache().getTexSizeCached(GL_TEXTURE_2D, pooled), std::make_pair(40, 30));
  // Has to stand before the foreign texture is queried: the capture keeps what was logged, and
  // that query logs the warning.
  EXPECT_FALSE(log.contains("performance warning"));
  // Made directly with GL, so the pool has no size on record and the query has to ask GL. The 7 x
  // 5 size differs from the pooled 40 x 30, so a mix-up would show.
  GLuint foreign = 0;
  glGenTextures(1, &foreign);
  glBindTexture(GL_TEXTURE_2D, foreign);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 7, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Binds a texture other than the one asked about, so that a query which leaves its own binding
  // behind is noticed below.
  glBindTexture(GL_TEXTURE_2D, pooled);
  EXPECT_EQ(cache().getTexSizeCached(GL_TEXTURE_2D, foreign), std::make_pair(7, 5));
  EXPECT_TRUE(log.contains("performance warning: get texture size via OpenGL"));
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), pooled) << "the binding is restored";
  glDeleteTextures(1, &foreign);
}

TEST_F(pool_test, clears_and_copies_textures) {
  const std::vector<uint8_t> pattern = ktv::test::test_frame_rgba(8, 8);
  const unsigned int source = cache().get_pooled_texture(8, 8, t_pool_owner::kept, t_pool_kind::uncompressed, kRGBA8);
  glBindTexture(GL_TEXTURE_2D, source);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, pattern.data());
  const unsigned int target = cache().get_pooled_texture(4, 4, t_pool_owner::kept, t_pool_kind::uncompressed, kRGBA8);
  glBindTexture(GL_TEXTURE_2D, source);
  // Copies the 4 x 4 texels from x 2, y 4 of the source to the target's origin. Different offsets
  // in x and y would show up if the two were swapped.
  cache().copy_texture(source, target, 2, 4, 4, 4);
  const std::vector<uint8_t> copied = read_rgba(target, 4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (int c = 0; c < 4; ++c) {
        // Target texel x 1, y 2 must be source texel x 3, y 6: byte (2 * 4 + 1) * 4 = 36 of the
        // copy against byte (6 * 8 + 3) * 4 = 204 of the pattern.
        ASSERT_EQ(copied[(y * 4 + x) * 4 + c], pattern[((y + 4) * 8 + x + 2) * 4 + c]) << x << "," << y;
      }
    }
  }

  // clear_texture takes its colour from GL's current clear colour, which stays set after this
  // test. Blue with full alpha reads back as 0, 0, 255, 255; the first texel is compared.
  glClearColor(0, 0, 1, 1);
  cache().clear_texture(source);
  const std::vector<uint8_t> cleared = read_rgba(source, 8, 8);
  EXPECT_EQ(std::vector<uint8_t>(cleared.begin(), cleared.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));

  // Compressed textures are copied block for block.
  std::vector<uint8_t> blocks(dxt5_image_bytes(8, 8));
  // 8 x 8 texels are four blocks of 16 bytes, 64 in all. The product wraps at 256 (i = 20 gives
  // 260, stored as 4), but since 13 is odd no two of the 64 bytes are equal, so a block in the
  // wrong place cannot go unnoticed.
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i * 13);
  const unsigned int dxt_source = cache().get_pooled_texture(8, 8, t_pool_owner::kept, t_pool_kind::dxt5, kRGBA8);
  // Uploads into whatever is bound to GL_TEXTURE_2D. There is no bind in between, so this relies
  // on get_pooled_texture leaving the texture it returns bound.
  glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, 0x83F3, static_cast<GLsizei>(blocks.size()), blocks.data());
  const unsigned int dxt_target = cache().get_pooled_texture(8, 8, t_pool_owner::kept, t_pool_kind::dxt5, kRGBA8);
  glBindTexture(GL_TEXTURE_2D, dxt_source);
  cache().copy_texture(dxt_source, dxt_target, 0, 0, 8, 8);
  std::vector<uint8_t> back(blocks.size());
  glBindTexture(GL_TEXTURE_2D, dxt_target);
  glGetCompressedTexImage(GL_TEXTURE_2D, 0, back.data());
  EXPECT_EQ(back, blocks);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(pool_test, pressure_follows_used_memory_against_the_budget) {
  int pressure = 0;
  double limit = 0;
  int64_t used = 0;
  cache().memory_scheme(pressure, limit, used);
  EXPECT_EQ(limit, 512.0 * 1048576) << "fixed 512 MiB by default";
  // The counter is a global of the whole program. It is put back after the loop so that later
  // tests do not run under a made-up load.
  const int64_t saved = g_media_memory_total.load();
  // Against 512 MiB, 300 is about 0.59 of the budget, 600 about 1.17, 800 about 1.56 and 1200
  // about 2.34. The order is mixed on purpose: after 1200 the level has to fall straight to 0, so
  // it depends on the present use and not on earlier calls.
  const std::pair<int64_t, int> cases[] = {{300, 1}, {600, 2}, {1200, 4}, {0, 0}, {800, 3}, {100000, 4}};
  for (const auto& [mib, expected] : cases) {
    g_media_memory_total = mib * 1048576;
    cache().memory_scheme(pressure, limit, used);
    EXPECT_EQ(pressure, expected) << mib << " MiB";
    // Used memory is the global counter plus the pool's own bytes, so lent and default textures
    // weigh on the budget as well.
    EXPECT_EQ(used, mib * 1048576 + cache().texture_pool().bytes());
  }
  g_media_memory_total = saved;
  config().set_int("/memory/fixed/", "amount", 2);
  cache().memory_scheme(pressure, limit, used);
  EXPECT_EQ(limit, 512.0 * 1048576) << "the budget is kept for the run";

  // The scheme, like the amount, is read when the cache is made. The limit now depends on the
  // machine's free memory, so no more than its sign can be checked.
  config().set_string("/memory/", "scheme", "relative");
  remake_cache();
  cache().memory_scheme(pressure, limit, used);
  EXPECT_GT(limit, 0) << "75 % of the free memory";
}

}  // namespace
