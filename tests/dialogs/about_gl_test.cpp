// "About": its three pages, the marks' legend, KTV's licence with those of the linked libraries, the
// version line, licence edits that are not kept and the position stored when it closes.

#include "app/ktv_dialog_about.h"

#include "support/ktv_config_fixture.h"
#include "support/ktv_modal_answer.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

namespace {

class about : public ktv::test::config_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
  }
};

using working = ktv::test::modal_answer_of<ktv_dialog_about>;

TEST_F(about, three_pages_and_licence_edits_are_not_kept) {
  config()->set_int("/dialogAbout/", "posx", 120);
  config()->set_int("/dialogAbout/", "posy", 80);
  {
    working hook(wxID_OK, [](ktv_dialog_about& d) {
      EXPECT_EQ(d.GetTitle(), "About");
      EXPECT_EQ(d.GetSize(), wxSize(900, 600));
      ASSERT_EQ(d.notebook->GetPageCount(), 3u);
      EXPECT_EQ(d.notebook->GetPageText(0), "Hints");
      EXPECT_EQ(d.notebook->GetPageText(1), "License");
      EXPECT_EQ(d.notebook->GetPageText(2), "About");
      EXPECT_EQ(d.FindWindow(wxID_CANCEL), nullptr) << "only OK";
      d.text_license->SetValue("typed over");
      d.Move(200, 150);
    });
    EXPECT_TRUE(about_dialog_show());
  }
  EXPECT_EQ(config()->get_int("/dialogAbout/", "posx", -1), 200) << "stored when it closes";
  working again(wxID_OK, [](ktv_dialog_about& d) {
    EXPECT_NE(d.text_license->GetValue().Find("GNU General"), wxNOT_FOUND) << "the edit is gone";
  });
  about_dialog_show();

  const wxString hints = ktv_dialog_about::hints_text();
  for (const char* mark : {"(r)", "(p)", "(m)", "(s)", "(e)"}) EXPECT_NE(hints.Find(mark), wxNOT_FOUND) << mark;
  const wxString licence = ktv_dialog_about::licence_text();
  for (const char* library : {"wxWidgets", "FFmpeg", "poppler", "Dear ImGui"})
    EXPECT_NE(licence.Find(library), wxNOT_FOUND);
  EXPECT_NE(ktv_dialog_about::about_text().Find("You are using Palcora "), wxNOT_FOUND);
  // The version in the form the window title, the splash and the update check show.
  const std::string line = std::string("Palcora 7.0.06 BUILD ") + KTV_TEST_BUILD_NUMBER + " -- ";
  EXPECT_NE(ktv_dialog_about::about_text().Find(line), wxNOT_FOUND) << ktv_dialog_about::about_text();
}

}  // namespace
