// The output canvas shows the output render's texture and leaves the main canvas's state as it was.

#include "gl/ktv_glstate.h"  // GLEW before any other GL header

#include "app/ktv_app.h"
#include "app/ktv_glslavecanvas.h"
#include "app/ktv_slaveframe.h"
#include "core/ktv_configuration.h"
#include "output/ktv_render.h"
#include "support/ktv_gl_fixture.h"

#include <GL/glx.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct recording_render : ktv_render {
  std::vector<bool> binds;
  ktv_wptr<ktv_widget> get_final_effect_param_widget(int) override { return {}; }
  ktv_wptr<ktv_widget> get_final_effect_color_widget(int) override { return {}; }
  void bind_output_texture(bool flag) override { binds.push_back(flag); }
};

class output_canvas : public ktv::test::ktv_gl_test {
 protected:
  // An output frame of 160 x 90 with its canvas, shown on the screen, with the test's context as the
  // program's.
  static std::pair<ktvSlaveframe*, ktvGLSlaveCanvas*> show_output_canvas() {
    auto* frame =
        new ktvSlaveframe(nullptr, wxID_ANY, "out", wxPoint(300, 0), wxSize(160, 90), wxDEFAULT_FRAME_STYLE, "frame");
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().Depth(16).DoubleBuffer().EndList();
    auto* canvas = new ktvGLSlaveCanvas(frame, attributes);
    frame->set_canvas(canvas);
    frame->Show();
    EXPECT_TRUE(wait_until_viewable(canvas)) << "the output window was never shown";
    keep_picture_offscreen(canvas);
    wxGetApp().use_gl_context(context());
    return {frame, canvas};
  }
};

TEST_F(output_canvas, draws_the_output_texture_and_keeps_the_viewport) {
  auto [frame, canvas] = show_output_canvas();

  gl_set_viewport_i(3, 4, 50, 60);
  const bool depth_before = gl_is_enabled(GL_DEPTH_TEST);
  canvas->render_output();  // without an output render: black, nothing bound
  recording_render render;
  g_render = &render;
  canvas->render_output();
  g_render = nullptr;
  EXPECT_EQ(render.binds, std::vector<bool>{false});
  const auto viewport = gl_get_viewport();
  EXPECT_EQ(viewport, (std::array<float, 4>{3, 4, 50, 60}));
  GLint gl_viewport[4];
  glGetIntegerv(GL_VIEWPORT, gl_viewport);
  EXPECT_EQ(gl_viewport[2], 50);
  EXPECT_EQ(gl_is_enabled(GL_DEPTH_TEST), depth_before);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  wxGetApp().use_gl_context(nullptr);
  canvas->SetCurrent(*context());
  frame->Destroy();
  pump_events();
}

// The window shows the picture as the shared context's blend over a cleared window put it: colour
// times alpha. At the window's own size every texel lands on its pixel (a column pattern shows a
// shifted or filtered copy); a picture of another size is scaled over the whole window.
TEST_F(output_canvas, the_window_shows_the_picture_times_its_alpha_at_any_size) {
  auto [frame, canvas] = show_output_canvas();
  const wxSize size = canvas->GetClientSize();
  ASSERT_GT(size.x, 8);
  ASSERT_GT(size.y, 8);

  struct texture_render : recording_render {
    GLuint texture = 0;
    void bind_output_texture(bool) override { glBindTexture(GL_TEXTURE_2D, texture); }
  } render;
  using rgba = std::array<int, 4>;
  const rgba half{200, 100, 40, 128}, solid{40, 200, 100, 255};
  const auto expected = [](const rgba& c) { return rgba{c[0] * c[3] / 255, c[1] * c[3] / 255, c[2] * c[3] / 255, 0}; };
  struct t_case {
    const char* name;
    int width, height;
    bool columns;  // alternate columns of the two colours; else all half
  };
  const t_case cases[] = {
      {"own size", size.x, size.y, true},
      {"smaller, scaled up", size.x / 2, size.y / 2, false},
  };
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> texels(static_cast<size_t>(c.width) * c.height * 4);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const rgba& colour = c.columns && x % 2 == 1 ? solid : half;
        uint8_t* texel = &texels[(static_cast<size_t>(y) * c.width + x) * 4];
        for (int k = 0; k < 4; ++k) texel[k] = static_cast<uint8_t>(colour[k]);
      }
    glGenTextures(1, &render.texture);
    glBindTexture(GL_TEXTURE_2D, render.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, c.width, c.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    g_render = &render;
    canvas->render_output();
    g_render = nullptr;

    // What the X server holds for the window, as a viewer of the screen sees it (top row first).
    Display* display = glXGetCurrentDisplay();
    ASSERT_NE(display, nullptr);
    XSync(display, False);
    XImage* image =
        XGetImage(display, static_cast<Window>(canvas->GetXWindow()), 0, 0, size.x, size.y, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> shown(static_cast<size_t>(size.x) * size.y * 4);
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        const unsigned long p = XGetPixel(image, x, size.y - 1 - y);
        uint8_t* out = &shown[(static_cast<size_t>(y) * size.x + x) * 4];
        out[0] = static_cast<uint8_t>((p >> 16) & 0xff);
        out[1] = static_cast<uint8_t>((p >> 8) & 0xff);
        out[2] = static_cast<uint8_t>(p & 0xff);
      }
    XDestroyImage(image);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        const rgba want = expected(c.columns && x % 2 == 1 ? solid : half);
        const uint8_t* got = &shown[(static_cast<size_t>(y) * size.x + x) * 4];
        bool ok = true;
        for (int k = 0; k < 3; ++k) ok = ok && std::abs(got[k] - want[k]) <= 1;
        if (!ok && wrong++ == 0)
          first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(got[0]) + " " +
                  std::to_string(got[1]) + " " + std::to_string(got[2]) + ", wanted " + std::to_string(want[0]) + " " +
                  std::to_string(want[1]) + " " + std::to_string(want[2]);
      }
    EXPECT_EQ(wrong, 0) << first;
    glDeleteTextures(1, &render.texture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  wxGetApp().use_gl_context(nullptr);
  canvas->SetCurrent(*context());
  frame->Destroy();
  pump_events();
}

}  // namespace

namespace {

TEST_F(output_canvas, closing_the_output_window_only_hides_it) {
  auto* frame =
      new ktvSlaveframe(nullptr, wxID_ANY, "out", wxPoint(300, 0), wxSize(160, 90), wxDEFAULT_FRAME_STYLE, "frame");
  frame->Show();
  pump_events();
  ktv_singleton_ref<ktv_configuration> config;  // held as the engine holds it while it runs
  config->set_bool("/windows/out/", "showoutwin", true);
  EXPECT_FALSE(frame->Close()) << "the close is vetoed";
  pump_events();
  EXPECT_FALSE(frame->IsShown());
  EXPECT_FALSE(config->get_bool("/windows/out/", "showoutwin", true));
  frame->Destroy();
  pump_events();
}

}  // namespace

#include "app/ktv_glcanvas.h"
#include "core/ktv_globals.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"
#include "widgets/ktv_eventreceiver.h"
#include "widgets/ktv_widget_input.h"

#include <unistd.h>

namespace {

struct key_journal : ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent> {
  std::vector<std::string> keys;
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent e) override {
    keys.push_back(std::to_string(e.kind) + ":" + std::string(1, static_cast<char>(e.GetKeyCode())));
    return {};
  }
};

constexpr const char* kOwnDisplayVariable = "KTV_TEST_OUTPUT_KEYS";  // set in the child process only

// Keys typed into the output window, as the X server delivers them, reach the main canvas's key
// handling: key down and key up, lower-cased, and no characters. The case runs in a child process on
// an X display of its own: on the shared display another test program typing while the pointer lies
// over this window would add its keys to the journal.
TEST(output_canvas_keys, keys_typed_into_the_output_window_reach_the_main_canvas) {
  ASSERT_TRUE(ktv::test::gui_available());
  EXPECT_EQ(ktv::test::run_cases_on_own_display("output_canvas_child.*", {std::string(kOwnDisplayVariable) + "=1"}),
            "");
}

class output_canvas_child : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    if (!std::getenv(kOwnDisplayVariable)) GTEST_SKIP() << "run by output_canvas_keys on a display of its own";
    ktv::test::ktv_gl_test::SetUp();
  }
};

TEST_F(output_canvas_child, keys_typed_into_the_output_window_reach_the_main_canvas) {
  wxGLAttributes attributes;
  attributes.PlatformDefaults().RGBA().Depth(16).DoubleBuffer().EndList();
  auto* main_frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(200, 150));
  auto* main_canvas = new ktvGLCanvas(main_frame, attributes);
  main_frame->Show();
  const std::string title = "output keys " + std::to_string(::getpid());
  auto* frame =
      new ktvSlaveframe(nullptr, wxID_ANY, title, wxPoint(300, 0), wxSize(160, 90), wxDEFAULT_FRAME_STYLE, "frame");
  auto* canvas = new ktvGLSlaveCanvas(frame, attributes);
  frame->set_canvas(canvas);
  canvas->set_main_canvas(main_canvas);
  frame->Show();
  for (int i = 0; i < 100 && !(canvas->IsShownOnScreen() && canvas->GetXWindow()); ++i) pump_events();
  g_starting_up = false;
  key_journal journal;
  journal.receive_all_events();

  // The server maps the window a moment after the toolkit shows it.
  unsigned long window = 0;
  ktv::test::wait_until(
      [&] {
        pump_events();
        std::istringstream ids(ktv::test::run_xdotool("search --onlyvisible --name '^" + title + "$'"));
        ids >> window;
        return window != 0;
      },
      std::chrono::seconds(10));
  ASSERT_NE(window, 0u) << "the output window is on the display";
  frame->SetFocus();
  ktv::test::wait_until(
      [&] {
        pump_events();
        return wxWindow::FindFocus() == canvas;
      },
      std::chrono::seconds(5));
  // A key sent while the toolkit is still setting the new window up can be dropped before it reaches
  // any handler, so the key is sent again (at most three times) while nothing has arrived.
  bool arrived = false;
  for (int attempt = 0; attempt < 3 && journal.keys.empty(); ++attempt) {
    ktv::test::run_xdotool("key --window " + std::to_string(window) + " --delay 20 q");
    arrived = ktv::test::wait_until(
        [&] {
          pump_events();
          return journal.keys.size() >= 2;
        },
        std::chrono::seconds(5));
  }
  EXPECT_TRUE(arrived);
  EXPECT_EQ(journal.keys, (std::vector<std::string>{"0:q", "1:q"}));

  journal.stop_receiving_all_events();
  canvas->SetCurrent(*context());
  frame->Destroy();
  main_frame->Destroy();
  pump_events();
}

}  // namespace
