// "Time Warp Setup": filled from "/io/dialog_timewarp", stored back only on OK, the date and time of
// day enabled only for "Date", typed texts kept as typed, a date that seconds cannot hold stored as
// -1 and a stored -1 opening on today.

#include "dialogs/ktv_dialog_timewarp.h"

#include "support/ktv_config_fixture.h"
#include "support/ktv_modal_answer.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/calctrl.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobox.h>
#include <wx/textctrl.h>

namespace {

// The tests talk to the dialog through the configuration: timewarp_setup_dialog opens it, a hook's
// lambda checks and edits the controls, and text and number then read the keys back. The function
// returns true after OK and false after Cancel. Settings stored by one opening are what the next
// one shows, so the steps within a test depend on their order.
class time_warp_setup : public ktv::test::config_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
  }
  std::string text(const char* key) { return config()->get_string("/io/dialog_timewarp", key, "(none)"); }
  // The fallback -99 tells a missing key from -1, which is a value the dialog really stores for a
  // date.
  int number(const char* key) { return config()->get_int("/io/dialog_timewarp", key, -99); }
};

using working = ktv::test::modal_answer_of<ktv_dialog_timewarp>;

// Setting the selection sends no event in wxWidgets, so one is sent by hand. It carries no
// selection number; the dialog has to read the box itself, which is why the box is set first.
void choose_start(ktv_dialog_timewarp& d, int selection) {
  d.radiobox_start_type->SetSelection(selection);
  wxCommandEvent event(wxEVT_RADIOBOX, d.radiobox_start_type->GetId());
  event.SetEventObject(d.radiobox_start_type);
  d.GetEventHandler()->ProcessEvent(event);
}

TEST_F(time_warp_setup, ok_stores_the_six_keys_as_shown_and_cancel_stores_nothing) {
  const wxDateTime day(14, wxDateTime::Mar, 2024);
  working edit(wxID_OK, [&](ktv_dialog_timewarp& d) {
    EXPECT_EQ(d.GetTitle(), "Time Warp Setup");
    EXPECT_EQ(d.radiobox_start_type->GetSelection(), 0);
    EXPECT_FALSE(d.calendar_start_date->IsEnabled()) << "\"Now\" needs no date";
    EXPECT_EQ(d.combo_warp_speed->GetValue(), "10.0");
    EXPECT_EQ(d.combo_run_for->GetValue(), "10");
    choose_start(d, 1);
    EXPECT_TRUE(d.calendar_start_date->IsEnabled());
    EXPECT_TRUE(d.text_start_time->IsEnabled());
    d.calendar_start_date->SetDate(day);
    d.text_start_time->SetValue("20:15");
    d.combo_warp_speed->SetValue("60.0 (1sec ~ 1min)");
    d.combo_run_for->SetValue("25");
    d.choice_run_unit->SetSelection(2);
  });
  ASSERT_TRUE(timewarp_setup_dialog());
  EXPECT_EQ(number("starttimetype"), 1);
  // The date is stored as seconds since 1970 for the start of that day in local time; the time of
  // day has its own key.
  EXPECT_EQ(number("startdate"), static_cast<int>(day.GetTicks()));
  EXPECT_EQ(text("starttime"), "20:15");
  // The whole text is stored, explanation in brackets included, not just the number 60.0.
  EXPECT_EQ(text("warpspeed"), "60.0 (1sec ~ 1min)");
  EXPECT_EQ(text("stepcount"), "25");
  EXPECT_EQ(number("steptype"), 2);

  {
    working cancel(wxID_CANCEL, [&](ktv_dialog_timewarp& d) {
      EXPECT_EQ(d.radiobox_start_type->GetSelection(), 1);
      EXPECT_TRUE(d.calendar_start_date->IsEnabled()) << "enabled at once for a stored \"Date\"";
      EXPECT_TRUE(d.calendar_start_date->GetDate().IsSameDate(day));
      // Five listed values plus 25, which is not among them, make six.
      EXPECT_EQ(d.combo_run_for->GetCount(), 6u) << "the stored 25 joins the list";
      EXPECT_EQ(d.choice_run_unit->GetSelection(), 2);
      choose_start(d, 0);
      EXPECT_FALSE(d.text_start_time->IsEnabled());
      d.combo_warp_speed->SetValue("3");
    });
    EXPECT_FALSE(timewarp_setup_dialog());
  }
  // The cancelled dialog had been switched to 0 and "3"; neither reached the settings.
  EXPECT_EQ(number("starttimetype"), 1) << "Cancel keeps the settings";
  EXPECT_EQ(text("warpspeed"), "60.0 (1sec ~ 1min)");

  working again(wxID_CANCEL, [&](ktv_dialog_timewarp& d) {
    EXPECT_EQ(d.combo_warp_speed->GetCount(), 4u) << "a stored preset is not listed twice";
    // Still six: reopening does not add the stored 25 a second time.
    EXPECT_EQ(d.combo_run_for->GetCount(), 6u);
  });
  timewarp_setup_dialog();
}

TEST_F(time_warp_setup, a_stored_minus_one_opens_on_today_and_a_date_before_1970_stores_minus_one) {
  config()->set_int("/io/dialog_timewarp", "startdate", -1);
  config()->set_int("/io/dialog_timewarp", "starttimetype", 1);
  working edit(wxID_OK, [&](ktv_dialog_timewarp& d) {
    EXPECT_TRUE(d.calendar_start_date->GetDate().IsSameDate(wxDateTime::Today()));
    // A day before 1970 has a negative count of seconds, which is stored as -1 like any other date
    // that does not fit.
    d.calendar_start_date->SetDate(wxDateTime(1, wxDateTime::Jun, 1969));
  });
  ASSERT_TRUE(timewarp_setup_dialog());
  EXPECT_EQ(number("startdate"), -1);
  // The start of 2100 is about 4.1 billion seconds after 1970, while a signed 32-bit number ends
  // at 2147483647, in January 2038.
  EXPECT_EQ(timewarp_date_seconds(wxDateTime(1, wxDateTime::Jan, 2100)), -1) << "beyond 32 bits";
}

}  // namespace
