#pragma once
// The output GL canvas: never renders the show itself; once per frame it copies the output render's
// finished texture onto its whole surface and presents it. It draws with a context of its own in the
// shared context's share group, so that neither context ever moves to another window: a context
// made current on another window every frame costs the window system a rebuild of that window's
// buffers (tens of milliseconds a frame with Mesa's software rasterizer). Without such a context (no
// sync objects, or none could be made) it draws with the shared one, as the rest of the program
// does. It keeps the output frame's client area in step with its own size, shows the chosen output
// cursor and passes its keys to the main canvas.

#include <wx/glcanvas.h>

#include <memory>

#include "gl/ktv_gl_object.h"

class ktvGLCanvas;

class ktvGLSlaveCanvas : public wxGLCanvas {
 public:
  ktvGLSlaveCanvas(wxWindow* parent, const wxGLAttributes& attributes);
  ~ktvGLSlaveCanvas() override;

  // Called by the frame sequence while the output frame is shown; leaves the context and window that
  // were current (the shared context on the main canvas) current again, with their state unchanged.
  void render_output();
  // The main canvas whose key handling gets this window's keys (not owned).
  void set_main_canvas(ktvGLCanvas* canvas) { main_canvas_ = canvas; }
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

  // The copy through the shared context, made current on this canvas and then on the main canvas.
  void render_output_with_shared_context();
  // The context of its own, made at the first copy; null when it cannot be had.
  wxGLContext* own_context();
  // In the own context: the sampler of a copy at the picture's own size (nearest texel, edges
  // clamped); 0 where the driver has no sampler objects.
  unsigned int copy_sampler();

  ktvGLCanvas* main_canvas_ = nullptr;  // not owned
  std::unique_ptr<wxGLContext> own_context_;
  bool own_context_tried_ = false;
  ktv_gl_sampler copy_sampler_;  // shared by the share group, made in own_context_

  wxDECLARE_EVENT_TABLE();
};
