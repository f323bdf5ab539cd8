#include "app/ktv_glcanvas.h"

#include "app/ktv_app.h"
#include "app/ktv_globals.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_heapmanager.h"
#include "core/ktv_log.h"
#include "media/ktv_globalmediacache.h"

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
  // The engine managers, in their order; the rest join them as their subsystems arrive.
  frame_clock_set(0);
  clock_start_ = std::chrono::steady_clock::now();
  heap_ = ktv_singleton_ref<ktv_heapmanager>::acquire();
  media_cache_ = std::make_unique<ktv_globalmediacache>();
  initialised_ = true;
}

void ktvGLCanvas::ShutdownGL() {
  if (!initialised_) return;
  initialised_ = false;
  if (ktvApp* app = ktv_app()) SetCurrent(*app->get_gl_context());
  media_cache_.reset();
  heap_ = nullptr;
  ktv_singleton_ref<ktv_heapmanager>::release();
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
  // Until the frame timer paces frames, the frame clock follows the time since the GL start.
  frame_clock_set(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clock_start_).count());
  ++g_frame_counter;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SwapBuffers();
  if (media_cache_) {
    media_cache_->update();
    media_cache_->trim_memory();
  }
}
