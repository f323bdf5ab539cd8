// The comparison of project and system settings after a show archive was loaded
// (ktvFrame::compare_project_settings): every listed setting that differs becomes one row of the
// mismatch dialog, where the operator keeps this machine's value or takes the project's.

#include "app/ktv_project_settings.h"

#include "app/ktv_frame.h"
#include "app/ktv_show_loading.h"
#include "core/ktv_configuration.h"
#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_dialog_config_mismatch.h"

#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <variant>

std::vector<t_config_compare_row> parse_config_compare_list(const std::string& text) {
  std::vector<t_config_compare_row> rows;
  std::istringstream words(text);
  t_config_compare_row row;
  while (words >> row.section >> row.key >> row.def >> row.type >> row.restart) {
    if (rows.size() == kCompareListMaxRows) {
      KTV_INFO("C005: The settings comparison list holds more than " + std::to_string(kCompareListMaxRows) +
               " settings; only the first ones are compared");
      break;
    }
    rows.push_back(row);
  }
  return rows;
}

std::string config_compare_list_path() { return app_relative_path("config/config_vs_system_compare.txt"); }

namespace {

// The list's text; empty when it is missing or unreadable, cut at the size bound.
std::string read_compare_list(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[4096];
    while (text.size() < kCompareListMaxBytes) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (text.size() > kCompareListMaxBytes) {
    KTV_INFO("C005: The settings comparison list " + path + " is larger than " + std::to_string(kCompareListMaxBytes) +
             " bytes; only its beginning is compared");
    text.resize(kCompareListMaxBytes);
    // The word cut at the bound is not read.
    while (!text.empty() && !std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  }
  return text;
}

bool read_long(const std::string& word, int32_t& value) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(word.c_str(), &end, 10);
  if (errno != 0 || end == word.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool read_double(const std::string& word, double& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return errno == 0 && end != word.c_str() && *end == '\0';
}

std::string text_of(double v) { return wxString::Format("%g", v).utf8_string(); }

// The shortest text that reads back as exactly this number.
std::string exact_text(double v) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : text_of(v);
}

// The panel 600 x 250, the dialog as wide as the table, its scroll bar and the panel's border, and
// 250 high.
void size_mismatch_dialog(ktv_dialog_config_mismatch& dialog) {
  dialog.panel->SetSize(600, 250);
  dialog.panel->Layout();
  dialog.grid->Layout();
  dialog.grid->FitInside(dialog.panel);
  dialog.SetClientSize(dialog.grid->GetMinSize().x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X) + 10, 250);
  dialog.Layout();
}

}  // namespace

std::string show_settings_text() {
  std::string text;
  ktv_singleton_ref<ktv_configuration> config;
  for (const t_config_compare_row& row : parse_config_compare_list(read_compare_list(config_compare_list_path()))) {
    // The stored text, as the show's copy of the configuration holds it (a missing key: its default).
    text += row.section + " " + row.key + " " + config->get_string(row.section, row.key, row.def) + "\n";
  }
  return text;
}

// One setting that differs: what to show and, when the project's value is taken, what to write.
struct t_settings_difference {
  t_config_compare_row row;
  std::variant<int32_t, double, std::string> project;
  std::string project_text, system_text;
  wxRadioButton* project_button = nullptr;
};

// The open question: the dialog (a child of the main window) and the settings it offers.
struct t_settings_mismatch {
  ktv_dialog_config_mismatch* dialog = nullptr;
  std::vector<t_settings_difference> differences;
};

void ktvFrame::compare_project_settings() { compare_project_settings_with(config_compare_list_path()); }

void ktvFrame::compare_project_settings_with(const std::string& list_path) {
  {
    ktv_singleton_ref<ktv_configuration> config;
    if (!config->has_project_config()) return;
  }
  const std::vector<t_config_compare_row> rows = parse_config_compare_list(read_compare_list(list_path));
  std::vector<t_settings_difference> differences;
  for (const t_config_compare_row& row : rows) {
    ktv_singleton_ref<ktv_configuration> config;
    t_settings_difference d{row, 0, {}, {}};
    if (row.type == "long") {
      int32_t def = 0, system = 0, project = 0;
      if (!read_long(row.def, def)) {
        KTV_ERROR("C004: Cannot read project and system property database file (the default \"" + row.def + "\" of " +
                  row.section + row.key + " is no whole number)");
        continue;
      }
      config->compare_int(row.section, row.key, def, system, project);
      if (system == project) continue;
      d.project = project;
      d.project_text = std::to_string(project);
      d.system_text = std::to_string(system);
    } else if (row.type == "double") {
      double def = 0, system = 0, project = 0;
      if (!read_double(row.def, def)) {
        KTV_ERROR("C004: Cannot read project and system property database file (the default \"" + row.def + "\" of " +
                  row.section + row.key + " is no number)");
        continue;
      }
      config->compare_double(row.section, row.key, def, system, project);
      if (system == project) continue;
      d.project = project;
      d.project_text = text_of(project);
      d.system_text = text_of(system);
    } else if (row.type == "string") {
      std::string system, project;
      config->compare_string(row.section, row.key, row.def, system, project);
      if (system == project) continue;
      d.project = project;
      d.project_text = project;
      d.system_text = system;
    } else {
      KTV_ERROR("C004: Cannot read project and system property database file");
      continue;
    }
    differences.push_back(std::move(d));
  }
  if (differences.empty()) return;

  const std::string title = "C003: Mismatch between project and system property detected";
  std::string report = title;
  for (const t_settings_difference& d : differences) {
    report += "\nSetting: " + d.row.section + d.row.key + "\nProject: " + d.project_text +
              "\nSystem: " + d.system_text + "\n";
  }
  KTV_INFO(report);

  // The question of an earlier show is not this show's.
  drop_settings_mismatch();
  auto question = std::make_shared<t_settings_mismatch>();
  question->differences = std::move(differences);
  auto* dialog = new ktv_dialog_config_mismatch(this, wxID_ANY, wxGetTranslation(title), wxDefaultPosition,
                                                wxSize(-1, 200), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  question->dialog = dialog;
  dialog->Freeze();
  wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  for (t_settings_difference& d : question->differences) {
    const t_config_compare_row& row = d.row;
    const std::string separator = !row.section.empty() && row.section.back() == '/' ? "" : "/";
    auto* name = new wxStaticText(dialog->panel, wxID_ANY, wxString::FromUTF8(row.section + separator + row.key));
    name->SetFont(bold);
    auto* current = new wxRadioButton(dialog->panel, wxID_ANY, wxString::FromUTF8(d.system_text), wxDefaultPosition,
                                      wxDefaultSize, wxRB_GROUP);
    current->SetValue(true);
    d.project_button = new wxRadioButton(dialog->panel, wxID_ANY, wxString::FromUTF8(d.project_text));
    dialog->grid->Add(name, 0, wxALL, 5);
    dialog->grid->Add(new wxStaticText(dialog->panel, wxID_ANY, wxString::FromUTF8(row.def)), 0, wxALL, 5);
    dialog->grid->Add(current, 0, wxALL, 5);
    dialog->grid->Add(d.project_button, 0, wxALL, 5);
    dialog->grid->Add(new wxStaticText(dialog->panel, wxID_ANY, wxString::FromUTF8(row.restart), wxDefaultPosition,
                                       wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL),
                      0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  }
  size_mismatch_dialog(*dialog);
  dialog->Centre();
  dialog->Thaw();
  // However the dialog is closed (OK, Escape, which presses OK, or the close box) the choices are
  // taken then, and not before.
  dialog->Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { answer_settings_mismatch(); }, wxID_OK);
  dialog->Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { answer_settings_mismatch(); }, wxID_CANCEL);
  dialog->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { answer_settings_mismatch(); });
  settings_mismatch_ = question;
  // Shown once the event being handled is done: a show loaded at the start is shown with the main
  // window up, and a load inside a frame does not wait for the operator.
  CallAfter([this, weak = std::weak_ptr<t_settings_mismatch>(question)] {
    const auto open = weak.lock();
    if (!open || open != settings_mismatch_) return;
    open->dialog->Show();
    // The toolkit measures texts anew once their window is shown (a wider font than the hidden
    // window's): the table is measured again, so no column is cut.
    for (wxWindow* cell : open->dialog->panel->GetChildren()) cell->InvalidateBestSize();
    size_mismatch_dialog(*open->dialog);
  });
}

void ktvFrame::drop_settings_mismatch() {
  if (!settings_mismatch_) return;
  settings_mismatch_->dialog->Destroy();
  settings_mismatch_.reset();
}

void ktvFrame::answer_settings_mismatch() {
  const std::shared_ptr<t_settings_mismatch> question = std::move(settings_mismatch_);
  if (!question) return;
  // The chosen project values are taken, each exactly as the project holds it.
  bool restart = false;
  {
    ktv_singleton_ref<ktv_configuration> config;
    for (const t_settings_difference& d : question->differences) {
      if (!d.project_button->GetValue()) continue;
      if (d.row.restart == "x") restart = true;
      if (const auto* v = std::get_if<int32_t>(&d.project)) config->set_int(d.row.section, d.row.key, *v);
      // The store's real-number form keeps six digits; the project's value is written in full.
      if (const auto* v = std::get_if<double>(&d.project)) config->set_string(d.row.section, d.row.key, exact_text(*v));
      if (const auto* v = std::get_if<std::string>(&d.project)) config->set_string(d.row.section, d.row.key, *v);
      KTV_INFO("C006: The project's value of " + d.row.section + d.row.key + " (" + d.project_text +
               ") is now this machine's");
    }
  }
  if (show_documents().settings_settled) show_documents().settings_settled();
  // Off the screen at once; the toolkit deletes it once it is idle.
  question->dialog->Hide();
  question->dialog->Destroy();
  if (restart) ask_restart();
}
