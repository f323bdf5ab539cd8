/*
 * Decides whether the settings are open, and holds the dialogs that ask for the password and
 * change it. check_settings_password judges a path, a default record and an entered text;
 * ktv_password_protector supplies these three and keeps the resulting problem text. The file is
 * read again at each check, so no unlocked state has to be reset anywhere. ktv_settings_unlocked
 * checks once before the prompt and once after it. set_password writes or removes the file and
 * leaves the default record alone.
 */
#include "dialogs/ktv_password_protector.h"

#include "core/ktv_configuration.h"
#include "core/ktv_file_io.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_messagebox.h"
#include "dialogs/ktv_password_record.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kDefaultRecordSection = "/stability/";
constexpr const char* kDefaultRecordKey = "settings_password_default_record";
// A password file holds one short line; anything larger is not one.
constexpr size_t kPasswordFileMaxBytes = 4096;

// missing is kept apart from unreadable because the two lead to opposite results: only a missing
// file lets the default record, or no protection at all, apply, while an unreadable one locks.
enum class t_file_state { missing, read, unreadable };

// The first line of the file (without its line end, LF or CR LF).
t_file_state read_first_line(const std::string& path, std::string& line, std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only ENOENT counts as missing. Another error, such as a folder that may not be searched,
    // must not look like an absent password, so it locks.
    if (errno == ENOENT) return t_file_state::missing;
    why = std::strerror(errno);
    return t_file_state::unreadable;
  }
  // Tested before the open, since opening a FIFO for reading would block the GUI thread until a
  // writer came.
  if (!S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
    return t_file_state::unreadable;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return t_file_state::unreadable;
  }
  std::string bytes;
  char buffer[1024];
  // Reads to the end, but gives up once the limit is passed. The limit applies to the whole file,
  // not to its first line: 4096 bytes still pass, 4097 do not, and at most 5120 are ever held.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read; the file itself is not at fault, so the read is repeated.
      if (errno == EINTR) continue;
      // Taken before the descriptor is closed, because close may change errno.
      why = std::strerror(errno);
      ::close(fd);
      return t_file_state::unreadable;
    }
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > kPasswordFileMaxBytes) {
      why = "it is larger than " + std::to_string(kPasswordFileMaxBytes) + " bytes";
      ::close(fd);
      return t_file_state::unreadable;
    }
  }
  ::close(fd);
  // Without a line end find gives npos and substr takes everything, so "abc" and "abc\r\n" both
  // yield "abc". A file that begins with a line end yields an empty line, which the caller treats
  // like an empty file.
  line = bytes.substr(0, bytes.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return t_file_state::read;
}

// A plain password of an earlier version was 8-bit text of the system code page: a line that is no
// UTF-8 is read as Latin-1.
std::string legacy_password_text(const std::string& line) {
  // FromUTF8 gives an empty string for invalid input, so a result with text proves valid UTF-8. An
  // empty line has to be sorted out first, as it would look like a failed conversion. In the other
  // case a single byte 0xE9 becomes the two UTF-8 bytes of "é", the form in which the entry
  // arrives.
  if (line.empty() || !wxString::FromUTF8(line).empty()) return line;
  return wxString(line.c_str(), wxConvISO8859_1).utf8_string();
}

// Sets check.problem only when the record itself is unusable. A wrong entry returns false and
// leaves problem empty, which is how callers tell the two apart.
bool record_matches(const std::string& line, const std::string& entered, const std::string& where,
                    t_password_check& check) {
  const std::optional<t_password_record> record = parse_password_record(line);
  if (!record) {
    check.problem =
        "PW003: " + where + " holds no valid password record; the settings stay locked until it is replaced or removed";
    return false;
  }
  // An empty password is never stored (an empty entry removes the protection), so an empty entry
  // needs no derivation.
  return !entered.empty() && password_matches(*record, entered);
}

}  // namespace

// The default record is consulted only when the file is missing; a file that exists but is empty,
// damaged or unreadable locks and does not fall back to it. A locked result with an empty problem
// means that the entry was wrong or empty.
t_password_check check_settings_password(const std::string& path, const std::string& default_record,
                                         const std::string& entered) {
  t_password_check check;
  std::string line, why;
  switch (read_first_line(path, line, why)) {
    case t_file_state::missing:
      // With neither a file nor a default record there is nothing to compare, so any entry passes,
      // even an empty one.
      if (default_record.empty()) {
        check.unlocked = true;
        return check;
      }
      check.protected_now = true;
      check.unlocked =
          record_matches(default_record, entered,
                         std::string("The setting \"") + kDefaultRecordSection + kDefaultRecordKey + "\"", check);
      return check;
    case t_file_state::unreadable:
      check.protected_now = true;
      check.problem = "PW001: The settings password file " + path + " cannot be read (" + why +
                      "); the settings stay locked until it can be read or is removed";
      return check;
    case t_file_state::read:
      break;
  }
  check.protected_now = true;
  // Has to come before the plain comparison below, where an empty entry would equal an empty line
  // and unlock.
  if (line.empty()) {
    check.problem = "PW002: The settings password file " + path +
                    " is empty; the settings stay locked until a password is set or the file is removed";
    return check;
  }
  // A line in the form of a record is judged only as a record. Even a damaged one does not reach
  // the plain comparison, so typing the text of the record is not accepted as the password.
  if (is_password_record_line(line)) {
    check.unlocked = record_matches(line, entered, "The settings password file " + path, check);
    return check;
  }
  // A plain password of an earlier version: accepted once, then kept as a record only.
  if (entered != legacy_password_text(line)) return check;
  check.unlocked = true;
  std::string write_error;
  // The record is made from the entry, not from the bytes of the file, so a password read as
  // Latin-1 is kept in the UTF-8 form that later checks use.
  if (write_settings_password(path, entered, write_error)) {
    check.migrated = true;
  } else {
    check.problem = "PW004: The settings password file " + path + " still holds the password itself: " + write_error;
  }
  return check;
}

// A record of an empty password could never be matched, since record_matches refuses empty
// entries; set_password therefore turns an empty entry into a removal before it gets here. When no
// salt can be had, the file is left untouched.
bool write_settings_password(const std::string& path, const std::string& password, std::string& why) {
  const std::optional<std::string> record = make_password_record(password);
  if (!record) {
    why = "the system gave no random bytes for the salt";
    return false;
  }
  return ktv::write_file_atomically(path, *record + "\n", &why, ktv::t_file_access::owner_only);
}

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_password_protector, wxDialog)
  EVT_TEXT_ENTER(wxID_ANY, ktv_password_protector::OnTextEnter)
wxEND_EVENT_TABLE()
// clang-format on

ktv_password_protector::ktv_password_protector(wxWindow* parent, wxWindowID id, const wxString&,
                                               const wxPoint& position, const wxSize& size, long)
    : wxDialog(parent, id, wxGetTranslation("Password needed"), position, size, wxDEFAULT_DIALOG_STYLE) {
  prompt_ = new wxStaticText(this, wxID_ANY, wxGetTranslation("Please enter a password"), wxDefaultPosition,
                             wxDefaultSize, wxALIGN_RIGHT);
  // wxTE_PROCESS_ENTER is what makes the control send the event that OnTextEnter handles.
  entry_ =
      new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD | wxTE_PROCESS_ENTER);
  auto* ok = new wxButton(this, wxID_OK);
  auto* cancel = new wxButton(this, wxID_CANCEL);
  // Why nothing can unlock, when the file or record cannot be used.
  {
    std::string record;
    {
      ktv_singleton_ref<ktv_configuration> config;
      record = config->get_string(kDefaultRecordSection, kDefaultRecordKey, "");
    }
    // Run only for its problem text. The empty entry matches no stored password, so this check
    // cannot trigger the rewrite of a plain password either.
    problem_ = check_settings_password(get_password_path(), record, std::string()).problem;
  }
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("Please enter a password"));
  group->Add(prompt_, 0, wxALL, 5);
  group->Add(entry_, 0, wxEXPAND | wxALL, 5);
  // The label is built once: a problem that first appears in a later is_unlocked changes problem_
  // but not the text in the dialog.
  if (!problem_.empty()) {
    problem_text_ = new wxStaticText(group->GetStaticBox(), wxID_ANY, wxString::FromUTF8(problem_));
    problem_text_->Wrap(400);
    group->Add(problem_text_, 0, wxALL, 5);
  }
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  group->Add(buttons, 0, wxEXPAND);
  SetSizerAndFit(group);
  Layout();
  if (wxWindow* main = ktv_host_main_window()) {
    SetParent(main);
    CentreOnParent();
  } else {
    Centre();
  }
  // Shown, the dialog gives the entry (its first control) the focus; a prompt that is never shown
  // takes nothing from the operator's window.
}

std::string ktv_password_protector::get_password_path() {
  return ktv_configuration::config_directory() + "password.txt";
}

// More than a query: it replaces problem_, and a matching plain password makes it rewrite the
// file.
bool ktv_password_protector::is_unlocked() {
  std::string record;
  {
    ktv_singleton_ref<ktv_configuration> config;
    record = config->get_string(kDefaultRecordSection, kDefaultRecordKey, "");
  }
  const t_password_check check = check_settings_password(get_password_path(), record, entry_->GetValue().utf8_string());
  problem_ = check.problem;
  if (check.migrated) KTV_INFO("PW005: The settings password of an earlier version is now kept as a salted record");
  // Unlocked with a problem means that the rewrite failed. It is logged here because
  // ktv_settings_unlocked looks at problem() only while the lock is closed.
  if (check.unlocked && !check.problem.empty()) KTV_ERROR(check.problem);
  return check.unlocked;
}

void ktv_password_protector::set_entered_text(const wxString& text) { entry_->ChangeValue(text); }

// Only closes the prompt; the entry is judged afterwards, when the caller runs is_unlocked.
void ktv_password_protector::OnTextEnter(wxCommandEvent&) { EndModal(wxID_OK); }

bool ktv_password_protector::set_password() {
  wxDialog dialog(nullptr, wxID_ANY, wxGetTranslation("Settings password"), wxDefaultPosition, wxDefaultSize,
                  wxDEFAULT_DIALOG_STYLE);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(&dialog, wxID_ANY,
                               wxGetTranslation("Enter password\n( Empty line removes password protection )")),
              0, wxALL, 10);
  auto* grid = new wxFlexGridSizer(2, 5, 5);
  grid->AddGrowableCol(1);
  auto* first = new wxTextCtrl(&dialog, wxID_ANY, wxString(), wxDefaultPosition, wxSize(240, -1), wxTE_PASSWORD);
  auto* second = new wxTextCtrl(&dialog, wxID_ANY, wxString(), wxDefaultPosition, wxSize(240, -1),
                                wxTE_PASSWORD | wxTE_PROCESS_ENTER);
  grid->Add(new wxStaticText(&dialog, wxID_ANY, wxGetTranslation("Password")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(first, 1, wxEXPAND);
  grid->Add(new wxStaticText(&dialog, wxID_ANY, wxGetTranslation("Repeat password")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(second, 1, wxEXPAND);
  column->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  column->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
  second->Bind(wxEVT_TEXT_ENTER, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_OK); });
  dialog.SetSizerAndFit(column);
  dialog.Centre(wxBOTH | wxCENTRE_ON_SCREEN);
  first->SetFocus();
  if (dialog.ShowModal() != wxID_OK) return false;

  const std::string typed = first->GetValue().utf8_string();
  const std::string repeated = second->GetValue().utf8_string();
  const std::string path = get_password_path();
  // Logs before it shows the box, so the reason is recorded even while message boxes are off.
  const auto report = [](const std::string& text) {
    KTV_ERROR(text);
    ktv_messagebox box(nullptr, wxString::FromUTF8(text), wxGetTranslation("Settings password"), wxOK);
    box.ShowModal();
  };
  // Compared before the test for empty, so one filled and one empty entry are refused and not
  // taken as a wish to remove the password.
  if (typed != repeated) {
    report("PW006: The two entries differ; the settings password was not changed");
    return false;
  }
  if (typed.empty()) {
    // A file that was not there is no failure, as the wanted state is already reached; removed
    // then only selects the wording of PW010.
    const bool removed = ::unlink(path.c_str()) == 0;
    if (!removed && errno != ENOENT) {
      report("PW007: The settings password file " + path + " could not be removed (" + std::strerror(errno) +
             "); the settings stay protected");
      return false;
    }
    std::string record;
    {
      ktv_singleton_ref<ktv_configuration> config;
      record = config->get_string(kDefaultRecordSection, kDefaultRecordKey, "");
    }
    if (record.empty()) {
      KTV_INFO("PW008: The settings password was removed");
    } else {
      // The record of config.xml stands in for a missing file: removing the file lifts nothing.
      const std::string setting = std::string("\"") + kDefaultRecordSection + kDefaultRecordKey + "\"";
      report(std::string("PW010: ") +
             (removed ? "The settings password file was removed, but the settings stay protected"
                      : "There was no settings password file to remove; the settings stay protected") +
             " by the password of the setting " + setting + " in config.xml");
    }
    // Also false after a successful removal: true is kept for a newly written record.
    return false;
  }
  std::string why;
  if (!write_settings_password(path, typed, why)) {
    report("PW007: The settings password could not be written to " + path + " (" + why +
           "); the settings stay as they were");
    return false;
  }
  KTV_INFO("PW008: A new settings password was set");
  return true;
}

bool ktv_settings_unlocked() {
  ktv_password_protector prompt(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                wxDEFAULT_DIALOG_STYLE);
  // The entry is still empty here, so this passes only when nothing protects the settings, and
  // then no prompt appears.
  if (prompt.is_unlocked()) return true;
  if (!prompt.problem().empty()) KTV_ERROR(prompt.problem());
  prompt.ShowModal();
  // Reads the file and the setting again, so a change made while the prompt was open already
  // counts.
  if (prompt.is_unlocked()) return true;
  KTV_INFO("PW009: The settings password was not given; the command did not run");
  return false;
}
