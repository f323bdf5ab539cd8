// The handle of a kept pool texture: it gives its texture back when destroyed, reset or assigned
// over, never twice (not after a move, not after a reset), and gives nothing back once its pool has
// deleted all or is gone, even when the pool lends the same name anew.

#include "media/ktv_pooled_texture.h"
#include "media/ktv_texturepool.h"

#include "support/ktv_gl_fixture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

using pooled_texture_test = ktv::test::ktv_gl_test;
constexpr uint32_t kRGBA8 = GL_RGBA8;

ktv_pooled_texture lend(ktv_texturepool& pool) { return pool.lend_kept(16, 8, t_pool_kind::uncompressed, kRGBA8); }

TEST_F(pooled_texture_test, gives_back_once_on_destruction_reset_and_assignment) {
  ktv_texturepool pool;
  unsigned int first = 0;
  {
    ktv_pooled_texture held = lend(pool);
    first = held.get();
    ASSERT_NE(first, 0u);
    t_pooled_texture record;
    ASSERT_TRUE(pool.record_of(first, record));
    EXPECT_EQ(record.owner_tag, t_pool_owner::kept);
    EXPECT_FALSE(pool.is_free(first));
  }
  EXPECT_TRUE(pool.is_free(first)) << "destroyed: back in the pool";

  // Each way of letting go, then the same texture lent to another owner: the first handle, left
  // empty, must not give the other owner's texture back.
  struct t_way {
    const char* name;
    void (*let_go)(ktv_pooled_texture& held, ktv_pooled_texture& sink);
  };
  const t_way ways[] = {
      {"reset", [](ktv_pooled_texture& held, ktv_pooled_texture&) { held.reset(); }},
      {"assigned an empty handle", [](ktv_pooled_texture& held, ktv_pooled_texture&) { held = ktv_pooled_texture(); }},
      {"moved into a handle that is reset",
       [](ktv_pooled_texture& held, ktv_pooled_texture& sink) {
         sink = std::move(held);
         sink.reset();
       }},
      {"moved out by construction, then destroyed",
       [](ktv_pooled_texture& held, ktv_pooled_texture&) { ktv_pooled_texture gone(std::move(held)); }},
  };
  for (const t_way& way : ways) {
    SCOPED_TRACE(way.name);
    ktv_pooled_texture held = lend(pool);
    ktv_pooled_texture sink;
    const unsigned int name = held.get();
    way.let_go(held, sink);
    EXPECT_EQ(held.get(), 0u);
    EXPECT_FALSE(held);
    EXPECT_TRUE(pool.is_free(name));
    ktv_pooled_texture other = lend(pool);
    ASSERT_EQ(other.get(), name) << "the free texture is lent again";
    held.reset();
    sink.reset();
    held = ktv_pooled_texture();
    EXPECT_FALSE(pool.is_free(name)) << "the other owner keeps it";
  }

  // Assigning a held texture over another gives the old one back and keeps the new one.
  ktv_pooled_texture a = lend(pool);
  ktv_pooled_texture b = lend(pool);
  const unsigned int a_name = a.get(), b_name = b.get();
  ASSERT_NE(a_name, b_name);
  a = std::move(b);
  EXPECT_TRUE(pool.is_free(a_name));
  EXPECT_EQ(a.get(), b_name);
  EXPECT_FALSE(pool.is_free(b_name));
  EXPECT_EQ(b.get(), 0u);
  ktv_pooled_texture& same = a;
  a = std::move(same);
  EXPECT_EQ(a.get(), b_name) << "assigned to itself: still held";
  EXPECT_FALSE(pool.is_free(b_name));
  EXPECT_EQ(pool.in_use_count(), 1u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(pooled_texture_test, gives_nothing_back_after_the_pool_deleted_all_or_went) {
  auto pool = std::make_unique<ktv_texturepool>();
  ktv_pooled_texture stale = lend(*pool);
  ktv_pooled_texture moved_stale = lend(*pool);
  pool->delete_all();
  EXPECT_EQ(pool->total_count(), 0u);
  // GL may hand out the deleted names again (Mesa does with force_gl_names_reuse): the pool's new
  // textures are other owners', which the stale handles must leave alone.
  ktv_pooled_texture fresh = lend(*pool);
  ktv_pooled_texture fresh2 = lend(*pool);
  ktv_pooled_texture taken(std::move(moved_stale));
  stale.reset();
  taken = ktv_pooled_texture();
  EXPECT_EQ(stale.get(), 0u);
  EXPECT_FALSE(pool->is_free(fresh.get()));
  EXPECT_FALSE(pool->is_free(fresh2.get()));
  EXPECT_EQ(pool->in_use_count(), 2u);

  // Handles that outlive their pool: giving back touches nothing (the sanitizer build sees a touch).
  ktv_pooled_texture outliving = std::move(fresh);
  pool.reset();
  outliving.reset();
  fresh2 = ktv_pooled_texture();
  EXPECT_FALSE(outliving);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
