#pragma once
// The main window: one GL canvas fills its client area; menus, placement and the ordered shut-down.

#include <wx/frame.h>

class ktvGLCanvas;

class ktvFrame : public wxFrame {
 public:
  ktvFrame(const wxString& title, const wxPoint& position, const wxSize& size);
  ~ktvFrame() override;

  // Position and size from "/windows/mainV7/": the remembered outer placement, or the specified one.
  static void get_start_placement(wxPoint& position, wxSize& size);
  void restore_placement();

  void build_menu_bar();
  void set_canvas(ktvGLCanvas* canvas) { canvas_ = canvas; }
  ktvGLCanvas* get_canvas() const { return canvas_; }
  void SetFocus() override;

  // Loads a show file; an empty name loads the configured default show.
  void load_showfile(const wxString& file);

  // The one path by which the program ends from its window.
  void shutdown(bool ask);

 private:
  void OnClose(wxCloseEvent& event);
  void OnExit(wxCommandEvent& event);
  void OnMove(wxMoveEvent& event);
  void OnSize(wxSizeEvent& event);

  ktvGLCanvas* canvas_ = nullptr;
  wxDECLARE_EVENT_TABLE();
};
