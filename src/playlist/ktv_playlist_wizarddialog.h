#pragma once
// The "Preload to Playlist" wizard dialog: "Wizard type" ("Preload to Playlist" / "Text to
// Playlist"), the text lines, "Clear Playlist", "Playlist column" (1 .. 100), "Start at preload",
// "Amount", "Start delay (ms)", "Fade In Time (ms)", "Fade Out Time (ms)", "Loop Mode" ("Onestop",
// "Loop") and "Fade Mode", with "Create" and "Cancel". The caller sets the ranges of "Start at
// preload" and "Amount" and reads the fields after "Create". The text field and the two preload
// fields are enabled by the wizard type.

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

class ktv_dialog_preload2playlist : public wxDialog {
 public:
  ktv_dialog_preload2playlist(wxWindow* parent, wxWindowID id, const wxString& title,
                              const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                              long style = wxDEFAULT_DIALOG_STYLE);

  // Empties the text lines and takes every line of the text field (UTF-8); the number of lines.
  size_t collect_text_lines();

  wxRadioBox* wizard_type;  // owned by the dialog
  wxTextCtrl* text;
  wxCheckBox* clear_playlist;
  wxSpinCtrl* column;
  wxSpinCtrl* start;
  wxSpinCtrl* amount;
  wxSpinCtrl* start_delay;
  wxSpinCtrl* fade_in;
  wxSpinCtrl* fade_out;
  wxChoice* loop_mode;
  wxRadioBox* fade_mode;
  std::vector<std::string> lines;

 private:
  void on_wizard_type();
};
