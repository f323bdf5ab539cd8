// The log window's routing: errors and notices reach its text, errors also the application's last
// error text; debug lines never show there. The terminal's share (errors, notices of the start-up,
// developer lines) is written with the time of each line.

#include "app/ktv_logwindow.h"

#include "app/ktv_app.h"
#include "core/ktv_log.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <cstdio>

namespace {

wxTextCtrl* text_of(wxLogWindow& log) {
  wxFrame* frame = log.GetFrame();
  if (!frame) return nullptr;
  for (wxWindow* child : frame->GetChildren()) {
    if (auto* text = dynamic_cast<wxTextCtrl*>(child)) return text;
  }
  return nullptr;
}

TEST(log_window, lines_go_to_the_window_or_the_standard_error_stream_by_level) {
  ktvApp* app = ktv_app();
  ASSERT_NE(app, nullptr);
  app->clear_last_error_text();
  auto* log = new ktv_logwindow(nullptr, "test log", false, false);
  wxLog* previous = wxLog::SetActiveTarget(log);
  const wxLogLevel previous_level = wxLog::GetLogLevel();
  wxLog::SetLogLevel(wxLOG_Max);
  wxLog::SetVerbose(true);

  ::testing::internal::CaptureStderr();
  wxLogWarning("a warning line");
  wxLog::FlushActive();
  EXPECT_TRUE(app->get_last_error_text().empty()) << "a warning leaves the last error text";
  wxLogError("an error line");
  wxLogDebug("a debug line");
  wxLog::FlushActive();
  const std::string err = ::testing::internal::GetCapturedStderr();

  wxTextCtrl* text = text_of(*log);
  ASSERT_NE(text, nullptr);
  const std::string shown = text->GetValue().utf8_string();
  EXPECT_NE(shown.find("a warning line"), std::string::npos);
  EXPECT_NE(shown.find("an error line"), std::string::npos);
  EXPECT_EQ(shown.find("a debug line"), std::string::npos) << "debug lines never reach the window";
  // This test program never ends a start-up: its notices count as the start-up's.
  EXPECT_EQ(err.find("a debug line") != std::string::npos, ktv::terminal::developer_output())
      << "debug lines reach the terminal only for a developer";
  EXPECT_NE(err.find("a warning line"), std::string::npos) << "notices of the start-up reach the terminal";
  EXPECT_EQ(err.find("an error line"), err.rfind("an error line")) << "once";
  const size_t error_at = err.find("an error line");
  ASSERT_NE(error_at, std::string::npos);
  const size_t line_start = err.rfind('\n', error_at) == std::string::npos ? 0 : err.rfind('\n', error_at) + 1;
  EXPECT_EQ(err.substr(line_start + 8, 2), ": ") << "the line starts with its time: " << err;
  EXPECT_EQ(app->get_last_error_text(), "an error line");

  wxFrame* frame = log->GetFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetPosition(), wxPoint(50, 50));
  EXPECT_EQ(frame->GetSize(), wxSize(600, 400));

  wxLog::SetLogLevel(previous_level);
  wxLog::SetVerbose(false);
  delete wxLog::SetActiveTarget(previous);
  app->clear_last_error_text();
}

}  // namespace
