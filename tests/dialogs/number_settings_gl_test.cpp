// "Integer Settings", the settings dialog of a number field: which controls a field's kind shows, the
// time converted when its format changes, the pool kept across type switches, and what it answers.

#include "controls/ktv_dialog_intcontrol.h"

#include "support/ktv_config_fixture.h"
#include "support/ktv_modal_answer.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

namespace {

// Each test fills a t_number_settings_request, sets up a hook and then calls
// ktv_dialog_intcontrol::ask. The hook comes first because its lambda does its work while the
// dialog is open: it reads the controls and operates them as a user would. Once ask returns, the
// test compares the answer's text and flags with what the lambda left in the controls.
class number_settings : public ktv::test::config_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
  }
};

using working = ktv::test::modal_answer_of<ktv_dialog_intcontrol>;

// In wxWidgets, SetSelection on a radio box sends no event, so the dialog would not notice the
// change. The event is therefore built by hand, after the selection is set, and processed at once;
// the caller can check the result on its next line.
void choose(ktv_dialog_intcontrol& d, wxRadioBox* box, int selection) {
  box->SetSelection(selection);
  wxCommandEvent event(wxEVT_RADIOBOX, box->GetId());
  event.SetInt(selection);
  event.SetEventObject(box);
  d.GetEventHandler()->ProcessEvent(event);
}

TEST_F(number_settings, a_fields_kind_decides_the_controls_and_the_number_comes_back_as_decimal_text) {
  struct t_case {
    bool time, pool;
  };
  // The two flags are independent: each has its own controls, so all four combinations are tried.
  for (const t_case c : {t_case{false, false}, t_case{true, false}, t_case{false, true}, t_case{true, true}}) {
    t_number_settings_request r;
    r.min = 0;
    r.max = 100;
    r.value = 42;
    r.time_value = c.time;
    r.pool_allowed = c.pool;
    // Set in every case, although only a time field shows it; a plain number is answered from
    // r.value. Both are 42, so one expected text serves all four cases.
    r.time_text = "42";
    working hook(wxID_OK, [&](ktv_dialog_intcontrol& d) {
      EXPECT_EQ(d.GetTitle(), "Integer Settings");
      EXPECT_EQ(d.radiobox_type->IsShown(), c.pool);
      EXPECT_EQ(d.text_pool->IsShown(), c.pool);
      EXPECT_EQ(d.radiobox_format->IsShown(), c.time);
      EXPECT_EQ(d.text_time->IsShown(), c.time);
      EXPECT_EQ(d.spin_number->IsShown(), !c.time);
      EXPECT_EQ(d.FindWindow(wxID_CANCEL), nullptr) << "no Cancel: closing applies";
      EXPECT_FALSE(d.is_random_pool_selected());
    });
    const t_number_settings_answer a = ktv_dialog_intcontrol::ask(r);
    EXPECT_TRUE(a.confirmed);
    EXPECT_FALSE(a.pool_type);
    EXPECT_EQ(a.text, "42");
  }
}

TEST_F(number_settings, a_format_switch_converts_the_shown_time) {
  // At 30 frames per second a frame lasts about 33 ms, so the 4 ms used below make up no whole
  // frame.
  config()->set_int("/performance/", "framerate", 30);
  t_number_settings_request r;
  r.min = 0;
  r.max = 100000000;
  // 3723004 ms is 3600000 + 120000 + 3000 + 4, the same time as the text in time_text.
  r.value = 3723004;
  r.time_value = true;
  r.display_format = 1;
  r.time_text = "1h 2m 3s 4ms";
  std::vector<std::string> shown;
  working hook(wxID_OK, [&](ktv_dialog_intcontrol& d) {
    EXPECT_EQ(d.radiobox_format->GetSelection(), 1);
    shown.push_back(d.text_time->GetValue().utf8_string());
    // The order matters, as each switch converts the text then shown, not the original number.
    // Format 2 gives 01:02:03:00 and drops the 4 ms, so format 0 can only give 3723000, and going
    // back to format 1 does not restore them.
    choose(d, d.radiobox_format, 2);
    shown.push_back(d.text_time->GetValue().utf8_string());
    choose(d, d.radiobox_format, 0);
    shown.push_back(d.text_time->GetValue().utf8_string());
    choose(d, d.radiobox_format, 1);
    shown.push_back(d.text_time->GetValue().utf8_string());
  });
  const t_number_settings_answer a = ktv_dialog_intcontrol::ask(r);
  EXPECT_EQ(shown, (std::vector<std::string>{"1h 2m 3s 4ms", "01:02:03:00", "3723000", "1h 2m 3s"}))
      << "the 4 ms are below one frame and lost";
  EXPECT_EQ(a.display_format, 1);
  EXPECT_EQ(a.text, "1h 2m 3s");
}

TEST_F(number_settings, a_pool_opens_selected_and_survives_a_switch_to_number_and_back) {
  t_number_settings_request r;
  r.min = 0;
  r.max = 20;
  r.value = 7;
  r.pool_allowed = true;
  // A non-empty expression makes the dialog open on the pool, while r.value still fills the
  // disabled number control.
  r.expression = "1-3,5";
  working hook(wxID_OK, [&](ktv_dialog_intcontrol& d) {
    EXPECT_TRUE(d.is_random_pool_selected());
    EXPECT_TRUE(d.text_pool->IsEnabled());
    EXPECT_FALSE(d.spin_number->IsEnabled());
    EXPECT_EQ(d.text_pool->GetValue(), "1-3,5");
    EXPECT_EQ(d.spin_number->GetValue(), 7);
    d.text_pool->SetValue("2x4,9");
    choose(d, d.radiobox_type, 0);
    EXPECT_TRUE(d.spin_number->IsEnabled());
    EXPECT_FALSE(d.text_pool->IsEnabled());
    // The value text follows the selected type: 7 from the number control here, although the pool
    // text was edited just before.
    EXPECT_EQ(d.get_value_text(), "7");
    choose(d, d.radiobox_type, 1);
    EXPECT_EQ(d.text_pool->GetValue(), "2x4,9") << "the typed pool comes back";
  });
  const t_number_settings_answer a = ktv_dialog_intcontrol::ask(r);
  EXPECT_TRUE(a.pool_type);
  EXPECT_EQ(a.text, "2x4,9");
}

}  // namespace
