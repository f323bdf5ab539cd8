// The file-name button with the program's own message box, which needs the GUI toolkit: without
// message boxes "Clear filename?" answers Yes, so a cancelled file selector clears the name (a file
// name can be chosen again).

#include "controls/ktv_button_family.h"

#include "core/ktv_dialog_provider.h"
#include "support/ktv_config_fixture.h"

namespace {

using filename_button = ktv::test::config_test;

TEST_F(filename_button, without_message_boxes_a_cancelled_file_selector_clears_the_name) {
  config()->set_bool("/stability/", "open_error_message_boxes", false);
  ASSERT_EQ(get_dialog_provider(), nullptr) << "no file dialog answers: the selector counts as cancelled";
  ktv_filenamebutton b("Any|*");
  b.label = "/show/cleared.txt";
  b.on_mouse({0, 0, 2, 0});
  EXPECT_EQ(b.label, "");
}

}  // namespace
