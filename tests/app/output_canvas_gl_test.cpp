// The output canvas shows the output render's texture and leaves the main canvas's state as it was.

#include "gl/ktv_glstate.h"  // GLEW before any other GL header

#include "app/ktv_app.h"
#include "app/ktv_glslavecanvas.h"
#include "app/ktv_slaveframe.h"
#include "core/ktv_configuration.h"
#include "output/ktv_render.h"
#include "support/ktv_gl_fixture.h"

namespace {

struct recording_render : ktv_render {
  std::vector<bool> binds;
  ktv_wptr<ktv_widget> get_final_effect_param_widget(int) override { return {}; }
  ktv_wptr<ktv_widget> get_final_effect_color_widget(int) override { return {}; }
  void bind_output_texture(bool flag) override { binds.push_back(flag); }
};

class output_canvas : public ktv::test::ktv_gl_test {};

TEST_F(output_canvas, draws_the_output_texture_and_keeps_the_viewport) {
  auto* frame = new ktvSlaveframe(nullptr, wxID_ANY, "out", wxPoint(300, 0), wxSize(160, 90), wxDEFAULT_FRAME_STYLE,
                                  "frame");
  wxGLAttributes attributes;
  attributes.PlatformDefaults().RGBA().Depth(16).DoubleBuffer().EndList();
  auto* canvas = new ktvGLSlaveCanvas(frame, attributes);
  frame->set_canvas(canvas);
  frame->Show();
  for (int i = 0; i < 100 && !(canvas->IsShownOnScreen() && canvas->GetXWindow()); ++i) pump_events();
  wxGetApp().use_gl_context(context());

  gl_set_viewport_i(3, 4, 50, 60);
  const bool depth_before = gl_is_enabled(GL_DEPTH_TEST);
  canvas->render_output();  // without an output render: black, nothing bound
  recording_render render;
  g_render = &render;
  canvas->render_output();
  g_render = nullptr;
  EXPECT_EQ(render.binds, std::vector<bool> {false});
  const auto viewport = gl_get_viewport();
  EXPECT_EQ(viewport, (std::array<float, 4> {3, 4, 50, 60}));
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

}  // namespace

namespace {

TEST_F(output_canvas, closing_the_output_window_only_hides_it) {
  auto* frame = new ktvSlaveframe(nullptr, wxID_ANY, "out", wxPoint(300, 0), wxSize(160, 90), wxDEFAULT_FRAME_STYLE,
                                  "frame");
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
  auto* frame = new ktvSlaveframe(nullptr, wxID_ANY, title, wxPoint(300, 0), wxSize(160, 90), wxDEFAULT_FRAME_STYLE,
                                  "frame");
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
  EXPECT_EQ(journal.keys, (std::vector<std::string> {"0:q", "1:q"}));

  journal.stop_receiving_all_events();
  canvas->SetCurrent(*context());
  frame->Destroy();
  main_frame->Destroy();
  pump_events();
}

}  // namespace
