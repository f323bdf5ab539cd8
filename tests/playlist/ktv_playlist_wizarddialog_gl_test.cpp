// The playlist creation wizard's dialog: what each wizard type enables, text files loaded into the
// field (dropped or chosen), dropped files refused by their extension, the lines it hands on.

#include "playlist/ktv_playlist_wizarddialog.h"

#include "core/ktv_dialog_provider.h"
#include "core/ktv_file_io.h"
#include "dialogs/ktv_messagebox.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/dnd.h>
#include <wx/modalhook.h>

namespace {

class wizard_dialog : public ktv::test::config_test {
 protected:
  void SetUp() override {
    // A fatal failure here leaves SetUp at once and gtest skips the test body, so no control is
    // created without a display.
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
    config()->set_bool("/stability/", "open_error_message_boxes", true);
  }
};

// Must be alive before the action that opens a box. It is registered for its own lifetime, so
// leaving the scope gives modal dialogs their normal behaviour back.
class boxes : public wxModalDialogHook {
 public:
  boxes() { Register(); }
  ~boxes() override { Unregister(); }
  std::vector<std::string> captions;

 protected:
  int Enter(wxDialog* d) override {
    if (auto* box = dynamic_cast<ktv_messagebox*>(d)) captions.push_back(box->get_caption().utf8_string());
    // A result other than wxID_NONE makes wxWidgets return it from ShowModal without showing the
    // dialog, so the test does not block.
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}
};

// Keeps the title and filter of the last request and accepts it with `path` as the single chosen
// file.
struct chooser : ktv_dialog_provider {
  std::string path;
  std::string message, wildcard;
  t_file_dialog_answer show_file_dialog(const t_file_dialog_request& r) override {
    message = r.message;
    wildcard = r.wildcard;
    return {true, {path}};
  }
  std::vector<t_screen_area> screen_areas() override { return {}; }
};

void choose_type(ktv_dialog_preload2playlist& d, int type) {
  d.wizard_type->SetSelection(type);
  // SetSelection sends no event, so the radio box event is made by hand. It carries no index; the
  // handler has to read the selection from the control.
  wxCommandEvent event(wxEVT_RADIOBOX, d.wizard_type->GetId());
  d.GetEventHandler()->ProcessEvent(event);
}

// False means that the field has no file drop target. A refused file can still give true, so the
// tests look at the text or the boxes to see what a drop did.
bool drop(ktv_dialog_preload2playlist& d, const std::vector<std::string>& paths) {
  auto* target = dynamic_cast<wxFileDropTarget*>(d.text->GetDropTarget());
  if (!target) return false;
  wxArrayString files;
  for (const auto& p : paths) files.Add(wxString::FromUTF8(p));
  return target->OnDropFiles(0, 0, files);
}

TEST_F(wizard_dialog, the_type_enables_its_fields_and_a_dropped_text_file_becomes_the_lines) {
  const std::string folder = ktv::test::fresh_folder("wizard-dialog");
  ASSERT_TRUE(ktv::write_file_atomically(folder + "/song.txt", "A\nB;C   \nD\n"));
  ASSERT_TRUE(ktv::write_file_atomically(folder + "/other.txt", "X\n"));
  ASSERT_TRUE(ktv::write_file_atomically(folder + "/LOUD.TXT", "L\n"));
  ktv_dialog_preload2playlist d(nullptr, wxID_ANY, "Preload to Playlist");
  // The dialog sets its title from the wizard type and does not keep the one passed to the
  // constructor.
  EXPECT_EQ(d.GetTitle(), "Create Playlist from Preload");
  EXPECT_FALSE(d.text->IsEnabled());
  EXPECT_FALSE(d.browse->IsEnabled());
  EXPECT_TRUE(d.start->IsEnabled());
  EXPECT_TRUE(d.amount->IsEnabled());
  EXPECT_EQ(d.column->GetMin(), 1) << "column 0 names no column of the grid";
  EXPECT_EQ(d.text->GetDropTarget(), nullptr) << "no drops in preload mode";

  // Switching on, off and on again checks that the drop target can be installed a second time
  // after it was removed.
  choose_type(d, 1);
  choose_type(d, 0);
  choose_type(d, 1);
  EXPECT_EQ(d.GetTitle(), "Create Playlist from Textfile");
  EXPECT_TRUE(d.text->IsEnabled());
  EXPECT_FALSE(d.start->IsEnabled());
  boxes shown;
  ASSERT_TRUE(drop(d, {folder + "/LOUD.TXT"})) << "dropping still works after switching";
  // The extension is compared with regard to case, so ".TXT" is refused with a box while ".txt"
  // loads.
  EXPECT_EQ(shown.captions, std::vector<std::string>({"Not supported"}));
  EXPECT_NE(d.text->GetValue().Find("Drop .txt file here"), wxNOT_FOUND) << "the text stays";
  ASSERT_TRUE(drop(d, {folder + "/song.txt", folder + "/other.txt"}));
  EXPECT_EQ(d.collect_text_lines(), 4u) << "only the first file; its final line break leaves an empty line";
  // The blanks after "B;C" are still there and the semicolon does not split the line; trailing
  // blanks are cut later, when the playlist makes its triggers.
  EXPECT_EQ(d.lines, std::vector<std::string>({"A", "B;C   ", "D", ""}));
  ASSERT_TRUE(drop(d, {folder + "/gone.txt"}));
  EXPECT_EQ(d.collect_text_lines(), 4u) << "a file that does not exist changes nothing";
}

TEST_F(wizard_dialog, the_browse_button_loads_the_chosen_file) {
  const std::string folder = ktv::test::fresh_folder("wizard-browse");
  chooser files;
  files.path = folder + "/latin.txt";
  // The byte E9 is not valid UTF-8 here and is read as Latin-1, so it comes out as the two bytes
  // C3 A9. The CR LF pair counts as one line break.
  ASSERT_TRUE(ktv::write_file_atomically(files.path, "caf\xE9\r\nend"));
  ktv_dialog_provider* previous = get_dialog_provider();
  set_dialog_provider(&files);
  ktv_dialog_preload2playlist d(nullptr, wxID_ANY, "Preload to Playlist");
  choose_type(d, 1);
  wxCommandEvent click(wxEVT_BUTTON, ktv_dialog_preload2playlist::kBrowseId);
  d.GetEventHandler()->ProcessEvent(click);
  // `files` is a local object, so the former provider is put back before the checks and the global
  // pointer does not outlive it.
  set_dialog_provider(previous);
  EXPECT_EQ(files.message, "Load txt file");
  EXPECT_EQ(files.wildcard, "*.txt");
  d.collect_text_lines();
  EXPECT_EQ(d.lines, std::vector<std::string>({"caf\xC3\xA9", "end", ""}));
}

}  // namespace
