// The entry dialogs of the curve editor and the date condition: "Enter values" with the caller's
// labels and texts, and "Enter date" with the day the item holds, the time field disabled and the
// chosen day coming back at midnight.

#include "controls/ktv_control_dialogs.h"
#include "dialogs/ktv_dialog_enterrealvalue.h"
#include "dialogs/ktv_getdateortimefromuser.h"

#include "support/ktv_config_fixture.h"
#include "support/ktv_modal_answer.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// Opens the two entry dialogs through the calls the program uses and answers them by a hook
// instead of an operator. A hook is set up before the dialog is asked for; its callback inspects
// and fills the controls, and then the given button code ends the dialog. The tests then compare
// the returned value, which is empty after Cancel.
class entry_dialogs : public ktv::test::config_test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no window is made without a
    // display.
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
  }
};

TEST_F(entry_dialogs, the_value_pair_shows_the_callers_labels_and_answers_the_typed_texts) {
  t_value_pair_request r;
  r.title = "Enter new value pair";
  r.first_label = "X [0..10]:";
  r.second_label = "Y [-1..1]:";
  r.first_value = "5.000000";
  r.second_value = "0.250000";
  for (const int answer : {wxID_OK, wxID_CANCEL}) {
    // The hook must exist before enter_value_pair is called, or the modal dialog would wait for a
    // person. It is made anew in each round because the answer differs.
    ktv::test::modal_answer_of<ktv_dialog_enterrealvalue> hook(answer, [&](ktv_dialog_enterrealvalue& dialog) {
      auto* pair = &dialog;
      // The window keeps its own title; the request's "Enter new value pair" does not appear
      // there.
      EXPECT_EQ(pair->GetTitle(), "Enter values");
      EXPECT_EQ(pair->GetSize(), wxSize(350, 121));
      EXPECT_EQ(pair->label_x->GetLabel(), "X [0..10]:");
      EXPECT_EQ(pair->label_y->GetLabel(), "Y [-1..1]:");
      EXPECT_EQ(pair->text_x->GetValue(), "5.000000");
      // Only the second field is changed, so the result shows both cases: an untouched text comes
      // back as it was given, a typed one as typed, even if it is no number.
      pair->text_y->SetValue("abc");  // anything may be typed
    });
    const auto got = control_dialogs().enter_value_pair(r);
    if (answer == wxID_OK) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->first, "5.000000");
      EXPECT_EQ(got->second, "abc");
    } else {
      EXPECT_FALSE(got.has_value()) << "Cancel changes nothing";
    }
  }
}

TEST_F(entry_dialogs, the_date_entry_shows_the_items_day_and_answers_a_day_at_midnight) {
  const wxDateTime noon(14, wxDateTime::Mar, 2024, 12, 30);
  ktv::test::modal_answer_of<ktv_getdateortimefromuser> hook(wxID_OK, [&](ktv_getdateortimefromuser& dialog) {
    auto* entry = &dialog;
    EXPECT_EQ(entry->GetTitle(), "Enter date");
    EXPECT_TRUE(entry->date_picker->GetValue().IsSameDate(noon));
    // The item's time is 12:30, but the field shows midnight: only the day is taken over.
    EXPECT_EQ(entry->text_time->GetValue(), "00:00:00");
    EXPECT_FALSE(entry->text_time->IsEnabled());
    entry->date_picker->SetValue(wxDateTime(2, wxDateTime::Apr, 2025));
  });
  // The inner GetValue gives milliseconds since 1970 as a wxLongLong, the outer one the plain
  // 64-bit integer.
  const auto day = ktv_getdateortimefromuser::ask_day(static_cast<int64_t>(noon.GetValue().GetValue()));
  ASSERT_TRUE(day.has_value());
  // A wxDateTime built from a day alone is local midnight, so equality here also proves that the
  // 12:30 was dropped.
  EXPECT_EQ(*day, wxDateTime(2, wxDateTime::Apr, 2025).GetValue().GetValue());

  ktv::test::modal_answer_of<ktv_getdateortimefromuser> cancel(wxID_CANCEL, {});
  // An item without a day may open the dialog too; after Cancel there is no day to return.
  EXPECT_FALSE(ktv_getdateortimefromuser::ask_day(std::nullopt).has_value());
}

}  // namespace
