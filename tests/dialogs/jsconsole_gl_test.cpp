// The JavaScript console window: printing keeps text without a window, the window shows it all when
// first asked for, its text kept across hiding, "Clear", moving while hidden, and its end with the
// main window.

#include "dialogs/ktv_jsconsole.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

namespace {

wxDialog* console_window() {
  for (wxWindow* w : wxTopLevelWindows) {
    if (auto* d = dynamic_cast<wxDialog*>(w); d && d->GetTitle() == "Javascript Console") return d;
  }
  return nullptr;
}

TEST(jsconsole, prints_into_a_hidden_window_that_only_showing_shows) {
  ASSERT_TRUE(ktv::test::gui_available());
  auto* frame = new wxFrame(nullptr, wxID_ANY, "main");
  wxTheApp->SetTopWindow(frame);
  jsconsole_print("first line\n");
  EXPECT_EQ(console_window(), nullptr);  // printing makes no window
  jsconsole_show(true);
  wxDialog* console = console_window();
  ASSERT_NE(console, nullptr);
  auto* text = dynamic_cast<wxTextCtrl*>(console->FindWindow("text"));
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(jsconsole_shown());
  EXPECT_EQ(text->GetValue(), "first line\n");
  // Close hides; the text stays and printing does not show it again.
  wxCommandEvent close(wxEVT_BUTTON, wxID_OK);
  console->ProcessWindowEvent(close);
  EXPECT_FALSE(jsconsole_shown());
  jsconsole_print("second\n");
  EXPECT_FALSE(jsconsole_shown());
  EXPECT_EQ(text->GetValue(), "first line\nsecond\n");
  // Moving while hidden keeps it hidden.
  ktv_jsconsole_move_to(40, 50);
  EXPECT_FALSE(jsconsole_shown());
  // "Clear" empties the window and the kept text.
  wxCommandEvent clear(wxEVT_BUTTON, 7035);
  console->ProcessWindowEvent(clear);
  EXPECT_EQ(text->GetValue(), "");
  EXPECT_EQ(jsconsole_text(), "");
  // With the main window's end the console goes and no later print makes one.
  jsconsole_destroy();
  wxTheApp->ProcessIdle();
  jsconsole_print("late\n");
  EXPECT_FALSE(jsconsole_shown());
  wxTheApp->SetTopWindow(nullptr);
  frame->Destroy();
  wxTheApp->ProcessIdle();
}

}  // namespace
