// The main frame's "Check for update" command: its settings, its answer on the GUI thread and the
// one message box per check. The server is the test's own on 127.0.0.1.

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <vector>

#include "app/ktv_frame.h"
#include "app/ktv_update_check.h"
#include "dialogs/ktv_messagebox.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_https_test_server.h"
#include "support/ktv_test_env.h"

namespace {

// Answers every box without showing it and keeps its text.
class box_recorder : public wxModalDialogHook {
 public:
  // From here until the destructor, wx offers each modal dialog that supports hooks to Enter
  // before showing it.
  box_recorder() { Register(); }
  ~box_recorder() override { Unregister(); }
  std::vector<std::string> messages;

 protected:
  int Enter(wxDialog* dialog) override {
    // A dialog of another type is recorded under a placeholder, so it still counts as a box and
    // fails the comparison of texts.
    auto* box = dynamic_cast<ktv_messagebox*>(dialog);
    messages.push_back(box ? box->get_message().utf8_string() : "<not a message box>");
    // Any result other than wxID_NONE becomes the dialog's answer without it being shown, so the
    // test does not wait for a click.
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}
};

class update_check_command : public ktv::test::config_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
    // The tests count boxes, so error boxes are switched on explicitly.
    config()->set_bool("/stability/", "open_error_message_boxes", true);
    frame_ = new ktvFrame(nullptr, "Update test", {20, 20}, {400, 300});
  }
  void TearDown() override {
    // The frame goes first, so that it does not outlive the configuration the base class takes
    // down.
    delete frame_;
    config_test::TearDown();
  }
  // Sends the command as the menu would. It returns once the handlers have run, which can be
  // before the server's answer has arrived.
  void check_for_update() {
    wxCommandEvent command(wxEVT_MENU, ktv_menu_id::check_for_update);
    frame_->GetEventHandler()->ProcessEvent(command);
  }
  // Lets queued calls run until the recorder holds count boxes (or a generous number of rounds).
  void wait_for_boxes(const box_recorder& boxes, size_t count) {
    // At most 1500 rounds with a 10 ms pause, about 15 seconds. Running out of rounds is no
    // failure here; the caller has to check the number of boxes.
    for (int i = 0; i < 1500 && boxes.messages.size() < count; ++i) {
      wxTheApp->ProcessPendingEvents();
      wxMilliSleep(10);
    }
  }

  ktvFrame* frame_ = nullptr;
};

TEST_F(update_check_command, without_a_server_address_nothing_is_checked) {
  box_recorder boxes;
  check_for_update();
  // There is no wait before this: without an address the box comes up while the command is still
  // being handled.
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_NE(boxes.messages[0].find("No update server is set"), std::string::npos) << boxes.messages[0];
  // Attribute returns a pointer into the configuration's own data, so the lock is held until the
  // last use of stored.
  std::lock_guard lock(config()->lock());
  const char* stored = config()->find_section(ktv_update_section)->Attribute("base_url");
  // Null would mean that the attribute is absent, while an empty string means that it was written
  // without a value.
  ASSERT_NE(stored, nullptr) << "the empty default is written for the operator to fill in";
  EXPECT_STREQ(stored, "");
}

TEST_F(update_check_command, each_check_shows_one_box_with_the_servers_answer) {
  const std::string folder = ktv::test::fresh_folder("update-command");
  const auto certificate = ktv::test::make_test_certificate(folder, "server");
  // The answer ends in a line break that the expected message does not have, so the version must
  // be trimmed before it is shown.
  ktv::test::https_test_server server(certificate, ktv::test::https_test_server::ok_answer("7.3.1\n"));
  config()->set_string(ktv_update_section, "base_url", server.base_url());
  // The server's own certificate is named as the authority to verify against, since no public
  // authority vouches for it.
  config()->set_string(ktv_update_section, "ca_file", certificate.cert_file);
  config()->set_string(ktv_update_section, "download_site", "the supplier's site");
  const std::string expected = "There is a newer version ( 7.3.1 ) Download it from the supplier's site";

  box_recorder boxes;
  // The recorder is not cleared between checks, so run is also the total number of boxes expected
  // so far. The second round shows that a finished check leaves the command ready for another.
  for (size_t run = 1; run <= 2; ++run) {
    check_for_update();
    wait_for_boxes(boxes, run);
    ASSERT_EQ(boxes.messages.size(), run) << "one box per check";
    EXPECT_EQ(boxes.messages.back(), expected);
  }
}

}  // namespace
