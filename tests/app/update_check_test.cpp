// The update check's message for each answer of the version server, without a network.

#include <gtest/gtest.h>

#include "app/ktv_update_check.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_log_capture.h"

namespace {

// Feeds hand-built results to ktv_update_message and compares the text for the operator, while a
// log capture shows whether an error was recorded. Completed results carry a server text, and one
// result carries only an error string. Both kinds of failure give the same message, so only the
// log tells them apart. The address of the version file is checked separately, as plain text
// joining.
constexpr const char* kError = "An error occurred. Please check the log.";

class update_message : public ktv::test::config_test {};

TEST_F(update_message, each_server_text_gives_its_message) {
  struct t_case {
    const char* body;
    const char* site;
    const char* message;
    const char* logged;  // an error fragment, or null for none
  };
  // Fields compare as numbers, not as text: 7.0.6 and 7.0.06 both end in six and count as equal.
  // The message still quotes the server's own spelling, without the line end.
  const t_case cases[] = {
      {"7.0.06\n", "", "This is the latest version ( web 7.0.06 / this 7.0.06 )", nullptr},
      {"7.0.6", "", "This is the latest version ( web 7.0.6 / this 7.0.06 )", nullptr},
      {"7.1.0", "the supplier's site", "There is a newer version ( 7.1.0 ) Download it from the supplier's site",
       nullptr},
      {"7.1.0 \r\n", "", "There is a newer version ( 7.1.0 ) ", nullptr},
      {"7.0.5", "", "This is a newer version ( web 7.0.5 / this 7.0.06 )", nullptr},
      {"7.x.07", "", "There is a newer version ( 7.x.07 ) ", nullptr},
      // No version number: the check failed, whatever the page says.
      {"7.0", "", kError, "Ill formatted tokens"},
      {"<html><body>Sign in to the hotel network</body></html>", "", kError, "Ill formatted tokens"},
      {"7.x.06", "", kError, "Ill formatted tokens"},
      {"", "", kError, "Ill formatted tokens"},
      {"\xff\xfe"
       "7.0.06",
       "", kError, "Ill formatted tokens"},
  };
  for (const auto& c : cases) {
    // A capture for each row keeps one row's error out of the next row's check.
    ktv::test::log_capture log;
    ktv_update_result result;
    result.state = ktv_update_result::t_state::completed;
    result.body = c.body;
    EXPECT_EQ(ktv_update_message(result, wxString::FromUTF8(c.site)).utf8_string(), c.message) << c.body;
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << c.body;
    } else {
      EXPECT_TRUE(log.errors().empty()) << c.body;
    }
  }
}

TEST_F(update_message, a_failed_request_logs_its_reason) {
  ktv::test::log_capture log;
  ktv_update_result result;
  // The state keeps its default, which must lead to the failure branch and not to reading the
  // empty body.
  result.error = "Connection refused";
  EXPECT_EQ(ktv_update_message(result, "").utf8_string(), kError);
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_EQ(log.errors()[0], "Could not connect: Connection refused");
}

TEST(update_file_url, the_version_file_under_the_base) {
  // The slash is added only where the base lacks it.
  EXPECT_EQ(ktv_update_file_url("https://versions.example/ktv/"), "https://versions.example/ktv/win70.txt");
  EXPECT_EQ(ktv_update_file_url("https://versions.example/ktv"), "https://versions.example/ktv/win70.txt");
}

}  // namespace
