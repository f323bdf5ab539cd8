#pragma once
// The program's own main canvas in a frame of 1100 x 700, its GL context current and the canvas's GL
// set-up done, for the benchmarks that run the real frame sequence. Call after the toolkit started
// with ktvApp as its application; the toolkit owns the windows.

#include "bench_gl.h"  // GLEW before any other GL header
#include "app/ktv_app.h"
#include "app/ktv_glcanvas.h"
#include "core/ktv_globals.h"

#include <wx/frame.h>

#include <chrono>
#include <thread>

struct bench_main_canvas {
  bench_main_canvas() {
    frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(1100, 700));
    wxGLAttributes attributes;
    ktvApp::make_gl_attributes(attributes);
    canvas = new ktvGLCanvas(frame, attributes);
    frame->Show();
    for (int i = 0; i < 200 && !(canvas->IsShownOnScreen() && canvas->GetXWindow()); ++i) {
      bench_pump_events();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    context = create_shared_gl_context(canvas).release();
    wxGetApp().use_gl_context(context);
    canvas->SetCurrent(*context);
    canvas->InitGL();
    g_canvas_width = 1100;
    g_canvas_height = 700;
    g_live_update_hold_ms = 0;
  }
  // The canvas's GL shut-down, then the context and the frame.
  void close() {
    canvas->ShutdownGL();
    wxGetApp().use_gl_context(nullptr);
    delete context;
    frame->Destroy();
    bench_pump_events();
  }
  wxFrame* frame = nullptr;
  ktvGLCanvas* canvas = nullptr;
  wxGLContext* context = nullptr;
};
