/*
 * Gives GL tests one frame, canvas and context, held in a function-local static that the first
 * SetUp fills and later ones reuse. The order there is fixed: frame shown, X window viewable,
 * context made and current, then GLEW. Waiting works by pumping the toolkit's events between looks
 * at the X server, so it does not need a running main loop. The drawing setup acts on whichever
 * context is current.
 */
#include "support/ktv_gl_fixture.h"

#include <GL/glew.h>  // before any other GL header

#include "gl/ktv_glstate.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include "app/ktv_app.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/utils.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>

#include <chrono>

namespace ktv::test {
namespace {

struct gl_window {
  wxFrame* frame = nullptr;
  wxGLCanvas* canvas = nullptr;
  wxGLContext* context = nullptr;
};

gl_window& window() {
  static gl_window w;
  return w;
}

}  // namespace

// Borrows the active event loop, or makes one for this call when there is none. The activator is
// declared after own, so it restores the previous loop before own is destroyed.
void ktv_gl_test::pump_events() {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  std::unique_ptr<wxEventLoop> own;
  if (!loop) {
    own = std::make_unique<wxEventLoop>();
    loop = own.get();
  }
  wxEventLoopActivator activate(loop);
  // At most 50 dispatches per call: a steady stream of events cannot keep wait_until_viewable from
  // testing its condition again.
  for (int i = 0; i < 50 && loop->Pending(); ++i) loop->Dispatch();
  if (wxTheApp) wxTheApp->ProcessPendingEvents();
}

bool ktv_gl_test::wait_until_viewable(wxGLCanvas* canvas) {
  Display* display = wxGetX11Display();
  return wait_until(
      [&] {
        pump_events();
        const auto xid = static_cast<Window>(canvas->GetXWindow());
        XWindowAttributes attributes;
        return display && xid && canvas->IsShownOnScreen() && XGetWindowAttributes(display, xid, &attributes) &&
               attributes.map_state == IsViewable;
      },
      std::chrono::seconds(30));
}

void ktv_gl_test::keep_picture_offscreen(wxGLCanvas* canvas) {
  Display* display = wxGetX11Display();
  XCompositeRedirectWindow(display, static_cast<Window>(canvas->GetXWindow()), CompositeRedirectAutomatic);
  // Waits until the server has handled the redirection, so that drawing after this call finds it
  // in place.
  XSync(display, False);
}

void ktv_gl_test::SetUp() {
  ASSERT_TRUE(gui_available()) << "these tests need an X display (make test starts Xvfb)";
  gl_window& w = window();
  if (!w.frame) {
    w.frame = new wxFrame(nullptr, wxID_ANY, "ktv GL test", wxPoint(0, 0), wxSize(256, 256));
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().Depth(16).DoubleBuffer().EndList();
    w.canvas = new wxGLCanvas(w.frame, attributes, wxID_ANY, wxDefaultPosition, wxSize(256, 256));
    w.frame->Show();
    // The canvas needs its X window (made when GTK realises it) before a context can be made for it.
    ASSERT_TRUE(wait_until_viewable(w.canvas)) << "the GL canvas was never shown";
    pump_events();
    w.context = create_shared_gl_context(w.canvas).release();
    ASSERT_TRUE(w.context->IsOK());
    ASSERT_TRUE(w.canvas->SetCurrent(*w.context));
    // GLEW looks up its entry points through the current context, hence after SetCurrent; the flag
    // must be set before glewInit reads it.
    glewExperimental = GL_TRUE;
    ASSERT_EQ(glewInit(), static_cast<GLenum>(GLEW_OK));
  }
  ASSERT_TRUE(w.canvas->SetCurrent(*w.context));
}

wxGLCanvas* ktv_gl_test::canvas() { return window().canvas; }
wxGLContext* ktv_gl_test::context() { return window().context; }

}  // namespace ktv::test

void ktv::test::ktv_gl_test::begin_plain_2d(int w, int h, double units_w, double units_h) {
  glUseProgram(0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  ktv::glstate_detail::reset_to_gl_defaults();
  glEnableClientState(GL_VERTEX_ARRAY);
  gl_set_viewport_i(0, 0, w, h);
  gl_matrix_mode_projection();
  gl_load_identity();
  // With w = 200 and units_w = 100 one unit is two pixels wide, so x = 50 lands at pixel 100; y
  // grows upwards.
  gl_ortho(0, units_w, 0, units_h, -1, 1);
  gl_matrix_mode_modelview();
  gl_load_identity();
}
