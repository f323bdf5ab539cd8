#pragma once
// The message boxes of KTV_EDID_MGR: "Message" boxes with an OK button, centred; "Error" boxes with
// the error icon; codes appended after "ErrorCode: " in signed decimal.

#include <wx/msgdlg.h>
#include <wx/string.h>

inline void show_message(wxWindow* parent, const wxString& text) {
  wxMessageBox(text, "Message", wxOK | wxCENTRE, parent);
}
inline void show_error(wxWindow* parent, const wxString& text) {
  wxMessageBox(text, "Error", wxOK | wxICON_ERROR, parent);
}
inline wxString with_code(const wxString& text, int code) {
  return text + "\r\n" + wxString::Format("ErrorCode: %d", code);
}
