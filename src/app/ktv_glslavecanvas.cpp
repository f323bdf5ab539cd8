#include "app/ktv_glslavecanvas.h"

#include "app/ktv_app.h"

#include <GL/gl.h>

wxBEGIN_EVENT_TABLE(ktvGLSlaveCanvas, wxGLCanvas)
  EVT_PAINT(ktvGLSlaveCanvas::OnPaint)
  EVT_ERASE_BACKGROUND(ktvGLSlaveCanvas::OnEraseBackground)
wxEND_EVENT_TABLE()

ktvGLSlaveCanvas::ktvGLSlaveCanvas(wxWindow* parent, const wxGLAttributes& attributes)
    : wxGLCanvas(parent, attributes, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "GLCanvas") {}

ktvGLSlaveCanvas::~ktvGLSlaveCanvas() = default;

void ktvGLSlaveCanvas::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  ktvApp* app = ktv_app();
  if (!app || !IsShownOnScreen()) return;
  try {
    SetCurrent(*app->get_gl_context());
  } catch (...) {
    return;
  }
  const wxSize size = GetClientSize() * GetContentScaleFactor();
  glViewport(0, 0, size.x, size.y);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  SwapBuffers();
}

void ktvGLSlaveCanvas::OnEraseBackground(wxEraseEvent&) {}
