// The skin atlas: every fixed cell comes from where it lies in the picture file, a skinned button's
// cell fades with its alpha, and a missing atlas is reported once while drawing goes on.

#include "controls/ktv_skin.h"

#include "controls/ktv_button.h"
#include "core/ktv_frame_clock.h"
#include "gl/ktv_glstate.h"

#include "gl/gl_render_target.h"
#include "gl/ktv_glstate.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <GL/glew.h>

#include <FreeImage.h>

#include <algorithm>
#include <functional>

namespace {

using ktv::test::gl_render_target;
using ktv::test::rgba;

// One cell of the atlas: x1 and y1 belong to it, x2 and y2 do not. Each cell has its own colour,
// so a stamp from the wrong place shows up as a wrong colour.
struct cell_case {
  const char* name;
  unsigned x1, y1, x2, y2;
  rgba color;
  std::function<void(ktv_skin&)> draw;
};

// The atlas writer and the drawing test share this table, so a cell changed here changes in the
// picture and in the expectation together.
const std::vector<cell_case>& cells() {
  static const std::vector<cell_case> table = {
      {"scroll bar left", 50, 0, 83, 17, {255, 0, 0, 255}, [](ktv_skin& s) { s.draw_scrollbar_left(); }},
      {"scroll bar right", 50, 17, 83, 34, {0, 255, 0, 255}, [](ktv_skin& s) { s.draw_scrollbar_right(); }},
      {"scroll bar bottom", 32, 0, 50, 33, {0, 0, 255, 255}, [](ktv_skin& s) { s.draw_scrollbar_bottom(); }},
      {"scroll bar top", 15, 0, 32, 33, {255, 255, 0, 255}, [](ktv_skin& s) { s.draw_scrollbar_top(); }},
      {"resize grip", 0, 0, 15, 15, {255, 0, 255, 255}, [](ktv_skin& s) { s.draw_resize_grip(); }},
      {"icon 0 336", 0, 336, 15, 351, {0, 255, 255, 255}, [](ktv_skin& s) { s.draw_icon_0_336(); }},
      {"icon 0 321", 0, 321, 15, 336, {128, 0, 0, 255}, [](ktv_skin& s) { s.draw_icon_0_321(); }},
      {"icon 0 306", 0, 306, 15, 321, {0, 128, 0, 255}, [](ktv_skin& s) { s.draw_icon_0_306(); }},
      {"zoom and pan background", 84, 0, 114, 15, {0, 0, 128, 255}, [](ktv_skin& s) { s.draw_zoompan_background(); }},
  };
  return table;
}

// A 512 x 512 atlas, grey everywhere except one colour per cell; y counts upward from the lower
// edge of the file, as FreeImage keeps its rows.
std::string write_fixture_atlas() {
  const std::string path = ktv::test::fresh_folder("skin_atlas") + "/atlas.png";
  FIBITMAP* bitmap = FreeImage_Allocate(512, 512, 32);
  for (unsigned y = 0; y < 512; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    for (unsigned x = 0; x < 512; ++x) {
      rgba c{60, 60, 60, 255};
      for (const cell_case& cell : cells()) {
        // Cells touch, for example at x = 50, where one ends and the next begins; leaving out the
        // upper bound gives that column to a single cell.
        if (x >= cell.x1 && x < cell.x2 && y >= cell.y1 && y < cell.y2) c = cell.color;
      }
      BYTE* p = row + x * 4;
      // FreeImage's byte order depends on the platform, so the channels are addressed by its
      // constants and not by fixed offsets.
      p[FI_RGBA_RED] = c.r;
      p[FI_RGBA_GREEN] = c.g;
      p[FI_RGBA_BLUE] = c.b;
      p[FI_RGBA_ALPHA] = c.a;
    }
  }
  EXPECT_TRUE(FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0));
  FreeImage_Unload(bitmap);
  return path;
}

// Maps the square from 0 to 1 onto the whole 32 x 32 target, so a cell drawn over that square
// fills it.
class skin_atlas : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    ktv::test::reset_gl_services_state(32, 32);
    gl_matrix_mode_projection();
    gl_load_identity();
    gl_ortho(0, 1, 0, 1, -1, 1);
    gl_matrix_mode_modelview();
    gl_load_identity();
  }
};

TEST_F(skin_atlas, every_fixed_cell_is_stamped_from_its_place_in_the_picture_file) {
  ktv_skin skin(write_fixture_atlas());
  ASSERT_EQ(skin.loaded, 1u);
  EXPECT_EQ(skin.width, 512);
  EXPECT_EQ(skin.height, 512);
  EXPECT_FLOAT_EQ(skin.scale, 512.0f);
  // Both x values come first, then both y values. The result is a share of the atlas size: 15 /
  // 512 is about 0.029.
  const t_bbox grip = skin.cell_texcoords(0, 15, 0, 15);
  EXPECT_FLOAT_EQ(grip.x1, 0);
  EXPECT_FLOAT_EQ(grip.y1, 0);
  EXPECT_FLOAT_EQ(grip.x2, 15.0f / 512);
  EXPECT_FLOAT_EQ(grip.y2, 15.0f / 512);

  gl_render_target target(32, 32);
  for (const cell_case& cell : cells()) {
    target.begin();
    cell.draw(skin);
    target.end();
    // The middle of the target samples the middle of the cell; the edges may blend with neighbours.
    EXPECT_EQ(target.pixel(16, 16), cell.color) << cell.name;
    // A second sample away from the middle shows that the cell fills the target and is not just a
    // spot at its centre.
    EXPECT_EQ(target.pixel(8, 24), cell.color) << cell.name << ", upper left quarter";
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The fade takes 1000 ms from the moment the pointer leaves. Half of that time leaves half the
// alpha, which blending turns into a green of about 128.
TEST_F(skin_atlas, a_skinned_button_stamps_its_cell_and_fades_after_the_pointer_left) {
  ktv_skin skin(write_fixture_atlas());
  // The button finds its atlas through this global. It points to a local object, so it is cleared
  // again before the test ends.
  g_skin = &skin;
  gl_render_target target(32, 32);
  // Without blending the alpha would not show in the colour that is read back.
  gl_enable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  ktv_skinnedbutton fading(50, 83, 17, 34, true);  // the green cell
  fading.bbox = {0, 0, 1, 1};
  // The clock must be set before the pointer leaves, because the fade is measured from this time.
  frame_clock_set(5000);
  // The action -2 tells the button that the pointer has left.
  fading.on_mouse({0, 0, -2, 0});
  struct fade_case {
    double now;
    int green;
  };
  for (const fade_case& c : {fade_case{5000, 255}, fade_case{5500, 128}, fade_case{6000, 0}}) {
    frame_clock_set(c.now);
    target.begin();
    gl_set_color(0, 0, 0, 0);  // no fill of the button itself
    fading.draw();
    target.end();
    // The tolerance of 2 allows for rounding of the half-faded colour to 8 bits.
    EXPECT_NEAR(target.pixel(16, 16).g, c.green, 2) << c.now << " ms";
    EXPECT_EQ(target.pixel(16, 16).r, 0);
  }
  gl_disable(GL_BLEND);
  // The clock is global as well; later tests should not start at 6000 ms.
  frame_clock_set(0);
  g_skin = nullptr;
}

// One path does not exist, the other holds text instead of a picture; both must leave texture and
// loaded at 0.
TEST_F(skin_atlas, a_missing_or_unreadable_atlas_is_reported_once_and_cells_still_draw) {
  const std::string folder = ktv::test::fresh_folder("skin_missing");
  ktv::test::write_file(folder + "/broken.png", "not a picture");
  for (const std::string& path : {folder + "/none.png", folder + "/broken.png"}) {
    // A new capture for each path, so the count below covers the messages of this skin alone.
    ktv::test::log_capture log;
    ktv_skin skin(path);
    EXPECT_EQ(skin.texture, 0u) << path;
    EXPECT_EQ(skin.loaded, 0u);
    gl_render_target target(32, 32);
    target.begin();
    // Two cells are drawn without a texture; neither may repeat the message or cause an OpenGL
    // error.
    skin.draw_resize_grip();
    skin.draw_scrollbar_top();
    target.end();
    const auto errors = log.errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "cannot load skin texture (" + path + ")"), 1) << path;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// A null or empty part adds no separator either, so the path never gets a double slash.
TEST(skin_images, the_name_parts_make_a_path_below_the_skin_folder_and_empty_parts_are_skipped) {
  EXPECT_EQ(ktv_skin::image_path({"keystone", "1920x1080", "Raster_Black"}),
            "./skin/keystone/1920x1080/Raster_Black.png");
  EXPECT_EQ(ktv_skin::image_path({"media", nullptr, "x"}), "./skin/media/x.png");
  EXPECT_EQ(ktv_skin::image_path({"media", "", "x"}), "./skin/media/x.png");
  EXPECT_EQ(ktv_skin::get_image({"media", "none"}).texture, 0u) << "no media cache, no picture";
}

}  // namespace
