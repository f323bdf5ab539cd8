#pragma once
// The "Preload to Playlist" wizard dialog: "Wizard type" ("Preload to Playlist" / "Text to
// Playlist"), the text lines, "Clear Playlist", "Playlist column" (1 .. 100), "Start at preload",
// "Amount", "Start delay (ms)", "Fade In Time (ms)", "Fade Out Time (ms)", "Loop Mode" ("Onestop",
// "Loop") and "Fade Mode", with "Create" and "Cancel". The caller sets the ranges of "Start at
// preload" and "Amount" and reads the fields after "Create". The text field and the two preload
// fields are enabled by the wizard type. In "Text to Playlist" a ".txt" file dropped onto the text
// field, or chosen with "...", replaces its text (any of the usual encodings, detected).

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <string>

class ktv_filedroptarget;
#include <vector>

class ktv_dialog_preload2playlist : public wxDialog {
 public:
  ktv_dialog_preload2playlist(wxWindow* parent, wxWindowID id, const wxString& title,
                              const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                              long style = wxDEFAULT_DIALOG_STYLE);

  virtual void OnWizardType(wxCommandEvent& event);
  virtual void OnBrowseTextFile(wxCommandEvent& event);
  void OnDropTextFile(wxCommandEvent& event);

  // Empties the text lines and takes every line of the text field (UTF-8), as the field counts them
  // (a text ending with a line break has an empty last line); the number of lines.
  size_t collect_text_lines();
  // Replaces the text with the lines of the file, each ended by a line break; nothing changes when
  // the file cannot be read.
  void load_text_file(const std::string& path);

  static constexpr int kWizardTypeId = 7000;
  static constexpr int kBrowseId = 7003;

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
  wxButton* browse;
  std::vector<std::string> lines;

 private:
  ktv_filedroptarget* drop_target_ = nullptr;  // the text field's while it is attached
  wxDECLARE_EVENT_TABLE();
};
