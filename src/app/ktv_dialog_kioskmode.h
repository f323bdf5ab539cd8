#pragma once
// The kiosk menu: in kiosk mode the operator works the show through the short list of prepared
// entries of "kioskmode.xml" in the settings folder. "Select" runs the chosen entry's command, a
// list of simulated IO events (so an entry does whatever the show's IO mapping binds to them), once
// the settings password is given; "End Kiosk Mode" ends kiosk mode when the password field holds the
// settings password (or none is set). The dialog writes no setting and no file. GUI thread.
//
// The entry file: any root element; each child element is one entry, whatever its name, with the
// optional attributes "EntryTitle", "EntryCommand" and "EntryDescription" (UTF-8). An entry's
// command only ever reaches the IO core's event simulation, never a shell, a program or a path, and
// only when the entry is chosen.

#include <wx/dialog.h>

#include <string>
#include <vector>

class wxChoice;
class wxTextCtrl;
class wxButton;

struct t_kiosk_entry {
  std::string title;
  std::string command;
  std::string description;
};

// "kioskmode.xml" in the settings folder.
std::string kiosk_entry_file_path();
// The entries of the file in document order; a missing, unreadable or malformed file gives none
// and a logged notice (KM001).
std::vector<t_kiosk_entry> read_kiosk_entries(const std::string& path);

class ktv_dialog_kioskmode : public wxDialog {
 public:
  ktv_dialog_kioskmode(wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       long style = wxDEFAULT_DIALOG_STYLE);

  void OnShowChoice(wxCommandEvent& event);
  void OnSelectShow(wxCommandEvent& event);
  void OnEndKioskMode(wxCommandEvent& event);

  const std::vector<t_kiosk_entry>& get_entries() const { return entries_; }
  // Set by "End Kiosk Mode" when the password field unlocks; read by the opener after the dialog.
  bool kiosk_ended = false;

  static constexpr int kEntryChoiceId = 6999;
  static constexpr int kSelectId = 7001;
  static constexpr int kEndKioskId = 7003;

  wxChoice* entry_choice = nullptr;
  wxTextCtrl* description = nullptr;
  wxButton* select = nullptr;
  wxTextCtrl* password = nullptr;
  wxButton* end_kiosk = nullptr;

 private:
  void apply_properties();
  void build_layout();
  void show_description();

  std::vector<t_kiosk_entry> entries_;
  wxDECLARE_EVENT_TABLE();
};
