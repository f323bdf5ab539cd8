// The wizard page that picks a folder: its remembered folder and what Next takes from it.

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "dialogs/wx_folder_page.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_test_env.h"

namespace {

// Puts wxFolderPage into a real wizard with one page after it and checks which folder it opens
// with, what it stores in this settings section and what Next does with the typed text.
// make_wizard() fills the three window pointers, so it must run before text_field() and
// press_next(). A remembered folder has to be in the settings before that call, as the page shows
// it from the start.
constexpr const char* kSection = "/filesaving/lastfile/wxfolderwizard";

class folder_page : public ktv::test::config_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
  }
  void TearDown() override {
    // The pointer is null when no wizard was made or the test has destroyed its own; the wizard
    // goes before the settings are torn down.
    if (wizard_) wizard_->Destroy();
    config_test::TearDown();
  }
  // A wizard of the folder page and one page after it, showing the folder page.
  wxFolderPage& make_wizard() {
    wizard_ = new wxWizard(nullptr, wxID_ANY, "Folder test");
    page_ = new wxFolderPage(wizard_, "Folder of the projection files");
    next_page_ = new wxWizardPageSimple(wizard_);
    // Links the pages in both directions; without a following page, Next would finish the wizard
    // instead of turning the page.
    wxWizardPageSimple::Chain(page_, next_page_);
    // Shows the page without RunWizard, so no modal loop blocks the test.
    wizard_->ShowPage(page_);
    return *page_;
  }
  wxTextCtrl& text_field() {
    // Searches direct children only and takes the first text control.
    for (wxWindow* child : page_->GetChildren()) {
      if (auto* text = dynamic_cast<wxTextCtrl*>(child)) return *text;
    }
    throw std::runtime_error("the page has no text field");
  }
  // The wizard's own Next button, as the operator presses it.
  void press_next() {
    auto* next = wxDynamicCast(wizard_->FindWindow(wxID_FORWARD), wxButton);
    ASSERT_NE(next, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, wxID_FORWARD);
    click.SetEventObject(next);
    // A command event travels up from the button to its parents, so the wizard handles it as it
    // does a real click.
    next->GetEventHandler()->ProcessEvent(click);
  }
  std::string stored() {
    // Attribute() returns a pointer into the XML tree, so the lock is held until the text has been
    // copied into the returned string. A missing attribute reads "<missing>", which keeps it apart
    // from an empty one.
    std::lock_guard lock(config()->lock());
    const char* text = config()->find_section(kSection)->Attribute("lastdirname");
    return text ? text : "<missing>";
  }

  wxWizard* wizard_ = nullptr;
  wxFolderPage* page_ = nullptr;
  wxWizardPageSimple* next_page_ = nullptr;
};

TEST_F(folder_page, opens_with_the_home_folder_and_remembers_it_as_the_default) {
  wxFolderPage& page = make_wizard();
  const std::string home = wxGetHomeDir().utf8_string();
  EXPECT_EQ(page.get_path().utf8_string(), home);
  EXPECT_EQ(text_field().GetValue().utf8_string(), home);
  // Building the page is enough to store the default; no button was pressed.
  EXPECT_EQ(stored(), home);
}

TEST_F(folder_page, opens_with_the_remembered_folder) {
  config()->set_string(kSection, "lastdirname", "/srv/shows/dome");
  EXPECT_EQ(make_wizard().get_path().utf8_string(), "/srv/shows/dome");
  EXPECT_EQ(text_field().GetValue().utf8_string(), "/srv/shows/dome");
}

TEST_F(folder_page, next_takes_the_typed_folder_and_an_empty_field_keeps_the_page) {
  struct t_case {
    const char* typed;
    bool leaves;
    const char* path_after;  // null: the remembered folder
  };
  const t_case cases[] = {
      {"/media/projection/dome set 2", true, "/media/projection/dome set 2"},
      {"", false, nullptr},
  };
  for (const auto& c : cases) {
    // Each case starts from new settings, so the first cannot influence the second.
    fresh_config();
    config()->set_string(kSection, "lastdirname", "/srv/shows/dome");
    wxFolderPage& page = make_wizard();
    text_field().SetValue(wxString::FromUTF8(c.typed));
    press_next();
    EXPECT_EQ(wizard_->GetCurrentPage() == next_page_, c.leaves) << c.typed;
    // With the empty field the page stays and get_path() still answers the remembered folder, not
    // an empty path.
    EXPECT_EQ(page.get_path().utf8_string(), c.path_after ? c.path_after : "/srv/shows/dome") << c.typed;
    EXPECT_EQ(stored(), "/srv/shows/dome") << "typing is not choosing in the dialog";
    wizard_->Destroy();
    // Cleared so that TearDown does not destroy the same wizard again.
    wizard_ = nullptr;
  }
}

}  // namespace
