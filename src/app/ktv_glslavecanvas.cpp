#include "app/ktv_glslavecanvas.h"

#include "app/ktv_app.h"
#include "app/ktv_frame.h"
#include "app/ktv_glcanvas.h"
#include "app/ktv_slaveframe.h"
#include "core/ktv_configuration.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "output/ktv_render.h"

#include <algorithm>

wxBEGIN_EVENT_TABLE(ktvGLSlaveCanvas, wxGLCanvas)
  EVT_PAINT(ktvGLSlaveCanvas::OnPaint)
  EVT_SIZE(ktvGLSlaveCanvas::OnSize)
  EVT_IDLE(ktvGLSlaveCanvas::OnIdle)
  EVT_MOUSE_EVENTS(ktvGLSlaveCanvas::OnMouse)
  EVT_ERASE_BACKGROUND(ktvGLSlaveCanvas::OnEraseBackground)
  EVT_KEY_DOWN(ktvGLSlaveCanvas::OnKeyDown)
  EVT_KEY_UP(ktvGLSlaveCanvas::OnKeyUp)
wxEND_EVENT_TABLE()

namespace {

// The main canvas, where the shared context goes back after every use of this one.
void make_main_canvas_current(ktvApp* app) {
  if (ktvFrame* frame = app->get_main_frame(); frame && frame->get_canvas()) {
    frame->get_canvas()->SetCurrent(*app->get_gl_context());
  }
}

}  // namespace

ktvGLSlaveCanvas::ktvGLSlaveCanvas(wxWindow* parent, const wxGLAttributes& attributes)
    : wxGLCanvas(parent, attributes, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "GLCanvas") {}

ktvGLSlaveCanvas::~ktvGLSlaveCanvas() = default;

void ktvGLSlaveCanvas::render_output() {
  ktvApp* app = ktv_app();
  if (!app || !app->has_gl_context() || !IsShownOnScreen()) return;
  const auto viewport = gl_get_viewport();
  SetCurrent(*app->get_gl_context());
  {
    ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
    gl_matrix_mode_modelview();
    gl_push_matrix();
    gl_load_identity();
    gl_matrix_mode_projection();
    gl_push_matrix();
    gl_load_identity();
    const float s = main_window_scale_factor();
    const wxSize size = GetClientSize();
    gl_set_viewport_i(0, 0, static_cast<int>(size.x * s), static_cast<int>(size.y * s));
    gl_ortho(0, 1, 0, 1, -1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Without an output render there is no picture yet: the output stays black.
    if (g_render) {
      g_render->bind_output_texture(false);
      const auto [u, v] = app->get_output_tex_extent();
      draw_textured_rect_d(t_bbox(0, 0, 1, 1), u, v, 0, t_outline::none, t_gl_color {1, 1, 1, 1});
    }
    SwapBuffers();
    make_main_canvas_current(app);
    gl_matrix_mode_projection();
    gl_pop_matrix();
    gl_matrix_mode_modelview();
    gl_pop_matrix();
  }
  gl_set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void ktvGLSlaveCanvas::OnPaint(wxPaintEvent&) { wxPaintDC validate(this); }

void ktvGLSlaveCanvas::OnSize(wxSizeEvent& event) {
  event.Skip();
  ktvApp* app = ktv_app();
  wxWindow* frame = GetParent();
  if (!app || !app->has_gl_context() || !frame || !IsShown() || !frame->IsShown()) return;
  SetCurrent(*app->get_gl_context());
  const wxSize size = GetClientSize();
  frame->SetClientSize(std::max(size.x, 2), std::max(size.y, 2));
  make_main_canvas_current(app);
}

void ktvGLSlaveCanvas::OnIdle(wxIdleEvent&) {}

void ktvGLSlaveCanvas::OnMouse(wxMouseEvent& event) {
  if (!event.Entering() && !event.Leaving()) return;  // consumed
  bool tiny;
  {
    ktv_singleton_ref<ktv_configuration> config;
    tiny = config->get_bool("/windows/out/", "hideorusetinyoutwincursor", true);
  }
  if (!tiny) return;
  ktvApp* app = ktv_app();
  SetCursor(event.Entering() && app ? app->get_output_cursor() : wxNullCursor);
}

void ktvGLSlaveCanvas::OnEraseBackground(wxEraseEvent&) {}

void ktvGLSlaveCanvas::OnKeyDown(wxKeyEvent& event) {
  if (main_canvas_) main_canvas_->OnKeyDown(event);
}

void ktvGLSlaveCanvas::OnKeyUp(wxKeyEvent& event) {
  if (main_canvas_) main_canvas_->OnKeyUp(event);
}
