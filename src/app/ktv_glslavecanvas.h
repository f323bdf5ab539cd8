#pragma once
// The output GL canvas: shows the output texture each frame at the output window's client size.

#include <wx/glcanvas.h>

class ktvGLSlaveCanvas : public wxGLCanvas {
 public:
  ktvGLSlaveCanvas(wxWindow* parent, const wxGLAttributes& attributes);
  ~ktvGLSlaveCanvas() override;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);

  wxDECLARE_EVENT_TABLE();
};
