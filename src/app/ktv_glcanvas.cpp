#include "app/ktv_glcanvas.h"

#include "app/ktv_app.h"
#include "app/ktv_globals.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

#include <GL/glew.h>

wxBEGIN_EVENT_TABLE(ktvGLCanvas, wxGLCanvas)
  EVT_PAINT(ktvGLCanvas::OnPaint)
  EVT_SIZE(ktvGLCanvas::OnSize)
  EVT_ERASE_BACKGROUND(ktvGLCanvas::OnEraseBackground)
wxEND_EVENT_TABLE()

ktvGLCanvas::ktvGLCanvas(wxWindow* parent, const wxGLAttributes& attributes)
    : wxGLCanvas(parent, attributes, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE,
                 "GLCanvas") {}

ktvGLCanvas::~ktvGLCanvas() {
  if (initialised_) ShutdownGL();
}

std::string ktvGLCanvas::check_gl_extensions() {
  // The extension check of the engine comes with the engine managers; nothing is required yet.
  return {};
}

void ktvGLCanvas::InitGL() {
  if (initialised_) return;
  config_ = ktv_singleton_ref<ktv_configuration>::acquire();
  if (glewInit() != GLEW_OK) KTV_INFO("P101: The OpenGL extension loader could not be initialised");
  // The resolver reference is held until the GL shut-down; the registry must exist before any widget.
  widget_resolver_acquire();
  g_widgetregistry = new ktv_widgetregistry;
  initialised_ = true;
}

void ktvGLCanvas::ShutdownGL() {
  if (!initialised_) return;
  initialised_ = false;
  // The resolver goes first: it destroys the widget it owns while the registry still exists.
  widget_resolver_release();
  delete g_widgetregistry;
  g_widgetregistry = nullptr;
  config_->save();
  config_ = nullptr;
  ktv_singleton_ref<ktv_configuration>::release();
}

void ktvGLCanvas::apply_vsync() {}

void ktvGLCanvas::OnSize(wxSizeEvent& event) {
  const wxSize size = GetClientSize() * GetContentScaleFactor();
  g_canvas_width = size.x;
  g_canvas_height = size.y;
  event.Skip();
}

void ktvGLCanvas::OnEraseBackground(wxEraseEvent&) {}

void ktvGLCanvas::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (initialised_) draw_frame();
}

void ktvGLCanvas::draw_frame() {
  ktvApp* app = ktv_app();
  if (!app || !IsShownOnScreen()) return;
  SetCurrent(*app->get_gl_context());
  glViewport(0, 0, g_canvas_width, g_canvas_height);
  glClearColor(0.1f, 0.1f, 0.12f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SwapBuffers();
}
