#pragma once
// The output window: a top-level frame whose only child is the output GL canvas. Closing it only
// switches the output window off; the frame loop shows or hides it from "/windows/out/" "showoutwin".

#include <wx/frame.h>

class ktvGLSlaveCanvas;

class ktvSlaveframe : public wxFrame {
 public:
  ktvSlaveframe(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position, const wxSize& size,
                long style, const wxString& name);
  ~ktvSlaveframe() override;

  void set_canvas(ktvGLSlaveCanvas* canvas) { canvas_ = canvas; }
  ktvGLSlaveCanvas* get_canvas() const { return canvas_; }
  void SetFocus() override;

 private:
  void OnSize(wxSizeEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);

  ktvGLSlaveCanvas* canvas_ = nullptr;
  wxDECLARE_EVENT_TABLE();
};
