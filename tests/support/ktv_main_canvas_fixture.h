#pragma once
// A main canvas in a frame of its own, started as the program starts it (InitGL: every engine
// object, the IO devices included) on the tests' GL context, and shut down after the test.

#include "app/ktv_app.h"
#include "app/ktv_glcanvas.h"
#include "support/ktv_gl_fixture.h"

#include <wx/frame.h>

namespace ktv::test {

class main_canvas_test : public ktv_gl_test {
 protected:
  // Settings the engine reads while it starts are written before this.
  void open_canvas(const char* title) {
    frame_ = new wxFrame(nullptr, wxID_ANY, title, wxPoint(0, 0), wxSize(320, 200));
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().Depth(16).DoubleBuffer().EndList();
    canvas_ = new ktvGLCanvas(frame_, attributes);
    frame_->Show();
    for (int i = 0; i < 20 && !canvas_->IsShownOnScreen(); ++i) pump_events();
    wxGetApp().use_gl_context(context());
    canvas_->SetCurrent(*context());
    canvas_->InitGL();
  }
  void close_canvas() {
    canvas_->ShutdownGL();
    wxGetApp().use_gl_context(nullptr);
    frame_->Destroy();
    pump_events();
  }
  wxFrame* frame_ = nullptr;
  ktvGLCanvas* canvas_ = nullptr;
};

}  // namespace ktv::test
