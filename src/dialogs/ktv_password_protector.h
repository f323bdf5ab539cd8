#pragma once
// The settings password lock: the prompt that asks for the password and the check behind it.
//
// The password lives as a salted hash record (dialogs/ktv_password_record.h) in "password.txt" of the
// settings folder; the password itself is never stored, logged or shown. While no file exists the
// record in "/stability/" "settings_password_default_record" (empty by default: no protection)
// stands in for it. A file of an earlier version that holds the password itself on its first line
// is accepted once, when that text is typed, and rewritten as a record.
//
// A file that cannot be read, is empty or holds a damaged record locks everything; the prompt then
// says why (a coded message, also logged) until the file is readable or removed.
//
// Nothing stays unlocked: every protected command builds a fresh prompt with an empty entry
// (ktv_settings_unlocked does exactly that). GUI thread; nothing is cached, so the file may change
// between two checks.

#include <wx/dialog.h>

#include <string>

class wxStaticText;
class wxTextCtrl;

class ktv_password_protector : public wxDialog {
 public:
  ktv_password_protector(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                         long style = wxDEFAULT_DIALOG_STYLE);

  // True when nothing is protected, or when the text now in the entry is the password.
  bool is_unlocked();
  // Asks for a new password twice (masked, nothing filled in) and stores its record; both entries
  // left empty remove the password file, which lifts the protection unless the default record of
  // config.xml protects (PW010 says so). True only when a record was written; a refused entry or a
  // failed write is reported to the operator.
  bool set_password();
  // The path of the password file.
  static std::string get_password_path();
  // Puts the text into the entry, as if it had been typed.
  void set_entered_text(const wxString& text);
  // Why nothing can unlock (the coded message), empty while the lock works.
  const std::string& problem() const { return problem_; }

  virtual void OnTextEnter(wxCommandEvent& event);

 private:
  wxStaticText* prompt_ = nullptr;
  wxTextCtrl* entry_ = nullptr;
  wxStaticText* problem_text_ = nullptr;
  std::string problem_;
  wxDECLARE_EVENT_TABLE();
};

// The guard of every protected command: true when the command may run. Shows the prompt only while
// the lock is closed; a wrong entry is logged as a notice and the command does not run.
bool ktv_settings_unlocked();

// The check behind is_unlocked, on a given file and default record: unlocked when nothing protects
// or the entered text is the password; problem holds the coded message when the file or the record
// cannot be used (locked then). A matching plain password of an earlier version is rewritten as a
// record (migrated; a failed rewrite is reported in problem, the check still passes).
struct t_password_check {
  bool unlocked = false;
  bool protected_now = false;  // a file or a default record guards the settings
  bool migrated = false;
  std::string problem;
};
t_password_check check_settings_password(const std::string& path, const std::string& default_record,
                                         const std::string& entered);
// Writes the record of the password into the file (owner-only, through a temporary file and a
// rename); false with why when it could not be written.
bool write_settings_password(const std::string& path, const std::string& password, std::string& why);
