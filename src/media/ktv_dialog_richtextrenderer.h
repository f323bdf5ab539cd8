#pragma once
// ktv_dialog_richtextrenderer: the small dialog in which a rich text media lays its document out
// before drawing it into a picture. The media makes one per render, shows it pushed almost wholly
// off the left edge of the screen (only its rightmost pixel column shows), loads the document into
// its rich-text control sized to the render width, reads the laid-out height and closes it again.
//
// The picture never depends on where the window really is: the media lays the control's buffer out
// and draws it into a memory device context of its own, so a window manager that moves the dialog
// or refuses the position changes nothing. The dialog is shown without being activated and never
// takes the keyboard focus from the editor or the main window. GUI thread only.

#include <wx/dialog.h>

class wxGauge;
class wxRichTextCtrl;

class ktv_dialog_richtextrenderer : public wxDialog {
 public:
  // The style argument is not used: the dialog always has a caption and stays on top.
  ktv_dialog_richtextrenderer(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                              const wxSize& size, long style = 0);

  // The control becomes render width + the vertical scroll bar wide (its client area is then the
  // render width) and a few pixels high; the dialog is repainted at once.
  void set_render_width(int width);

  wxGauge* gauge() const { return gauge_; }
  wxRichTextCtrl* text_control() const { return text_; }

 private:
  void init_title_and_size();
  void create_layout();
  // Steps the gauge once through its range, then destroys the dialog; never vetoed.
  void on_close_window(wxCloseEvent& event);

  wxGauge* gauge_ = nullptr;
  wxRichTextCtrl* text_ = nullptr;

  wxDECLARE_EVENT_TABLE();
};
