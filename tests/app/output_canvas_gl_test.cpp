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
