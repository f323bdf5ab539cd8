// The shared dialogs on the toolkit: the message box's four forms, its answers shown and suppressed
// and its shared place; the notice box of the show, which waits for nobody and stands alone; the expression spin field;
// the windows dialog's automatic output setup and enabling; the stability dialog's controls.

#include "dialogs/ktv_dialogperfstab.h"
#include "dialogs/ktv_dialogwindows.h"
#include "dialogs/ktv_messagebox.h"
#include "dialogs/ktv_noticebox.h"
#include "dialogs/ktv_password_protector.h"
#include "dialogs/ktv_password_record.h"
#include "dialogs/ktv_wxspinctrl.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/modalhook.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <dlfcn.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace {

using ktv::test::log_capture;

// Each test begins with a configuration from the base fixture and with message boxes switched on,
// so a box that fails to appear is the dialog's doing and not a setting's. Tests of the silent
// case switch "open_error_message_boxes" off in their own body.
class dialogs : public ktv::test::config_test {
 protected:
  void SetUp() override {
    // Comes before the base set-up: a fatal failure returns from SetUp at once, and GoogleTest
    // then skips the test body, so no dialog is built where there is no display.
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
    config()->set_bool("/stability/", "open_error_message_boxes", true);
  }
};

// Ends every modal dialog at once with the answer, after letting the test look at it.
class answering : public wxModalDialogHook {
 public:
  // The hook is registered for exactly the lifetime of the object, so its scope decides which
  // dialogs it answers. Tests that need different answers in turn put each hook in a block of its
  // own, which unregisters it before the next one is built.
  answering(int answer, std::function<void(wxDialog*)> look = {}) : answer_(answer), look_(std::move(look)) {
    Register();
  }
  ~answering() override { Unregister(); }
  int shown = 0;

 protected:
  // The toolkit calls this at the start of ShowModal. A result other than wxID_NONE becomes the
  // result of ShowModal and the dialog is never put on screen, so the look function sees a dialog
  // that is built but not shown. An answer of wxID_NONE would let the dialog through and block the
  // test in its modal loop.
  int Enter(wxDialog* d) override {
    ++shown;
    if (look_) look_(d);
    return answer_;
  }
  void Exit(wxDialog*) override {}

 private:
  int answer_;
  std::function<void(wxDialog*)> look_;
};

struct t_form {
  std::string buttons;  // the shown buttons' labels, left to right
  int default_id;
};

// Reads the form from the built box, without showing it. Hidden buttons are left out, and the
// labels follow the order of the id list: yes, no, cancel. The single "Ok" button carries the yes
// id, so it is found under kYesId. Without a default button the default id stays wxID_NONE.
t_form form_of(ktv_messagebox& box) {
  t_form f{"", wxID_NONE};
  for (int id : {ktv_messagebox::kYesId, ktv_messagebox::kNoId, static_cast<int>(wxID_CANCEL)}) {
    auto* b = dynamic_cast<wxButton*>(box.FindWindow(id));
    if (b && b->IsShown()) f.buttons += (f.buttons.empty() ? "" : ",") + b->GetLabel().utf8_string();
  }
  if (auto* d = dynamic_cast<wxButton*>(box.GetDefaultItem())) f.default_id = d->GetId();
  return f;
}

// The rows fix some less obvious choices: wxOK by itself gives the one "Ok" button, while wxOK
// with wxCENTRE gives Yes and No; a Cancel button takes the default even from wxNO_DEFAULT. The
// unattended answer is never Cancel: it is No when wxNO_DEFAULT or kYesDiscardsWork is set, and
// otherwise Yes, or OK for the single button.
TEST_F(dialogs, the_box_takes_its_form_from_three_flags_and_answers_what_its_buttons_say) {
  const struct {
    long style;
    const char* buttons;
    int default_id;
    int suppressed;
  } rows[] = {
      {wxOK, "Ok", ktv_messagebox::kYesId, wxID_OK},
      {wxOK | wxCENTRE, "Yes,No", ktv_messagebox::kYesId, wxID_YES},
      {wxYES_NO | wxICON_QUESTION | wxSTAY_ON_TOP, "Yes,No", ktv_messagebox::kYesId, wxID_YES},
      {wxYES_NO | wxNO_DEFAULT, "Yes,No", ktv_messagebox::kNoId, wxID_NO},
      {wxYES_NO | wxCANCEL, "Yes,No,Cancel", wxID_CANCEL, wxID_YES},
      {wxYES_NO | wxCANCEL | wxNO_DEFAULT, "Yes,No,Cancel", wxID_CANCEL, wxID_NO},
      // A question whose Yes throws away unsaved work: shown as any other, unattended No.
      {wxYES_NO | ktv_messagebox::kYesDiscardsWork, "Yes,No", ktv_messagebox::kYesId, wxID_NO},
      {wxYES_NO | wxCANCEL | ktv_messagebox::kYesDiscardsWork, "Yes,No,Cancel", wxID_CANCEL, wxID_NO},
  };
  for (const auto& r : rows) {
    ktv_messagebox box(nullptr, "Clear entry?", "Playlist", r.style);
    const t_form f = form_of(box);
    EXPECT_EQ(f.buttons, r.buttons) << r.style;
    EXPECT_EQ(f.default_id, r.default_id) << r.style;
    EXPECT_EQ(box.GetTitle(), "Lumeranta: Playlist");
    EXPECT_EQ(ktv_messagebox::suppressed_answer(r.style), r.suppressed) << r.style;
  }
  // Clicked buttons: the single Ok gives the same answer as unattended.
  const struct {
    long style;
    int button, answer;
  } clicks[] = {{wxOK, ktv_messagebox::kYesId, wxID_OK},
                {wxYES_NO, ktv_messagebox::kYesId, wxID_YES},
                {wxYES_NO, ktv_messagebox::kNoId, wxID_NO},
                {wxYES_NO | wxCANCEL, wxID_CANCEL, wxID_CANCEL}};
  for (const auto& c : clicks) {
    ktv_messagebox box(nullptr, "m", "c", c.style);
    // No answering hook is active here, so ShowModal runs its real loop and blocks. The click
    // therefore has to be queued beforehand and is delivered once the loop handles pending events.
    // Capturing the box by reference holds because ShowModal returns before the box leaves its
    // scope.
    box.CallAfter([&box, id = c.button] {
      wxCommandEvent click(wxEVT_BUTTON, id);
      click.SetEventObject(box.FindWindow(id));
      box.FindWindow(id)->GetEventHandler()->ProcessEvent(click);
    });
    EXPECT_EQ(box.ShowModal(), c.answer) << c.style << " " << c.button;
  }
  // A box with just Yes and No still answers Cancel when it is closed without a choice, so callers
  // must handle wxID_CANCEL even if they did not ask for that button.
  ktv_messagebox closed(nullptr, "m", "c", wxYES_NO);
  closed.CallAfter([&closed] { closed.Close(); });
  EXPECT_EQ(closed.ShowModal(), wxID_CANCEL) << "the close box";
}

TEST_F(dialogs, switched_off_boxes_are_logged_and_answer_without_cancel) {
  config()->set_bool("/stability/", "open_error_message_boxes", false);
  // The hook is a trap: a box that still entered the modal machinery would raise the counter, and
  // would answer No where three of the four rows expect something else or where the log entry is
  // checked.
  answering hook(wxID_NO);
  log_capture log;
  const std::pair<long, int> rows[] = {{wxOK, wxID_OK},
                                       {wxYES_NO | wxICON_QUESTION | wxNO_DEFAULT, wxID_NO},
                                       {wxYES_NO | wxCANCEL | wxICON_QUESTION, wxID_YES},
                                       {wxOK | wxCENTRE, wxID_YES}};
  for (auto [style, answer] : rows) {
    ktv_messagebox box(nullptr, "Do you want to\nsave the current show?", "Save current show", style);
    EXPECT_EQ(box.ShowModal(), answer) << style;
  }
  EXPECT_EQ(hook.shown, 0) << "nothing was shown";
  // One notice per box. This has to be fatal because the entries are indexed below. The expected
  // text also shows that the line break in the message becomes a blank, which keeps the log entry
  // on one line.
  ASSERT_EQ(log.notices().size(), 4u);
  EXPECT_EQ(log.notices()[0],
            "Message box not shown (message boxes are off): Save current show: Do you want to save the current show?");
  EXPECT_NE(log.notices()[1].find("answered No"), std::string::npos);
  EXPECT_NE(log.notices()[2].find("answered Yes"), std::string::npos);
}

// The notice boxes that stand: shown dialogs that run no modal loop.
std::vector<wxDialog*> standing_notice_boxes() {
  // Boxes are found through the toolkit's list of top-level windows, since the notice call hands
  // out no pointer. The pointers are good only until a box is closed, so tests collect them again
  // after each change.
  std::vector<wxDialog*> out;
  for (wxWindow* w : wxTopLevelWindows) {
    auto* d = dynamic_cast<wxDialog*>(w);
    if (d && d->IsShown() && !d->IsModal()) out.push_back(d);
  }
  return out;
}

std::string notice_text(wxDialog& box) {
  for (wxWindow* child : box.GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child)) return text->GetLabel().utf8_string();
  }
  return {};
}

// Sends the OK click straight to the box, as no modal loop is there to take it. The box is deleted
// while the pending events are handled, so neither the reference nor a pointer to it may be used
// after this returns.
void press_ok(wxDialog& box) {
  wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
  click.SetEventObject(&box);
  box.ProcessWindowEvent(click);
  wxTheApp->ProcessPendingEvents();  // the box's deletion
}

TEST_F(dialogs, notices_of_the_show_stand_in_one_box_that_waits_for_nobody) {
  answering hook(wxID_OK);
  ASSERT_TRUE(standing_notice_boxes().empty());
  ktv_show_notice_box("LS007: Issues during loading, please check log window", "Error", t_notice_icon::error);
  // This caption already has the "Lumeranta: " prefix and the one before has not; the title
  // checked below carries the prefix once.
  ktv_show_notice_box("ME004 Fonts for Rich Text missing\n\nZz Face", "Lumeranta: Error");
  EXPECT_EQ(hook.shown, 0) << "no modal loop";
  std::vector<wxDialog*> boxes = standing_notice_boxes();
  ASSERT_EQ(boxes.size(), 1u) << "the second notice joins the first box";
  EXPECT_EQ(notice_text(*boxes[0]),
            "LS007: Issues during loading, please check log window\n\nME004 Fonts for Rich Text missing\n\nZz Face");
  EXPECT_EQ(boxes[0]->GetTitle(), "Lumeranta: Error");
  // The newest ones are kept; the same notice again is not repeated.
  for (size_t i = 0; i < kNoticeBoxKept + 1; ++i) {
    // The loop sends notices 0 to kNoticeBoxKept, one more than the box keeps, and each of them
    // twice. With five kept, the two loading notices and "notice 0" drop out and 1 to 5 remain.
    // The expected text below is spelled out for five, so a change of the constant needs a change
    // there too.
    ktv_show_notice_box("notice " + std::to_string(i), "Error");
    ktv_show_notice_box("notice " + std::to_string(i), "Error");
  }
  boxes = standing_notice_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(notice_text(*boxes[0]), "notice 1\n\nnotice 2\n\nnotice 3\n\nnotice 4\n\nnotice 5");
  // Closed, the next notice opens a box of its own.
  press_ok(*boxes[0]);
  EXPECT_TRUE(standing_notice_boxes().empty());
  ktv_show_notice_box("again", "Error");
  boxes = standing_notice_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(notice_text(*boxes[0]), "again");
  press_ok(*boxes[0]);
  // With boxes off nothing is shown.
  config()->set_bool("/stability/", "open_error_message_boxes", false);
  ktv_show_notice_box("unseen", "Error");
  EXPECT_TRUE(standing_notice_boxes().empty());
  EXPECT_EQ(hook.shown, 0);
}

TEST_F(dialogs, every_box_opens_where_the_last_one_was_left) {
  {
    // The inner block matters: the position is stored when the box is destroyed, even though it
    // was never shown. The next box has another style and still opens at the stored place, so the
    // place belongs to all forms together.
    ktv_messagebox box(nullptr, "m", "c", wxOK, wxPoint(400, 300));
    EXPECT_EQ(box.GetPosition(), wxPoint(50, 50)) << "a fresh configuration, whatever the caller passed";
    box.Move(220, 160);
  }
  EXPECT_EQ(config()->get_int("/dialog_message/", "posx", 0), 220);
  EXPECT_EQ(config()->get_int("/dialog_message/", "posy", 0), 160);
  ktv_messagebox next(nullptr, "m", "c", wxYES_NO);
  EXPECT_EQ(next.GetPosition(), wxPoint(220, 160));
}

// Cutting towards zero shows in "-7/2": -3.5 becomes -3, where rounding down would give -4. "^" is
// a power, not the bit operation of C++, and "_pi*2" is cut from 6.28 to 6. Texts with no usable
// result, the empty one included, give no value at all instead of 0.
TEST(spin_expression, typed_arithmetic_is_computed_and_cut_towards_zero) {
  const struct {
    const char* text;
    std::optional<int> value;
  } rows[] = {{"1920*2", 3840},
              {"100+20", 120},
              {"7/2", 3},
              {"-7/2", -3},
              {"1080/2", 540},
              {" 42 ", 42},
              {"2^10", 1024},
              {"sqrt(16)", 4},
              {"_pi*2", 6},
              {"abc", std::nullopt},
              {"(1+2", std::nullopt},
              {"", std::nullopt},
              {"1/0", std::nullopt},
              {"1e300*1e300", std::nullopt}};
  for (const auto& r : rows) {
    std::string error;
    EXPECT_EQ(evaluate_spin_expression(r.text, error), r.value) << r.text;
    // Dividing by zero and overflowing the floating-point range are well-formed expressions
    // without a finite result. For these two the test asks for a missing value but leaves open
    // whether there is an error text.
    if (!r.value && std::string(r.text) != "1/0" && std::string(r.text) != "1e300*1e300") {
      EXPECT_FALSE(error.empty()) << r.text;
    }
  }
}

// Puts the text into the field's entry as typing does (the toolkit's own entry call, looked up in
// the running process: the toolkit's development files are not part of the build).
void type_into(wxSpinCtrl* field, const char* text) {
  using set_text = void (*)(void*, const char*);
  // Searches the libraries already loaded into the process, once for all calls. The field's handle
  // can be passed as an entry because GTK's spin button is derived from it. A failed assertion
  // below leaves this helper only; the calling test goes on.
  static const auto entry_set_text = reinterpret_cast<set_text>(::dlsym(RTLD_DEFAULT, "gtk_entry_set_text"));
  ASSERT_NE(entry_set_text, nullptr);
  entry_set_text(field->GetHandle(), text);
}

TEST_F(dialogs, a_spin_field_computes_its_text_and_keeps_its_value_on_a_bad_one) {
  wxDialog dialog(nullptr, wxID_ANY, "spin");
  auto* field =
      new ktv_wxspinctrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, 0, 10000, 480);
  std::vector<std::string> messages;
  answering hook(wxID_OK, [&](wxDialog* d) {
    if (auto* box = dynamic_cast<ktv_messagebox*>(d)) messages.push_back(box->get_message().utf8_string());
  });
  // Handling one event may queue another, so several rounds are run before the messages are
  // counted. Without this, a check that no message came could pass merely because it was still
  // waiting.
  const auto settle = [] {
    for (int i = 0; i < 5; ++i) wxTheApp->ProcessPendingEvents();
  };
  type_into(field, "1920*2");
  EXPECT_EQ(field->GetTextValue(), "1920*2");
  EXPECT_EQ(field->GetValue(), 3840) << "reading the value computes the text";
  type_into(field, "20000");
  field->apply_typed_expression();
  EXPECT_EQ(field->GetValue(), 10000) << "beyond the range: the nearest bound";
  // Sets a value that differs from both the starting 480 and the bound 10000, so the checks below
  // can tell a kept value from a reset or a clamped one.
  field->SetValue(250);
  type_into(field, "12+");
  EXPECT_EQ(field->GetValue(), 250) << "an unfinished text keeps the value";
  settle();
  EXPECT_TRUE(messages.empty()) << "and says nothing while it is typed";

  // Leaving the field, or Enter in it: a bad text gives one message and the previous value. The
  // focus moves to the dialog's other field as a Tab moves it, in a dialog the display gave no
  // keyboard focus (no window manager activates it here): the toolkit sends the field no focus-out.
  auto* other = new wxButton(&dialog, wxID_ANY, "other", wxPoint(0, 60));
  dialog.Show();
  using grab_call = void (*)(void*);
  using is_focus_call = int (*)(void*);
  static const auto grab_focus = reinterpret_cast<grab_call>(::dlsym(RTLD_DEFAULT, "gtk_widget_grab_focus"));
  static const auto is_focus = reinterpret_cast<is_focus_call>(::dlsym(RTLD_DEFAULT, "gtk_widget_is_focus"));
  ASSERT_TRUE(grab_focus && is_focus);
  // Moves the focus and yields until GTK reports it, at most 500 times, so a display that never
  // complies fails the assertion instead of hanging the test. gtk_widget_is_focus asks for the
  // focus widget within its own window, which can be true even though the window itself is not
  // active.
  const auto focus_to = [&](wxWindow* w) {
    grab_focus(w->GetHandle());
    for (int i = 0; i < 500 && !is_focus(w->GetHandle()); ++i) wxTheApp->Yield(true);
    return is_focus(w->GetHandle()) != 0;
  };
  // The field must own the focus first, otherwise moving to the button would not count as leaving
  // it. After "abc" the text must be back at "250", the last good value, with exactly one message.
  ASSERT_TRUE(focus_to(field));
  type_into(field, "abc");
  ASSERT_TRUE(focus_to(other));
  EXPECT_EQ(field->GetTextValue(), "250");
  settle();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].empty());
  type_into(field, "100+20");
  EXPECT_EQ(field->GetTextValue(), "100+20");
  // The focus is still on the button, so here the Enter key alone must compute the text: "100+20"
  // stands unchanged until the event and reads "120" after it. The message count stays at one
  // because a good text reports nothing.
  wxKeyEvent enter(wxEVT_KEY_DOWN);
  enter.m_keyCode = WXK_RETURN;
  field->GetEventHandler()->ProcessEvent(enter);
  EXPECT_EQ(field->GetValue(), 120);
  EXPECT_EQ(field->GetTextValue(), "120");
  settle();
  EXPECT_EQ(messages.size(), 1u);
}

// The index counts from 0, while the label shown to the user counts from 1: index 2 is labelled
// "Mon.3".
t_monitor_info monitor(int index, int x, int y, int w, int h) {
  t_monitor_info m;
  m.index = index;
  m.x = x;
  m.y = y;
  m.width = w;
  m.height = h;
  return m;
}

// The output rectangle is the bounding box of the ticked monitors. For monitors 1 and 0 the left
// edge is -1280 and the right edge 1920, giving width 3200; the top is 0 and the bottom 100 +
// 1024, giving height 1124. Monitors 0 and 3 span 0 to 12840, which the width field limits to
// 10000.
TEST_F(dialogs, ticked_monitors_give_the_output_rectangle) {
  t_dialogwindows_links links;
  // Ordered by the left edge; the display list's own order is in the indexes.
  links.monitors = {monitor(1, -1280, 100, 1280, 1024), monitor(0, 0, 0, 1920, 1080), monitor(2, 1920, 0, 1920, 1080),
                    monitor(3, 9000, 0, 3840, 2160)};
  ktv_dialogwindows dialog(nullptr, wxID_ANY, "Output Windows", wxDefaultPosition, wxDefaultSize,
                           wxDEFAULT_DIALOG_STYLE, links);
  EXPECT_EQ(dialog.GetTitle(), "Windows Startup Misc");
  EXPECT_EQ(monitor_checkbox_label(links.monitors[2]), "Mon.3(1920x1080) @ 1920/0, Scale 100%)");
  // A value no row expects, so that the first row's x of 0 must really have been written and
  // cannot be left over from the start.
  dialog.out_x->SetValue(7);
  // The boxes are looked up by monitor index, not by place in the list, which is sorted by left
  // edge. SetValue sends no event, so the handler is called by hand once all boxes are set. The
  // event always names the first monitor box, even for the row that ticks just monitor 2: the
  // handler has to read the boxes themselves.
  const auto tick = [&](std::initializer_list<int> indexes) {
    for (int i = 0; i < 4; ++i) {
      auto* box = dynamic_cast<wxCheckBox*>(dialog.FindWindow(ktv_dialogwindows::kFirstMonitorId + i));
      ASSERT_NE(box, nullptr);
      box->SetValue(std::find(indexes.begin(), indexes.end(), i) != indexes.end());
    }
    wxCommandEvent click(wxEVT_CHECKBOX, ktv_dialogwindows::kFirstMonitorId);
    dialog.OnMonitorChecked(click);
  };
  const struct {
    std::initializer_list<int> ticked;
    int x, y, width, height;
  } rows[] = {{{0, 2}, 0, 0, 3840, 1080},
              {{1, 0}, -1280, 0, 3200, 1124},
              {{0, 3}, 0, 0, 10000, 2160},
              {{2}, 1920, 0, 1920, 1080}};
  for (const auto& r : rows) {
    // Both are cleared before each row, so each row proves anew that ticking a monitor switches
    // them on.
    dialog.show_output->SetValue(false);
    dialog.remove_decoration->SetValue(false);
    tick(r.ticked);
    EXPECT_TRUE(dialog.show_output->GetValue());
    EXPECT_TRUE(dialog.remove_decoration->GetValue());
    EXPECT_EQ(dialog.out_x->GetValue(), r.x);
    EXPECT_EQ(dialog.out_y->GetValue(), r.y);
    EXPECT_EQ(dialog.out_width->GetValue(), r.width) << "a union wider than the field reads back as its maximum";
    EXPECT_EQ(dialog.out_height->GetValue(), r.height);
  }
  tick({});
  EXPECT_FALSE(dialog.show_output->GetValue()) << "nothing ticked: no output window";
  EXPECT_EQ(dialog.out_x->GetValue(), 1920) << "the fields keep their values";

  // Other check boxes of the dialog are not monitors.
  dialog.show_output->SetValue(true);
  // No monitor is ticked at this point. If the handler took the lock box for a monitor, it would
  // find nothing ticked and switch the output window off again.
  wxCommandEvent other(wxEVT_CHECKBOX, dialog.lock->GetId());
  dialog.OnMonitorChecked(other);
  EXPECT_TRUE(dialog.show_output->GetValue());
}

TEST_F(dialogs, the_windows_dialog_enables_what_its_choices_need_and_runs_its_actions) {
  t_dialogwindows_links links;
  links.layer_mode_names = {"Normal", "Add"};
  std::vector<std::vector<int>> placed;
  links.place_output_window = [&](int x, int y, int w, int h) {
    placed.push_back({x, y, w, h});
    return true;
  };
  int wizards = 0;
  links.run_dome_wizard = [&] {
    ++wizards;
    return false;
  };
  ktv_dialogwindows dialog(nullptr, wxID_ANY, "Output Windows", wxDefaultPosition, wxDefaultSize,
                           wxDEFAULT_DIALOG_STYLE, links);
  ASSERT_EQ(dialog.blit_mode->GetCount(), 2u);
  wxCommandEvent blank;
  dialog.remember->SetValue(true);
  // Setting a value in code does not run the handlers, so the update is called after each change.
  // Remembering the placement enables the lock but not the position fields; those also need
  // "specify".
  dialog.update_placement_controls(blank);
  EXPECT_FALSE(dialog.main_x->IsEnabled());
  EXPECT_TRUE(dialog.lock->IsEnabled());
  dialog.specify->SetValue(true);
  dialog.update_placement_controls(blank);
  EXPECT_TRUE(dialog.main_height->IsEnabled());
  dialog.different_rendersize->SetValue(false);
  dialog.update_enabled_controls(blank);
  EXPECT_FALSE(dialog.render_width->IsEnabled());

  dialog.out_x->SetValue(-1920);
  dialog.out_y->SetValue(0);
  dialog.out_width->SetValue(1920);
  dialog.out_height->SetValue(1080);
  dialog.OnApplyOutputPlacement(blank);
  EXPECT_EQ(placed, (std::vector<std::vector<int>>{{-1920, 0, 1920, 1080}}));

  // The restart notice follows a cancelled wizard too, while the correction is switched on.
  std::vector<std::string> notices;
  answering hook(wxID_OK, [&](wxDialog* d) {
    if (auto* box = dynamic_cast<ktv_messagebox*>(d)) notices.push_back(box->get_caption().utf8_string());
  });
  // The wizard stub returns false both times, as after a cancel. The first run comes before the
  // correction is ticked and gives no notice, the second gives one, so two runs must leave a
  // single caption in the list.
  dialog.OnDomeProjectionWizard(blank);
  dialog.dome_on_start->SetValue(true);
  dialog.OnDomeProjectionWizard(blank);
  EXPECT_EQ(wizards, 2);
  EXPECT_EQ(notices, std::vector<std::string>{"Restart to activate correction"});

  // The return type has to be written out: a lambda that just throws would be deduced as void and
  // could not be stored as a function returning bool. The handler must catch the exception and log
  // its text, since nothing here catches it.
  links.run_dome_wizard = []() -> bool { throw std::runtime_error("no folder page"); };
  ktv_dialogwindows failing(nullptr, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, links);
  log_capture log;
  failing.OnDomeProjectionWizard(blank);
  EXPECT_TRUE(log.contains("The dome projection correction wizard failed: no folder page"));
}

TEST_F(dialogs, the_stability_dialog_offers_its_controls_and_sets_the_password) {
  ktv_dialogperfstab dialog(nullptr, wxID_ANY, "anything");
  EXPECT_EQ(dialog.GetTitle(), "Stability and Performance");
  EXPECT_EQ(dialog.framerate->GetMin(), 1);
  EXPECT_EQ(dialog.framerate->GetMax(), 240);
  EXPECT_EQ(dialog.FindWindow(ktv_dialogperfstab::kSetPasswordId), dialog.set_password);
  // "Set password": two masked entries, nothing filled in.
  const std::string path = ktv_password_protector::get_password_path();
  ::unlink(path.c_str());
  // Builds the look function for a hook: it fills the two entries before the hook's answer ends
  // the dialog. Message boxes pass through the same hook and are skipped, as they have no entries.
  // The entries are taken in the order of the dialog's children, the password first and its
  // repetition second.
  const auto type = [](const char* first, const char* second) {
    return [=](wxDialog* d) {
      if (dynamic_cast<ktv_messagebox*>(d)) return;
      std::vector<wxTextCtrl*> fields;
      for (wxWindow* child : d->GetChildren()) {
        if (auto* t = dynamic_cast<wxTextCtrl*>(child)) fields.push_back(t);
      }
      ASSERT_EQ(fields.size(), 2u);
      for (wxTextCtrl* t : fields) {
        EXPECT_TRUE(t->HasFlag(wxTE_PASSWORD));
        EXPECT_TRUE(t->GetValue().empty()) << "no password is filled in";
      }
      fields[0]->ChangeValue(first);
      fields[1]->ChangeValue(second);
    };
  };
  wxCommandEvent click;
  {
    answering ok(wxID_OK, type("show", "shew"));
    dialog.OnSetPassword(click);
  }
  EXPECT_FALSE(wxFileExists(path)) << "the two entries differ";
  {
    answering ok(wxID_OK, type("show", "show"));
    dialog.OnSetPassword(click);
  }
  ASSERT_TRUE(wxFileExists(path));
  // The empty second argument is the default record, so the password file alone decides here.
  EXPECT_TRUE(check_settings_password(path, "", "show").unlocked);
  {
    // The entries agree with each other, so nothing but the Cancel answer can keep "other" from
    // being stored. The old password must still unlock afterwards.
    answering cancel(wxID_CANCEL, type("other", "other"));
    dialog.OnSetPassword(click);
  }
  EXPECT_TRUE(check_settings_password(path, "", "show").unlocked) << "Cancel changes nothing";
  {
    answering ok(wxID_OK, type("", ""));
    dialog.OnSetPassword(click);
  }
  EXPECT_FALSE(wxFileExists(path)) << "empty entries remove the protection";
}

// Two sources can protect the settings: the password file and the default record in the
// configuration. Emptying the password removes just the file. The rows cover a file alone, both,
// and a record alone; with a record present the message is PW010, worded by whether there was a
// file to remove.
TEST_F(dialogs, emptying_the_password_says_whether_the_default_record_still_protects) {
  const std::string path = ktv_password_protector::get_password_path();
  const std::optional<std::string> record = make_password_record("show");
  ASSERT_TRUE(record.has_value());
  const struct {
    bool file;
    bool default_record;
    const char* said;
    bool still_locked;
  } rows[] = {
      {true, false, "PW008: The settings password was removed", false},
      {true, true,
       "PW010: The settings password file was removed, but the settings stay protected by the password of the "
       "setting \"/stability/settings_password_default_record\" in config.xml",
       true},
      {false, true,
       "PW010: There was no settings password file to remove; the settings stay protected by the password of the "
       "setting \"/stability/settings_password_default_record\" in config.xml",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.said);
    ::unlink(path.c_str());
    std::string why;
    if (row.file) ASSERT_TRUE(write_settings_password(path, "file", why)) << why;
    config()->set_string("/stability/", "settings_password_default_record", row.default_record ? *record : "");
    std::vector<std::string> boxes;
    log_capture log;
    {
      // Both entries left empty and confirmed; a box that follows is read and closed.
      answering ok(wxID_OK, [&](wxDialog* d) {
        // The hook also sees the password prompt itself. The cast leaves it out, so the list holds
        // nothing but message boxes: one when protection remains, none when it is gone.
        if (auto* box = dynamic_cast<ktv_messagebox*>(d)) boxes.push_back(box->get_message().utf8_string());
      });
      ktv_password_protector prompt(nullptr, wxID_ANY, wxString());
      EXPECT_FALSE(prompt.set_password());
    }
    EXPECT_FALSE(wxFileExists(path));
    EXPECT_TRUE(log.contains(row.said));
    EXPECT_EQ(log.contains("PW008"), !row.still_locked) << "nothing says the protection was removed while it stays";
    EXPECT_EQ(boxes.size(), row.still_locked ? 1u : 0u) << "the operator's own command tells what stayed";
    // Tries an empty password with the file already gone, so the default record alone decides:
    // without one the settings are open, with one they stay locked.
    EXPECT_EQ(
        check_settings_password(path, config()->get_string("/stability/", "settings_password_default_record", ""), "")
            .unlocked,
        !row.still_locked);
  }
  config()->set_string("/stability/", "settings_password_default_record", "");
}

TEST_F(dialogs, open_minidump_directory_reports_a_missing_file_manager) {
  ktv_dialogperfstab dialog(nullptr, wxID_ANY, "anything");
  // No file manager can be started from an empty search path.
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  // The search path belongs to the whole process, so the old value is copied first and put back
  // right after the click, before the check. ProcessEvent runs the handler to its end before it
  // returns, so the handler sees the empty folder as its path. Nothing that could leave the test
  // early may come between the two calls.
  setenv("PATH", ktv::test::fresh_folder("no_programs").c_str(), 1);
  log_capture log;
  wxCommandEvent click(wxEVT_BUTTON, ktv_dialogperfstab::kMinidumpId);
  dialog.minidump_folder_button->GetEventHandler()->ProcessEvent(click);
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(log.contains("S023: Cannot open the folder of the minidumps ("));
}

}  // namespace
