#pragma once
// The output GL canvas: shares the one GL context and never renders the show itself; once per frame
// it copies the output render's finished texture onto its whole surface and presents it. It keeps
// the output frame's client area in step with its own size, shows the chosen output cursor and
// passes its keys to the main canvas.

#include <wx/glcanvas.h>

class ktvGLCanvas;

class ktvGLSlaveCanvas : public wxGLCanvas {
 public:
  ktvGLSlaveCanvas(wxWindow* parent, const wxGLAttributes& attributes);
  ~ktvGLSlaveCanvas() override;

  // Called by the frame sequence while the output frame is shown; leaves the main canvas current.
  void render_output();
  // The main canvas whose key handling gets this window's keys (not owned).
  void set_main_canvas(ktvGLCanvas* canvas) { main_canvas_ = canvas; }
  ktvGLCanvas* get_main_canvas() const { return main_canvas_; }
  // Key down through this canvas, key up directly: both end in the main canvas's key handling, so a
  // keyboard-mapped show works while the output window has the focus. Characters are not passed.
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnIdle(wxIdleEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnEraseBackground(wxEraseEvent& event);

  ktvGLCanvas* main_canvas_ = nullptr;  // not owned

  wxDECLARE_EVENT_TABLE();
};
