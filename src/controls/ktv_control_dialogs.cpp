/*
 * Shows the controls' questions as modal dialogs and lets another object answer them instead.
 * Callers go through control_dialogs() for each question, which picks the installed object or else
 * the built-in one; texts cross this border as UTF-8.
 */
#include "controls/ktv_control_dialogs.h"

#include "core/ktv_host.h"
#include "dialogs/ktv_dialog_enterrealvalue.h"
#include "controls/ktv_dialog_intcontrol.h"
#include "dialogs/ktv_messagebox.h"

#include <wx/app.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

namespace {

class toolkit_dialogs : public ktv_control_dialogs {
 public:
  std::optional<std::string> enter_text(const std::string& message, const std::string& caption,
                                        const std::string& value) override {
    wxTextEntryDialog dialog(nullptr, wxString::FromUTF8(message), wxString::FromUTF8(caption),
                             wxString::FromUTF8(value), wxOK | wxCANCEL | wxCENTRE);
    // Cancelling gives nothing, which differs from an empty text confirmed with OK.
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetValue().utf8_string();
  }

  bool ask_yes_no(const std::string& message, const std::string& caption) override {
    ktv_messagebox box(nullptr, wxString::FromUTF8(message), wxString::FromUTF8(caption), wxYES_NO);
    // Every answer other than Yes counts as no.
    return box.ShowModal() == wxID_YES;
  }

  t_number_settings_answer number_settings(const t_number_settings_request& request) override {
    return ktv_dialog_intcontrol::ask(request);
  }

  std::optional<std::pair<std::string, std::string>> enter_value_pair(const t_value_pair_request& request) override {
    ktv_dialog_enterrealvalue dialog(ktv_host_main_window(), -1, wxString::FromUTF8(request.title));
    // ChangeValue fills the field without sending a text event, which SetValue would do.
    dialog.text_x->ChangeValue(wxString::FromUTF8(request.first_value));
    dialog.text_y->ChangeValue(wxString::FromUTF8(request.second_value));
    dialog.label_x->SetLabel(wxString::FromUTF8(request.first_label));
    dialog.label_y->SetLabel(wxString::FromUTF8(request.second_label));
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return std::make_pair(dialog.text_x->GetValue().utf8_string(), dialog.text_y->GetValue().utf8_string());
  }
};

toolkit_dialogs g_toolkit_dialogs;
ktv_control_dialogs* g_dialogs = nullptr;

}  // namespace

// Only the pointer is kept, so whoever installs an object has to pass null before destroying it.
void set_control_dialogs(ktv_control_dialogs* dialogs) { g_dialogs = dialogs; }

// Looks the object up on each call; a reference kept by a caller would miss a later change.
ktv_control_dialogs& control_dialogs() { return g_dialogs ? *g_dialogs : g_toolkit_dialogs; }
