// The kiosk menu and the shader management dialog on the toolkit: the entries of "kioskmode.xml"
// (none, not XML, without attributes, non-ASCII titles), "Select" and "End Kiosk Mode" behind the
// settings password, the pack list with its states and the rename on a double-click (the row
// changes only after a successful rename), and the stored download sources.

#include "app/ktv_dialog_kioskmode.h"
#include "app/ktv_dialog_shaders2.h"
#include "dialogs/ktv_password_protector.h"
#include "effects/ktv_effectmanager.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>

namespace {

using ktv::test::log_capture;
namespace fs = std::filesystem;

// Drives the kiosk menu and the shader management dialog by sending the events their controls
// would send, then reads controls, files, settings and log. The kiosk tests write the entry file,
// and where needed a password, before they build the dialog; run_with() shows it modally and
// performs one step inside its loop, while prompt_answer stands in for the person at the password
// prompt. The shader tests give the dialog a folder of their own through t_pack_folder and call
// its row and source functions directly.
class kiosk_shader_dialogs : public ktv::test::config_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
    // Both files could be left from an earlier test and would change what the dialogs do. Removing
    // a file that does not exist is no error.
    fs::remove(kiosk_entry_file_path());
    fs::remove(ktv_password_protector::get_password_path());
  }
  void TearDown() override {
    // A password left behind would make later tests meet a prompt.
    fs::remove(ktv_password_protector::get_password_path());
    config_test::TearDown();
  }
};

// Answers every modal dialog but the one under test at once (the password prompt), counting them.
class prompt_answer : public wxModalDialogHook {
 public:
  // Register() comes in the body, after answer_ has been filled, so the hook is complete before a
  // dialog can reach it.
  explicit prompt_answer(std::function<int(wxDialog*)> answer) : answer_(std::move(answer)) { Register(); }
  // The toolkit keeps a pointer to a registered hook, so it must be taken out before the object
  // dies.
  ~prompt_answer() override { Unregister(); }
  int prompts = 0;

 protected:
  int Enter(wxDialog* d) override {
    // wxID_NONE lets the toolkit show the dialog; another value becomes the result of ShowModal()
    // without showing it. The dialog under test therefore still runs its own loop.
    if (!dynamic_cast<ktv_password_protector*>(d)) return wxID_NONE;  // shown as usual
    ++prompts;
    return answer_(d);
  }
  void Exit(wxDialog*) override {}

 private:
  std::function<int(wxDialog*)> answer_;
};

void click(wxWindow& dialog, int id) {
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(dialog.FindWindow(id));
  // The event starts at the button and travels up to the dialog, which handles it. The id must
  // belong to a control of that dialog, as the pointer is used unchecked.
  dialog.FindWindow(id)->GetEventHandler()->ProcessEvent(event);
}

// Runs the dialog modally and does the step inside its loop; the dialog's answer.
int run_with(wxDialog& dialog, std::function<void()> step) {
  // CallAfter only queues the step; it runs when the loop of ShowModal() below handles pending
  // events, so the dialog is already modal by then.
  dialog.CallAfter([&dialog, step = std::move(step)] {
    step();
    // If the step closed the dialog, its own answer stands. If not, the dialog is ended here, as
    // ShowModal() would otherwise never return. In the tests wxID_CANCEL therefore means that the
    // step left the menu open.
    if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
  });
  return dialog.ShowModal();
}

TEST_F(kiosk_shader_dialogs, the_kiosk_file_gives_its_entries_or_none_with_a_notice) {
  const std::string path = kiosk_entry_file_path();
  // The rows set apart a file that cannot be read, which gives the notice KM001, from a valid file
  // without entries, which gives none. Elements right below the root count whatever their name, a
  // nested one does not, and a missing attribute reads as an empty text.
  const struct {
    const char* name;
    const char* file;  // null: no file
    std::vector<std::string> titles;
    const char* first_description;
    bool notice;
  } rows[] = {
      {"no file", nullptr, {}, "", true},
      {"not XML", "this is { not xml", {}, "", true},
      {"empty root", "<kiosk/>", {}, "", false},
      {"entries of any name",
       "<k><Show EntryTitle=\"Act 1\" EntryCommand=\"dmx 1/1 0.5\" EntryDescription=\"The first act\"/>"
       "<other EntryTitle=\"Act 2\"><nested EntryTitle=\"no entry\"/></other></k>",
       {"Act 1", "Act 2"},
       "The first act",
       false},
      {"without attributes", "<k><e/><e EntryDescription=\"only text\"/></k>", {"", ""}, "", false},
      {"non-ASCII titles",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><k><e EntryTitle=\"Ouvert\xC3\xBCre \xE2\x99\xAB\" "
       "EntryDescription=\"gro\xC3\x9F\"/></k>",
       {"Ouvert\xC3\xBCre \xE2\x99\xAB"},
       "gro\xC3\x9F",
       false},
  };
  for (const auto& r : rows) {
    // Removed in every round, so a row without a file does not see the file of the row before.
    fs::remove(path);
    if (r.file) ktv::test::write_file(path, r.file);
    // Capturing starts before the dialog is built, because the entries and the notice are checked
    // with no further call made on it.
    log_capture log;
    ktv_dialog_kioskmode dialog(nullptr, wxID_ANY, "Kiosk Mode");
    std::vector<std::string> titles;
    for (unsigned i = 0; i < dialog.entry_choice->GetCount(); ++i)
      titles.push_back(dialog.entry_choice->GetString(i).utf8_string());
    EXPECT_EQ(titles, r.titles) << r.name;
    EXPECT_EQ(dialog.get_entries().size(), r.titles.size()) << r.name;
    // The first entry's description shows at once, without a choice event.
    EXPECT_EQ(dialog.description->GetValue().utf8_string(), r.first_description) << r.name;
    EXPECT_EQ(log.contains("KM001"), r.notice) << r.name;
    EXPECT_FALSE(dialog.kiosk_ended);
    EXPECT_EQ(dialog.GetTitle(), "Kiosk Mode");
  }
}

TEST_F(kiosk_shader_dialogs, select_runs_the_chosen_entry_only_with_the_password_and_end_needs_it_too) {
  ktv::test::write_file(kiosk_entry_file_path(),
                        "<k><e EntryTitle=\"one\" EntryCommand=\"nosuchdevice 1\" EntryDescription=\"first\"/>"
                        "<e EntryTitle=\"two\" EntryCommand=\"otherdevice 2, thirddevice 3\" "
                        "EntryDescription=\"second\"/></k>");
  {
    // No password: the chosen entry runs at once (its events reach the IO core, which names the
    // device it does not know), and the menu closes.
    ktv_dialog_kioskmode dialog(nullptr, wxID_ANY, "Kiosk Mode");
    // SetSelection() sends no event, so the choice event is sent by hand for the description to
    // follow.
    dialog.entry_choice->SetSelection(1);
    wxCommandEvent chosen(wxEVT_CHOICE, ktv_dialog_kioskmode::kEntryChoiceId);
    dialog.GetEventHandler()->ProcessEvent(chosen);
    EXPECT_EQ(dialog.description->GetValue(), "second");
    log_capture log;
    prompt_answer prompt([](wxDialog*) { return wxID_OK; });
    EXPECT_EQ(run_with(dialog, [&] { click(dialog, ktv_dialog_kioskmode::kSelectId); }), wxID_OK);
    EXPECT_EQ(prompt.prompts, 0);
    // The command holds two events separated by a comma. Neither device exists, so the complaint
    // about each name proves that both events were tried.
    EXPECT_TRUE(log.contains("simulate event: cannot read receiver otherdevice"));
    EXPECT_TRUE(log.contains("simulate event: cannot read receiver thirddevice"));
    EXPECT_FALSE(log.contains("nosuchdevice")) << "only the chosen entry runs";
  }
  std::string why;
  ASSERT_TRUE(write_settings_password(ktv_password_protector::get_password_path(), "s3cret", why)) << why;
  {
    // A wrong password in the prompt runs nothing and the menu stays open; the right one runs.
    ktv_dialog_kioskmode dialog(nullptr, wxID_ANY, "Kiosk Mode");
    log_capture log;
    // The hook's function holds this string by reference, so changing it later changes what the
    // next prompt receives.
    std::string typed = "wrong";
    prompt_answer prompt([&](wxDialog* d) {
      // The cast needs no check, because Enter() passes on password dialogs only.
      static_cast<ktv_password_protector*>(d)->set_entered_text(wxString::FromUTF8(typed));
      // The prompt is confirmed both times; only the text in it decides whether the entry runs.
      return wxID_OK;
    });
    bool still_open = false;
    EXPECT_EQ(run_with(dialog,
                       [&] {
                         click(dialog, ktv_dialog_kioskmode::kSelectId);
                         // Read inside the loop, because run_with() has ended the dialog by the
                         // time it returns.
                         still_open = dialog.IsModal();
                       }),
              wxID_CANCEL);
    EXPECT_TRUE(still_open);
    EXPECT_FALSE(log.contains("simulate event")) << "nothing ran";
    typed = "s3cret";
    // The same dialog is shown a second time. No entry was chosen, so the first one, with
    // "nosuchdevice", runs.
    EXPECT_EQ(run_with(dialog, [&] { click(dialog, ktv_dialog_kioskmode::kSelectId); }), wxID_OK);
    EXPECT_TRUE(log.contains("simulate event: cannot read receiver nosuchdevice"));
    EXPECT_EQ(prompt.prompts, 2);
  }
  // "End Kiosk Mode": the password field decides; the menu closes either way.
  for (const auto& [typed, ended] : {std::pair{"", false}, std::pair{"wrong", false}, std::pair{"s3cret", true}}) {
    // A new dialog for every password, so that kiosk_ended starts out false each time.
    ktv_dialog_kioskmode dialog(nullptr, wxID_ANY, "Kiosk Mode");
    dialog.password->SetValue(typed);
    // The answer is wxID_OK for a wrong password too, so the caller has to look at kiosk_ended to
    // learn whether the mode is over.
    EXPECT_EQ(run_with(dialog, [&] { click(dialog, ktv_dialog_kioskmode::kEndKioskId); }), wxID_OK) << typed;
    EXPECT_EQ(dialog.kiosk_ended, ended) << typed;
  }
  fs::remove(ktv_password_protector::get_password_path());
  ktv_dialog_kioskmode open(nullptr, wxID_ANY, "Kiosk Mode");
  run_with(open, [&] { click(open, ktv_dialog_kioskmode::kEndKioskId); });
  EXPECT_TRUE(open.kiosk_ended) << "without a password set, an empty field ends kiosk mode";
}

// Stands in for the program's effects folder and counts the reloads. The object must outlive a
// dialog that got its links, because the reload function keeps a pointer to it; the list function
// has its own copy of the folder name.
struct t_pack_folder {
  std::string folder;
  int reloads = 0;
  t_shader_dialog_links links() {
    t_shader_dialog_links l;
    l.effects_folder = folder;
    l.list_pack_files = [f = folder] { return list_effect_pack_files_in(f); };
    l.reload_effects = [this] { ++reloads; };
    return l;
  }
};

// Joins the name in column 0 and the state in column 1, giving rows such as "aura.fxpack active".
std::vector<std::string> rows_of(const wxListCtrl& list) {
  std::vector<std::string> rows;
  for (long i = 0; i < list.GetItemCount(); ++i) {
    rows.push_back(list.GetItemText(i, 0).utf8_string() + " " + list.GetItemText(i, 1).utf8_string());
  }
  return rows;
}

TEST_F(kiosk_shader_dialogs, a_double_click_renames_the_pack_and_the_row_follows_only_a_done_rename) {
  t_pack_folder packs{ktv::test::fresh_folder("shader-dialog-packs")};
  for (const char* name : {"Glow.fxpack", "aura.fxpack", "_blur.fxpack", "sys_decode.fxpack", "0-No-Effect.fxpack",
                           "notes.txt", "sub/deep.fxpack", ".hidden.fxpack", "twin.fxpack", "_twin.fxpack"}) {
    fs::create_directories(fs::path(packs.folder + "/" + name).parent_path());
    // Every file holds its own name, so its content later tells which file lies at a path after a
    // failed rename.
    ktv::test::write_file(packs.folder + "/" + name, name);
  }
  ktv_dialog_shaders2 dialog(nullptr, wxID_ANY, "Shaders", packs.links());
  EXPECT_EQ(dialog.GetTitle(), "Shader Management");
  // Nine of the ten files appear, as the hidden one is left out. "deep.fxpack" stands between
  // "notes.txt" and "sys_decode.fxpack" because it is sorted as "sub/deep.fxpack", though only its
  // file name is shown.
  const std::vector<std::string> shown = {
      "0-No-Effect.fxpack system", "_blur.fxpack inactive",    "_twin.fxpack inactive",
      "aura.fxpack active",        "Glow.fxpack active",       "notes.txt active",
      "deep.fxpack active",        "sys_decode.fxpack system", "twin.fxpack active"};
  ASSERT_EQ(rows_of(*dialog.pack_list), shown) << "sorted by full path without regard to case";

  // Looks the row up by the name it shows now, so after a rename the new name has to be asked for.
  const auto row_of = [&](const std::string& name) { return dialog.pack_list->FindItem(-1, wxString::FromUTF8(name)); };
  // Off, and on again: the file and the row follow; every rename reloads the effects.
  dialog.toggle_row(row_of("aura.fxpack"));
  EXPECT_TRUE(fs::exists(packs.folder + "/_aura.fxpack"));
  EXPECT_FALSE(fs::exists(packs.folder + "/aura.fxpack"));
  // The row keeps its place after the rename; a newly sorted list would put "_aura.fxpack" before
  // "_blur.fxpack".
  EXPECT_EQ(rows_of(*dialog.pack_list)[3], "_aura.fxpack inactive");
  dialog.toggle_row(row_of("_aura.fxpack"));
  EXPECT_TRUE(fs::exists(packs.folder + "/aura.fxpack"));
  EXPECT_EQ(rows_of(*dialog.pack_list)[3], "aura.fxpack active");
  dialog.toggle_row(row_of("deep.fxpack"));
  EXPECT_TRUE(fs::exists(packs.folder + "/sub/_deep.fxpack")) << "renamed in its own folder";
  // Off, on, and the pack in the subfolder: three renames, three reloads.
  EXPECT_EQ(packs.reloads, 3);

  // System packs are refused; a rename onto an existing pack fails, is reported, and the row and
  // both files stay as they were.
  log_capture log;
  for (const char* name : {"sys_decode.fxpack", "0-No-Effect.fxpack"}) {
    dialog.toggle_row(row_of(name));
    EXPECT_TRUE(fs::exists(packs.folder + "/" + name)) << name;
  }
  // One error for each refused pack. The count is taken before the twin is tried, whose failure is
  // reported as well.
  EXPECT_EQ(log.errors().size(), 2u);
  EXPECT_TRUE(log.contains("Please do not delete or alter this system shader"));
  // Taking the underscore off would give "twin.fxpack", which exists.
  dialog.toggle_row(row_of("_twin.fxpack"));
  EXPECT_TRUE(log.contains("FX010: The effect pack " + packs.folder +
                           "/_twin.fxpack cannot be renamed: a file of "
                           "the new name exists already"));
  EXPECT_EQ(ktv::test::read_file(packs.folder + "/twin.fxpack"), "twin.fxpack");
  EXPECT_EQ(ktv::test::read_file(packs.folder + "/_twin.fxpack"), "_twin.fxpack");
  EXPECT_EQ(rows_of(*dialog.pack_list)[2], "_twin.fxpack inactive");
  // Still three: neither a refusal nor a failed rename reloads the effects.
  EXPECT_EQ(packs.reloads, 3);
}

TEST_F(kiosk_shader_dialogs, sources_come_from_the_settings_and_ok_stores_them) {
  t_pack_folder packs{ktv::test::fresh_folder("shader-dialog-sources")};
  {
    // No source is built in.
    ktv_dialog_shaders2 dialog(nullptr, wxID_ANY, "Shaders", packs.links());
    EXPECT_EQ(dialog.source->GetCount(), 0u);
    EXPECT_EQ(dialog.source->GetValue(), "");
  }
  // With no list stored, this default becomes the only entry offered, but it is not selected.
  config()->set_string(ktv_shader_section, "shader_default_source", "packs.example.org/50/");
  {
    ktv_dialog_shaders2 dialog(nullptr, wxID_ANY, "Shaders", packs.links());
    ASSERT_EQ(dialog.source->GetCount(), 1u);
    EXPECT_EQ(dialog.source->GetString(0), "packs.example.org/50/");
    EXPECT_EQ(dialog.source->GetSelection(), wxNOT_FOUND) << "nothing chosen yet";
  }
  // A stored list takes the place of the default: the second source is found at index 1, and the
  // default is not in the list that is saved below.
  config()->set_string_array(ktv_shader_section, "shader_download_sources", {"a.example.org/x/", "B.example.org/y/"});
  config()->set_string(ktv_shader_section, "shader_download_source_selected", "b.EXAMPLE.org/y/");
  ktv_dialog_shaders2 dialog(nullptr, wxID_ANY, "Shaders", packs.links());
  EXPECT_EQ(dialog.source->GetSelection(), 1) << "chosen without regard to case";
  dialog.source->Append("c.example.org/z/");
  // The two stored sources have indexes 0 and 1, so the appended one is 2.
  dialog.source->SetSelection(2);
  dialog.choose_download_source();
  EXPECT_EQ(config()->get_string_array(ktv_shader_section, "shader_download_sources"),
            (std::vector<std::string>{"a.example.org/x/", "B.example.org/y/", "c.example.org/z/"}));
  // The fallback "?" would show that the setting is missing, which an empty fallback could hide.
  EXPECT_EQ(config()->get_string(ktv_shader_section, "shader_download_source_selected", "?"), "c.example.org/z/");
  // A typed source that is in no list is no selection.
  dialog.source->SetValue("typed.example.org/");
  dialog.choose_download_source();
  // The typed text is not stored as the selection, and the earlier choice of "c.example.org/z/" is
  // gone as well.
  EXPECT_EQ(config()->get_string(ktv_shader_section, "shader_download_source_selected", ""), "");
}

}  // namespace
