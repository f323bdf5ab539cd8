/*
 * Reads the prepared entries from an XML file and offers them in a modal dialog that either runs
 * one entry's command or tries to end kiosk mode. The constructor loads the entries once into
 * entries_, and the choice control lists them in the same order, so its selection serves as the
 * index for both the description and the command. Running an entry has to pass the settings
 * password first. Ending kiosk mode only records its outcome in kiosk_ended, which the opener
 * evaluates.
 */
#include "app/ktv_dialog_kioskmode.h"

#include <tinyxml.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "app/ktv_app.h"
#include "app/ktv_frame.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_reader.h"
#include "dialogs/ktv_password_protector.h"
#include "io/ktv_io_services.h"

namespace {

// A kiosk menu is a handful of entries: a small document.
constexpr ktv::xml_limits kKioskXmlLimits{1u << 20, 32, 100000, 64u << 10};

// TinyXML returns a null pointer for an absent attribute, from which a std::string must not be
// built; such an attribute reads as empty.
std::string attribute_text(const TiXmlElement& element, const char* name) {
  const char* value = element.Attribute(name);
  return value ? value : "";
}

}  // namespace

std::string kiosk_entry_file_path() { return ktv_configuration::config_directory() + "kioskmode.xml"; }

std::vector<t_kiosk_entry> read_kiosk_entries(const std::string& path) {
  std::vector<t_kiosk_entry> entries;
  TiXmlDocument document;
  ktv::xml_read_options options;
  options.limits = kKioskXmlLimits;
  const ktv::xml_read_result read = ktv::read_xml_file(path, document, options);
  // The document is consulted only after a successful read, so a partly parsed file yields no
  // entries at all.
  const TiXmlElement* root = read.ok() ? document.RootElement() : nullptr;
  if (!root) {
    KTV_INFO("KM001: The kiosk menu has no entries: " + path + " " +
             (read.ok() ? std::string("holds no element") : read.reason));
    return entries;
  }
  // Comments and text between the elements are skipped. An element with only EntryTitle="Act 1"
  // still becomes an entry, with an empty command and description.
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    entries.push_back(
        {attribute_text(*e, "EntryTitle"), attribute_text(*e, "EntryCommand"), attribute_text(*e, "EntryDescription")});
  }
  return entries;
}

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialog_kioskmode, wxDialog)
  EVT_CHOICE(ktv_dialog_kioskmode::kEntryChoiceId, ktv_dialog_kioskmode::OnShowChoice)
  EVT_BUTTON(ktv_dialog_kioskmode::kSelectId, ktv_dialog_kioskmode::OnSelectShow)
  EVT_BUTTON(ktv_dialog_kioskmode::kEndKioskId, ktv_dialog_kioskmode::OnEndKioskMode)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialog_kioskmode::ktv_dialog_kioskmode(wxWindow* parent, wxWindowID id, const wxString& title,
                                           const wxPoint& position, const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style, "dialog") {
  entry_choice = new wxChoice(this, kEntryChoiceId);
  description =
      new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY);
  select = new wxButton(this, kSelectId, _("Select"));
  password = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  end_kiosk = new wxButton(this, kEndKioskId, _("End Kiosk Mode"));
  // The controls must exist before these two calls, which set their minimum sizes and add them to
  // the sizers.
  apply_properties();
  build_layout();
  kiosk_ended = false;

  entries_ = read_kiosk_entries(kiosk_entry_file_path());
  // Exactly one item is appended per entry, even for an empty title; leaving one out would shift
  // the index and run the wrong command.
  for (const t_kiosk_entry& entry : entries_) entry_choice->Append(wxString::FromUTF8(entry.title));
  if (!entries_.empty()) {
    entry_choice->SetSelection(0);
    // Setting the selection from code sends no choice event, so the first description is filled in
    // directly.
    show_description();
  }
  // The keyboard starts where there is something to do: the entries, or else the password.
  if (entries_.empty()) {
    password->SetFocus();
  } else {
    entry_choice->SetFocus();
  }
}

void ktv_dialog_kioskmode::apply_properties() {
  SetTitle(_("Kiosk Mode"));
  entry_choice->SetMinSize(wxSize(300, -1));
  description->SetMinSize(wxSize(300, 200));
}

void ktv_dialog_kioskmode::build_layout() {
  auto* main = new wxBoxSizer(wxVERTICAL);
  auto* show_box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Select show")), wxVERTICAL);
  auto* leave_box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Leave Kiosk Mode")), wxHORIZONTAL);
  show_box->Add(entry_choice, 0, wxALL | wxEXPAND, 5);
  show_box->Add(description, 1, wxALL | wxEXPAND, 5);
  show_box->Add(select, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  leave_box->Add(password, 1, wxALL, 5);
  leave_box->Add(end_kiosk, 0, wxALL, 5);
  // The show box takes the spare height, and within it the description does; the password row
  // keeps its natural height.
  main->Add(show_box, 1, wxEXPAND, 0);
  main->Add(leave_box, 0, 0, 0);
  SetSizer(main);
  main->Fit(this);
  Layout();
  Centre(wxBOTH);
}

void ktv_dialog_kioskmode::show_description() {
  const int chosen = entry_choice->GetSelection();
  // Cleared first, so that no old text remains when nothing is selected.
  description->Clear();
  if (chosen >= 0 && static_cast<size_t>(chosen) < entries_.size()) {
    description->SetValue(wxString::FromUTF8(entries_[static_cast<size_t>(chosen)].description));
  }
}

void ktv_dialog_kioskmode::OnShowChoice(wxCommandEvent&) {
  if (!entries_.empty()) show_description();
}

void ktv_dialog_kioskmode::OnSelectShow(wxCommandEvent&) {
  const int chosen = entry_choice->GetSelection();
  // Checked before the password is asked for, so the operator is not prompted when there is
  // nothing to run. A choice without a selection reports -1, which must not be cast to an index.
  if (entries_.empty() || chosen < 0 || static_cast<size_t>(chosen) >= entries_.size()) return;
  // A wrong or cancelled password runs nothing and the menu stays.
  if (!ktv_settings_unlocked()) return;
  iobase_simulate_event_list(entries_[static_cast<size_t>(chosen)].command);
  // Reached only after the command was handed over. kiosk_ended is still false here, which tells
  // the opener that an entry was chosen and kiosk mode goes on.
  EndModal(wxID_OK);
}

void ktv_dialog_kioskmode::OnEndKioskMode(wxCommandEvent&) {
  // Used only to check a password: it is given the text from this dialog's own field and queried
  // without being shown here.
  ktv_password_protector prompt(get_main_frame(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                wxDEFAULT_DIALOG_STYLE);
  prompt.set_entered_text(password->GetValue());
  // Has to be set before EndModal, because the opener reads it once the dialog has returned; the
  // return code is wxID_OK in both cases.
  kiosk_ended = prompt.is_unlocked();
  if (!kiosk_ended) KTV_INFO("KM002: Kiosk mode stays on: the password does not unlock");
  // Closed either way: a wrong password leaves kiosk mode on until the next try.
  EndModal(wxID_OK);
}
