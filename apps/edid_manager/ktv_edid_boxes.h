#pragma once
// The message boxes of KTV_EDID_MGR: "Message" boxes with an OK button, centred; "Error" boxes with
// the error icon; codes appended after "ErrorCode: " in signed decimal. The toolkit's own box is
// used: the native one of GTK leaves the default title "Message" out.

#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/string.h>

// The box's answer (wxID_OK, wxID_YES, wxID_NO).
inline int show_box(wxWindow* parent, const wxString& text, const wxString& title, long style) {
  wxGenericMessageDialog box(parent, text, title, style);
  return box.ShowModal();
}
inline void show_message(wxWindow* parent, const wxString& text) { show_box(parent, text, "Message", wxOK | wxCENTRE); }
inline void show_error(wxWindow* parent, const wxString& text) { show_box(parent, text, "Error", wxOK | wxICON_ERROR); }
inline wxString with_code(const wxString& text, int code) {
  return text + "\r\n" + wxString::Format("ErrorCode: %d", code);
}
