// The GL bitmap font: labels land where the 17-unit UI space puts them, Latin-1 letters draw, the
// vertex-array path draws the same pixels, and the caches stay bounded.

#include "gl/ktv_glfont.h"

#include "gl/gl_render_target.h"
#include "gl/ktv_gl_draw.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <algorithm>

namespace {

using ktv::test::gl_render_target;
using ktv::test::rgba;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct lit_area {
  int count = 0;
  int x_min = 1 << 30, y_min = 1 << 30, x_max = -1, y_max = -1;  // GL pixels, y up
};

lit_area lit(const std::vector<rgba>& pixels, int width) {
  lit_area a;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i].r < 128) continue;
    const int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
    ++a.count;
    a.x_min = std::min(a.x_min, x);
    a.x_max = std::max(a.x_max, x);
    a.y_min = std::min(a.y_min, y);
    a.y_max = std::max(a.y_max, y);
  }
  return a;
}

class glfont : public ktv::test::ktv_gl_test {
 protected:
  // 340 pixels wide: 20 pixels per UI unit.
  static constexpr int kWidth = 340, kHeight = 200;

  void SetUp() override {
    ktv_gl_test::SetUp();
    ktv::test::reset_gl_services_state(kWidth, kHeight);
    target_ = std::make_unique<gl_render_target>(kWidth, kHeight);
  }
  void TearDown() override { target_.reset(); }

  // Draws one frame: the UI projection, the modelview moved to (x, y) units, white blended text.
  template <class F>
  std::vector<rgba> frame(float x_units, float y_units, F&& draw) {
    target_->begin();
    gl_matrix_mode_projection();
    gl_load_identity();
    gl_ortho(0, 17, 0, 17.0 * kHeight / kWidth, -1, 1);
    gl_matrix_mode_modelview();
    gl_load_identity();
    gl_translate(x_units, y_units, 0);
    {
      ktv_gl_enable_scope blend(GL_BLEND, true);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      gl_set_color(1, 1, 1, 1);
      draw();
    }
    gl_load_identity();
    target_->end();
    return target_->pixels();
  }

  std::unique_ptr<gl_render_target> target_;
};

TEST_F(glfont, a_label_lands_at_the_modelview_origin_in_ui_units) {
  ktv_glfont font;
  ASSERT_TRUE(font.is_loaded());
  // The origin (2, 3) units is pixel (40, 60); the baseline lies there, capitals stand on it.
  const lit_area a = lit(frame(2, 3, [&] { font.draw_text_utf8(24, 0, 0, "HHH"); }), kWidth);
  ASSERT_GT(a.count, 100);
  EXPECT_GE(a.x_min, 40);
  EXPECT_LE(a.x_min, 44);
  EXPECT_GE(a.y_min, 59);
  EXPECT_LE(a.y_min, 61);
  EXPECT_GE(a.y_max, 60 + 14);
  EXPECT_LE(a.y_max, 60 + 22);
  EXPECT_LT(a.x_max, 40 + 3 * 24);

  // draw_text puts the baseline 4 pixels higher.
  const lit_area b = lit(frame(2, 3, [&] { font.draw_text("HHH", 24); }), kWidth);
  EXPECT_EQ(b.y_min, a.y_min + 4);
  EXPECT_EQ(b.x_min, a.x_min);

  // Right-aligned in a rectangle narrower than the text: it starts at the 2-pixel margin.
  const lit_area c =
      lit(frame(2, 3, [&] { font.draw_text_in_rect("HHHH", 24, t_bbox(0, 0, 10, 30), t_text_align::right); }), kWidth);
  EXPECT_EQ(c.x_min, a.x_min + 2);
  // Centred in a wide one: the same space on both sides.
  const lit_area d =
      lit(frame(2, 3, [&] { font.draw_text_in_rect("HHH", 24, t_bbox(0, 0, 200, 30), t_text_align::center); }), kWidth);
  EXPECT_NEAR((d.x_min - 40) - 2, (40 + 200) - d.x_max, 4);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(glfont, latin1_letters_draw_and_letters_beyond_it_draw_nothing) {
  ktv_glfont font;
  const lit_area e = lit(frame(1, 2, [&] { font.draw_text_utf8(36, 0, 0, "e"); }), kWidth);
  const lit_area e_acute = lit(frame(1, 2, [&] { font.draw_text_utf8(36, 0, 0, "\xC3\xA9"); }), kWidth);
  ASSERT_GT(e.count, 20);
  EXPECT_GT(e_acute.y_max, e.y_max + 3) << "the accent stands above the letter";
  EXPECT_EQ(lit(frame(1, 2, [&] { font.draw_text_utf8(36, 0, 0, "\xE2\x82\xAC"); }), kWidth).count, 0);
  // A large size of a scaled display still has its upper Latin-1 letters.
  EXPECT_GT(lit(frame(1, 2, [&] { font.draw_text_utf8(72, 0, 0, "\xC3\xBF"); }), kWidth).count, 100);
}

TEST_F(glfont, a_text_drawn_often_moves_into_a_vertex_array_with_the_same_pixels) {
  ktv_glfont font;
  std::vector<rgba> built_on_cpu;
  for (int i = 0; i < ktv_glfont::kDrawsBeforeVertexArray; ++i) {
    built_on_cpu = frame(1, 1, [&] { font.draw_text_utf8(18, 0, 0, "Layer 1"); });
  }
  EXPECT_EQ(font.vertex_arrays(), 1u);
  const std::vector<rgba> from_vertex_array = frame(1, 1, [&] { font.draw_text_utf8(18, 0, 0, "Layer 1"); });
  EXPECT_GT(lit(from_vertex_array, kWidth).count, 20);
  EXPECT_TRUE(built_on_cpu == from_vertex_array);
  // The same text at another size is another entry.
  frame(1, 1, [&] { font.draw_text_utf8(24, 0, 0, "Layer 1"); });
  EXPECT_EQ(font.cached_texts(18), 1u);
  EXPECT_EQ(font.cached_texts(24), 1u);
}

TEST_F(glfont, a_label_that_changes_every_frame_keeps_the_caches_bounded) {
  ktv_glfont font;
  frame(1, 1, [&] {
    for (int i = 0; i < ktv_glfont::kDrawsBeforeVertexArray; ++i) font.draw_text_utf8(14, 0, 0, "steady label");
  });
  ASSERT_EQ(font.vertex_arrays(), 1u);
  const size_t rounds = 3 * ktv_glfont::kTextCacheCapacity;
  for (size_t frame_number = 0; frame_number < rounds; frame_number += 50) {
    frame(1, 1, [&] {
      for (size_t i = frame_number; i < frame_number + 50; ++i)
        font.draw_text_utf8(14, 0, 0, "00:00:" + std::to_string(i));
    });
    ASSERT_LE(font.cached_texts(14), ktv_glfont::kTextCacheCapacity);
  }
  EXPECT_EQ(font.cached_texts(14), ktv_glfont::kTextCacheCapacity);
  EXPECT_EQ(font.vertex_arrays(), 0u) << "the evicted label's vertex array was deleted";
  // Asking for many odd sizes bakes a bounded number of atlases.
  for (int size = 5; size < 60; ++size) font.measure_text("x", size);
  EXPECT_EQ(font.atlas_of(59), nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(glfont, missing_or_damaged_fonts_are_reported_and_draw_nothing) {
  {
    ktv::test::log_capture log;
    ktv_glfont font({"/nonexistent/Monda-Bold.ttf"});
    EXPECT_FALSE(font.is_loaded());
    size_t reports = 0;
    for (const std::string& e : log.errors()) reports += e == "I001: Exe path error, cannot open resources";
    EXPECT_EQ(reports, 4u) << "one per interface size";
    EXPECT_EQ(lit(frame(1, 1, [&] { font.draw_text_utf8(18, 0, 0, "nothing"); }), kWidth).count, 0);
  }
  const std::string damaged = ktv::test::fresh_folder("fonts") + "/Monda-Bold.ttf";
  ktv::test::write_file(damaged, std::string("\0\1\0\0\0\x20garbage", 13));
  ktv::test::log_capture log;
  ktv_glfont font({damaged, kDejaVu});
  EXPECT_EQ(font.font_file(), kDejaVu);
  EXPECT_TRUE(log.contains(damaged));
  EXPECT_TRUE(log.errors().empty());
  EXPECT_GT(lit(frame(1, 1, [&] { font.draw_text_utf8(18, 0, 0, "fallback"); }), kWidth).count, 20);
}

}  // namespace
