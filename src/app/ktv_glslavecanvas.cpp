#include "app/ktv_glslavecanvas.h"

#include "app/ktv_app.h"
#include "app/ktv_frame.h"
#include "app/ktv_glcanvas.h"
#include "app/ktv_slaveframe.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "output/ktv_render.h"

#include <GL/glx.h>

#include <algorithm>
#include <exception>

// clang-format off
wxBEGIN_EVENT_TABLE(ktvGLSlaveCanvas, wxGLCanvas)
  EVT_PAINT(ktvGLSlaveCanvas::OnPaint)
  EVT_SIZE(ktvGLSlaveCanvas::OnSize)
  EVT_IDLE(ktvGLSlaveCanvas::OnIdle)
  EVT_MOUSE_EVENTS(ktvGLSlaveCanvas::OnMouse)
  EVT_ERASE_BACKGROUND(ktvGLSlaveCanvas::OnEraseBackground)
  EVT_KEY_DOWN(ktvGLSlaveCanvas::OnKeyDown)
  EVT_KEY_UP(ktvGLSlaveCanvas::OnKeyUp)
wxEND_EVENT_TABLE()
// clang-format on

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

wxGLContext* ktvGLSlaveCanvas::own_context() {
  if (own_context_tried_) return own_context_.get();
  own_context_tried_ = true;
  ktvApp* app = ktv_app();
  // The picture crosses from one context to the other behind sync objects.
  if (!app || !GLEW_ARB_sync || !glFenceSync || !glWaitSync) return nullptr;
  try {
    own_context_ = create_shared_gl_context(this, app->get_gl_context());
  } catch (const std::exception& e) {
    KTV_INFO_ONCE(std::string("output window: no GL context of its own, it draws with the shared one: ") + e.what());
    own_context_.reset();
  }
  return own_context_.get();
}

unsigned int ktvGLSlaveCanvas::copy_sampler() {
  if (!copy_sampler_ && GLEW_ARB_sampler_objects) {
    const GLuint sampler = copy_sampler_.create();
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  return copy_sampler_.get();
}

void ktvGLSlaveCanvas::render_output() {
  ktvApp* app = ktv_app();
  if (!app || !app->has_gl_context() || !IsShownOnScreen()) return;
  Display* display = glXGetCurrentDisplay();
  const GLXContext previous = glXGetCurrentContext();
  const GLXDrawable draw = glXGetCurrentDrawable(), read = glXGetCurrentReadDrawable();
  wxGLContext* own = previous && display ? own_context() : nullptr;
  if (!own) {
    render_output_with_shared_context();
    return;
  }
  // The output picture is drawn once the commands that made it are done.
  ktv_gl_sync made;
  made.create();
  glFlush();
  SetCurrent(*own);
  glWaitSync(made.get(), 0, GL_TIMEOUT_IGNORED);
  made.reset();
  // This context draws only this copy, so its state is set here and kept by nothing else.
  const float s = main_window_scale_factor();
  const wxSize size = GetClientSize();
  glViewport(0, 0, static_cast<int>(size.x * s), static_cast<int>(size.y * s));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1, 0, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  if (g_render) {
    // The picture as the shared context's default blend would put it over a cleared (transparent
    // black) window: colour times alpha, alpha times alpha. The texture stage computes that itself,
    // so the window is neither cleared nor read back for a blend.
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    g_render->bind_output_texture(false);
    const auto [u, v] = app->get_output_tex_extent();
    // A window of the picture's own size takes each texel as it is: a filter would only compute the
    // same value from four.
    GLint texture_width = 0, texture_height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texture_width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texture_height);
    const bool one_to_one = u == 1.0 && v == 1.0 && texture_width == static_cast<int>(size.x * s) &&
                            texture_height == static_cast<int>(size.y * s);
    const GLuint sampler = one_to_one ? copy_sampler() : 0;  // 0: the texture's own filtering
    if (sampler) glBindSampler(0, sampler);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_TRIANGLE_FAN);
    glTexCoord2d(0, 0);
    glVertex2f(0, 0);
    glTexCoord2d(0, v);
    glVertex2f(0, 1);
    glTexCoord2d(u, v);
    glVertex2f(1, 1);
    glTexCoord2d(u, 0);
    glVertex2f(1, 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    if (sampler) glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
  } else {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  SwapBuffers();
  // The shared context may draw into the output texture again once this copy has read it.
  ktv_gl_sync drawn;
  drawn.create();
  glFlush();
  glXMakeContextCurrent(display, draw, read, previous);
  glWaitSync(drawn.get(), 0, GL_TIMEOUT_IGNORED);
  drawn.reset();
}

void ktvGLSlaveCanvas::render_output_with_shared_context() {
  ktvApp* app = ktv_app();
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
      draw_textured_rect_d(t_bbox(0, 0, 1, 1), u, v, 0, t_outline::none, t_gl_color{1, 1, 1, 1});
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
