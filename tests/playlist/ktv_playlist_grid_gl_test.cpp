// The cue grid's table drawn by the real GUI renderer into a framebuffer: cell fills, the green
// cue comment of the row played last, the played row's lines, the current item's mark and the
// outline of a multiple selection, probed as pixels.

#include <GL/glew.h>  // before any GL header

#include "app/ktv_app.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "imgui/ktv_imgui.h"
#include "imgui/ktv_imgui_backend.h"
#include "playlist_test_support.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_gl_readback.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <wx/filename.h>
#include <wx/glcanvas.h>

#include <cstdio>
#include <cstdlib>

namespace ktv::test {
namespace {

constexpr int kWidth = 480, kHeight = 360;

class grid_gl_test : public ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    if (HasFatalFailure()) return;
    if (ktvApp* app = ktv_app()) app->use_gl_context(context());
    std::remove(imgui_ini_path().c_str());
    g_widgetregistry = new ktv_widgetregistry;
    config->set_int("/windows/misc/playlistgrid", "cols", 3);
    config->set_int("/windows/misc/playlistgrid", "cues", 8);
    playlistitem_register_class(PLAYLISTITEM_FADE, [](ktv_playlistcontainer* g, t_cue_position p) -> ktv_playlistitem* {
      return new recording_item(g, p, PLAYLISTITEM_FADE);
    });
    ImGui_ImplKTV_SetInputSource([this] { return input; });
    input.desktop_position = canvas()->ClientToScreen(wxPoint(-500, -500));
    ASSERT_TRUE(imgui_init(canvas()));
    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
  }
  void TearDown() override {
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(1, &colour_);
    imgui_shutdown();
    ImGui_ImplKTV_SetInputSource({});
    playlistitem_register_class(PLAYLISTITEM_FADE, {});
    if (g_widgetregistry) {
      g_widgetregistry->delete_pending();
      delete g_widgetregistry;
      g_widgetregistry = nullptr;
    }
  }
  // A few frames of the grid's table in a window at the canvas's top left; the last one read back.
  wxImage draw(ktv_playlistcontainer& grid) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    float gx = 0, gy = 0;
    ImGui_ImplKTV_DesktopToGui(canvas()->ClientToScreen(wxPoint(0, 0)), gx, gy);
    origin_ = ImVec2(gx, gy);
    for (int frame = 0; frame < 3; ++frame) {
      clock_ms_ += 1000.0 / 30;
      frame_clock_set(clock_ms_);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplKTV_NewFrame(false);
      ImGui::SetNextWindowPos(origin_);
      ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
      ImGui::Begin("grid host", nullptr, ImGuiWindowFlags_NoDecoration);
      grid.draw_table();
      ImGui::End();
      ImGui::Render();
      t_imgui_render_target target;
      target.x = origin_.x;
      target.y = origin_.y;
      target.width = kWidth;
      target.height = kHeight;
      imgui_render_draw_data_into(ImGui::GetDrawData(), target);
    }
    const wxImage image = read_back_image(kWidth, kHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    save_png(image, (wxFileName::GetTempDir() + "/ktv_playlist_grid.png").utf8_string());
    return image;
  }
  // The pixel at the middle of a cell, in image coordinates, dx to the right of it.
  wxPoint middle(const ktv_playlistcontainer& grid, t_cue_position p, float dx = 0) const {
    const t_bbox& b = grid.get_item(p)->get_bbox();
    return {static_cast<int>((b.x1 + b.x2) / 2 + dx - origin_.x), static_cast<int>((b.y1 + b.y2) / 2 - origin_.y)};
  }
  static void expect_colour(const wxImage& image, wxPoint at, int r, int g, int b, const char* what) {
    ASSERT_TRUE(at.x >= 0 && at.y >= 0 && at.x < image.GetWidth() && at.y < image.GetHeight()) << what;
    EXPECT_NEAR(image.GetRed(at.x, at.y), r, 2) << what;
    EXPECT_NEAR(image.GetGreen(at.x, at.y), g, 2) << what;
    EXPECT_NEAR(image.GetBlue(at.x, at.y), b, 2) << what;
  }
  // The brightest green channel on a short line of pixels.
  static int brightest(const wxImage& image, int x1, int y1, int x2, int y2) {
    int best = 0;
    for (int x = x1; x <= x2; ++x) {
      for (int y = y1; y <= y2; ++y) {
        if (x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight())
          best = std::max<int>(best, image.GetGreen(x, y));
      }
    }
    return best;
  }

  ktv_singleton_ref<ktv_configuration> config;
  t_imgui_input_state input;
  double clock_ms_ = 1000;
  GLuint fbo_ = 0, colour_ = 0;
  ImVec2 origin_;
};

TEST_F(grid_gl_test, cells_comments_the_played_row_and_the_selection_show_in_their_colours) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  playlist.set_zoom(0.5f);  // all three columns in the window
  for (int c = 0; c < 2; ++c) grid.create_item({c, 4}, PLAYLISTITEM_FADE)->cell_color = {0.8f, 0.1f, 0.1f, 1.0f};
  grid.set_current_cue(3, false);  // row 2 was played last
  grid.select_cell({0, 5});
  grid.toggle_selected(grid.get_item({1, 6}));
  const wxImage image = draw(grid);

  expect_colour(image, middle(grid, {0, 4}), 204, 25, 25, "a cell's own colour");
  const wxPoint odd = middle(grid, {1, 4}), even = middle(grid, {0, 4});
  EXPECT_LT(image.GetRed(odd.x, odd.y), image.GetRed(even.x, even.y)) << "odd columns a little darker";
  EXPECT_GT(image.GetRed(odd.x, odd.y), 0.85 * image.GetRed(even.x, even.y));
  expect_colour(image, middle(grid, {0, 5}), 255, 161, 0, "the current empty cell is marked orange");
  const wxPoint selected = middle(grid, {1, 6});
  EXPECT_GT(image.GetBlue(selected.x, selected.y), image.GetRed(selected.x, selected.y) + 40)
      << "a selected cell is blue";
  // The cue comments left of column 0: green for the row played last, their own grey otherwise.
  const float comment_dx = -(grid.get_item({0, 0})->get_bbox().x2 - grid.get_item({0, 0})->get_bbox().x1) / 2 - 20;
  expect_colour(image, middle(grid, {0, 2}, comment_dx), 25, 153, 25, "the played row's comment");
  const wxPoint other_comment = middle(grid, {0, 1}, comment_dx);
  EXPECT_NEAR(image.GetGreen(other_comment.x, other_comment.y), 128, 2) << "another row's comment";

  // The played row's lines run over the cells at its top and bottom.
  const t_bbox& played = grid.get_item({2, 2})->get_bbox();
  const int x = static_cast<int>((played.x1 + played.x2) / 2 - origin_.x);
  const int top = static_cast<int>(played.y1 - origin_.y);
  EXPECT_GT(brightest(image, x, top - 2, x, top), 150) << "top line over a grey cell (114)";
  const t_bbox& plain = grid.get_item({2, 0})->get_bbox();
  EXPECT_LT(brightest(image, x, static_cast<int>(plain.y1 - origin_.y) - 2, x, static_cast<int>(plain.y1 - origin_.y)),
            130)
      << "no line on another row";

  // The outline spans both selected cells: its right edge at the second cell's right side.
  const t_bbox& second = grid.get_item({1, 6})->get_bbox();
  const int edge = static_cast<int>(second.x2 - origin_.x);
  const int row5 = middle(grid, {0, 5}).y;
  EXPECT_GT(brightest(image, edge - 1, row5, edge + 1, row5), 140) << "the outline crosses row 5 at column 1's edge";

  // With one selected cell there is no outline.
  grid.clear_selection();
  grid.select_cell({0, 5});
  const wxImage single = draw(grid);
  EXPECT_LT(brightest(single, edge - 1, row5, edge + 1, row5), 125);
}

}  // namespace
}  // namespace ktv::test
