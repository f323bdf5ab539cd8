#pragma once
// A hidden frame with a GL canvas and a compatibility context, current for the whole run, for the
// benchmarks that need GL (make bench starts Xvfb). The toolkit owns the windows; the context lives
// until the process ends. Call after the toolkit has started.

#include <GL/glew.h>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/utils.h>

// Lets the toolkit handle its pending events (window mapping, sizes).
inline void bench_pump_events() {
  wxEventLoop loop;
  wxEventLoopActivator activate(&loop);
  for (int n = 0; n < 50 && loop.Pending(); ++n) loop.Dispatch();
}

inline bool bench_make_gl_context() {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "ktv bench", wxPoint(0, 0), wxSize(256, 256));
  wxGLAttributes attributes;
  attributes.PlatformDefaults().RGBA().Depth(16).DoubleBuffer().EndList();
  auto* canvas = new wxGLCanvas(frame, attributes, wxID_ANY, wxDefaultPosition, wxSize(256, 256));
  frame->Show();
  // The context needs the canvas's window mapped: let the toolkit handle its events first.
  for (int i = 0; i < 20 && !canvas->IsShownOnScreen(); ++i) {
    bench_pump_events();
    wxMilliSleep(10);
  }
  wxGLContextAttrs attrs;
  attrs.PlatformDefaults().CompatibilityProfile().EndList();
  auto* context = new wxGLContext(canvas, nullptr, &attrs);
  if (!context->IsOK() || !canvas->SetCurrent(*context)) return false;
  glewExperimental = GL_TRUE;
  return glewInit() == GLEW_OK;
}
