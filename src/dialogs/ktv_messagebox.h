#pragma once
// The program's question box. Its confirming button (Yes, or OK in a box without Yes) ends it with
// the yes id, No with the no id, Cancel with the cancel id. While "/stability/"
// "open_error_message_boxes" is off it shows nothing and answers at once: the ok id for a plain OK
// box, the no id when the style asks for No as default, else the yes id, so unattended runs never
// wait for an operator. GUI thread.

#include <wx/msgdlg.h>

class ktv_messagebox : public wxMessageDialog {
 public:
  ktv_messagebox(wxWindow* parent, const wxString& message, const wxString& caption, long style = wxOK | wxCENTRE,
                 const wxPoint& position = wxDefaultPosition);

  int ShowModal() override;

  // The answer given without showing the box, for this style.
  static int unattended_answer(long style);

 private:
  long style_;
};
