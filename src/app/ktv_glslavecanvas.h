#pragma once
// The output GL canvas: shares the one GL context and never renders the show itself; once per frame
// it copies the output render's finished texture onto its whole surface and presents it. It keeps
// the output frame's client area in step with its own size, shows the chosen output cursor and
// passes its keys to the main canvas.

#include <wx/glcanvas.h>

class ktvGLSlaveCanvas : public wxGLCanvas {
 public:
  ktvGLSlaveCanvas(wxWindow* parent, const wxGLAttributes& attributes);
  ~ktvGLSlaveCanvas() override;

  // Called by the frame sequence while the output frame is shown; leaves the main canvas current.
  void render_output();

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnIdle(wxIdleEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnEraseBackground(wxEraseEvent& event);

  wxDECLARE_EVENT_TABLE();
};
