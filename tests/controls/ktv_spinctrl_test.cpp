// The spin control: typing, selections, Enter, digit steps, the wheel and Tab chains.

#include "controls/ktv_spinctrl.h"

#include "control_test_support.h"
#include "widgets/widget_test_support.h"

#include <memory>

namespace {

using ktv::test::counting_widget;

// Drives the spin control through handle_key, wheel and on_mouse and reads back its text, its
// cursor and the value of the widget it edits. The fixture owns the usual target, a
// counting_widget with the range 0 to 100 that starts at 0.5, and drops it before the base fixture
// is torn down. Tests often write text and cursor directly, since the size of a step depends on
// both. The constants are the key codes handle_key takes.
constexpr int kBack = 8, kDelete = 127, kEnter = 13, kLeft = 314, kUp = 315, kRight = 316, kDown = 317, kTab = 9;

class spin_control : public ktv::test::control_test {
 protected:
  void SetUp() override {
    control_test::SetUp();
    owned_target = std::make_unique<counting_widget>(WIDGET_TYPE_SLIDER);
    owned_target->set_value_range(0, 100);
    owned_target->set_scaled_value(0.5, false);
  }
  void TearDown() override {
    owned_target.reset();
    control_test::TearDown();
  }
  std::unique_ptr<counting_widget> owned_target;
  counting_widget& target() { return *owned_target; }
};

TEST_F(spin_control, typed_keys_edit_the_text_within_its_rules) {
  struct sequence {
    const char* start;
    int cursor;
    std::vector<int> keys;
    const char* text;
    int end_cursor;
  };
  // With max_chars at 8 the text holds seven characters, so a digit typed in the middle pushes the
  // last one out. A point typed into empty text gains a leading zero, which puts the cursor at 2,
  // but after a minus it does not.
  const sequence cases[] = {
      {"0.5000", 6, {'3'}, "0.50003", 7},
      {"0.5000", 6, {'3', '7'}, "0.50003", 7},  // the eighth character is cut off
      {"0.50003", 2, {'7'}, "0.75000", 3},      // the last character falls off
      {"", 0, {'.'}, "0.", 2},
      {"", 0, {'-'}, "-", 1},
      {"", 0, {'-', '.'}, "-.", 2},
      {"12", 2, {'a'}, "12", 2},  // refused
      {"12", 1, {'x', 'y'}, "12", 1},
      {"12", 2, {kBack, kBack, kBack}, "", 0},
      {"12", 0, {kDelete}, "2", 0},
      {"12", 0, {kRight, kRight, kRight, kLeft}, "12", 1},
      {"12", 2, {324 + 4}, "124", 3},  // a keypad digit
      {"1", 1, {391, '5'}, "1.5", 3},  // the keypad decimal key
  };
  for (const sequence& c : cases) {
    ktv_spinctrl s;
    s.max_chars = 8;
    s.text = c.start;
    s.cursor = c.cursor;
    for (int k : c.keys) s.handle_key(k, false);
    EXPECT_EQ(s.text, c.text) << c.start << " at " << c.cursor;
    EXPECT_EQ(s.cursor, c.end_cursor) << c.start << " at " << c.cursor;
  }
}

TEST_F(spin_control, a_selection_goes_before_the_key_acts) {
  ktv_spinctrl s;
  s.max_chars = 8;
  s.text = "1234";
  s.sel_anchor = 1;
  s.sel_end = 3;
  // The selected 23 goes first, leaving 14 with the cursor at 1; then Backspace still acts and
  // takes the 1, so one key press removes three characters.
  s.handle_key(kBack, false);
  EXPECT_EQ(s.text, "4");
  EXPECT_EQ(s.cursor, 0);
  EXPECT_EQ(s.sel_anchor, s.sel_end);
}

TEST_F(spin_control, enter_sets_the_target_when_the_text_is_a_number) {
  counting_widget parent;
  ktv_spinctrl s;
  s.set_parent(&parent, 6);
  s.set_target(&target(), 0, 1.0f);
  EXPECT_EQ(s.text, "0.500000");
  EXPECT_EQ(s.cursor, 3);
  EXPECT_EQ(s.max_chars, 8);
  // A lone minus is accepted while typing but is no number, so Enter leaves the target at 0.5 and
  // sends the parent nothing.
  s.text = "-";
  s.handle_key(kEnter, false);
  EXPECT_NEAR(target().get_scaled_value(), 0.5, 1e-5);
  EXPECT_TRUE(parent.events.empty());
  s.text = "0.25";
  s.handle_key(kEnter, false);
  EXPECT_NEAR(target().get_scaled_value(), 0.25, 1e-5);
  ASSERT_EQ(parent.events.size(), 1u);
  EXPECT_EQ(parent.events[0].kind, t_widget_event_kind::SPIN_EDITED);
  EXPECT_EQ(parent.events[0].index, 6);
  EXPECT_FLOAT_EQ(s.getValue(), 0.25f);

  counting_widget panel(WIDGET_TYPE_PANEL);
  s.set_target(&panel, 0, 2.0f);
  EXPECT_EQ(s.target.raw(), &target()) << "only buttons and sliders are followed";
}

TEST_F(spin_control, up_and_down_step_the_digit_left_of_the_cursor) {
  struct step_case {
    int cursor;
    bool shift;
    int key;
    double expected;
  };
  // The cursor picks the digit: in 12.345 cursor 2 follows the ones and adds 1, cursor 6 the
  // thousandths and adds 0.001. Cursor 0 has no digit on its left and takes the tens, and cursor
  // 3, just past the point, takes the ones. Shift makes the step ten times larger, so cursor 2
  // gives 22.345.
  const step_case cases[] = {
      {2, false, kUp, 13.345}, {2, true, kUp, 22.345},  {6, false, kUp, 12.346},   {0, false, kUp, 22.345},
      {1, false, kUp, 22.345}, {3, false, kUp, 13.345}, {4, false, kDown, 12.245},
  };
  for (const step_case& c : cases) {
    target().set_scaled_value(12.345, false);
    ktv_spinctrl s;
    s.set_target(&target(), 0, 1.0f);
    s.text = "12.345";
    s.cursor = c.cursor;
    s.handle_key(c.key, c.shift);
    EXPECT_NEAR(target().get_scaled_value(), c.expected, 1e-3) << "cursor " << c.cursor << (c.shift ? " shift" : "");
    EXPECT_EQ(s.cursor, c.cursor) << "the cursor keeps its place to the point";
  }
  target().set_scaled_value(12.345, false);
  ktv_spinctrl s;
  s.set_target(&target(), 0, 1.0f);
  s.text = "12.345";
  s.cursor = 2;
  s.handle_key(kUp, false);
  EXPECT_EQ(s.text, "13.3450") << "printed with the old decimals plus one, cut to seven characters";
}

TEST_F(spin_control, the_wheel_steps_like_the_arrow_keys_without_shift) {
  ktv_spinctrl s;
  s.set_target(&target(), 0, 1.0f);
  s.text = "0.5";
  s.cursor = 3;
  // Cursor 3 follows the tenths, so a rotation of 120 is one step of 0.1.
  s.wheel(120);
  EXPECT_NEAR(target().get_scaled_value(), 0.6, 1e-4);
  s.wheel(-120);
  EXPECT_NEAR(target().get_scaled_value(), 0.5, 1e-4);
  config()->set_bool("/windows/misc/", "reverse_mousewheel", true);
  s.wheel(120);
  EXPECT_NEAR(target().get_scaled_value(), 0.4, 1e-4);
}

TEST_F(spin_control, a_time_code_field_steps_the_field_of_the_cursor) {
  counting_widget frames_target(WIDGET_TYPE_SLIDER);
  frames_target.set_value_range(0, 1000000);
  frames_target.set_scaled_value(90, false);  // 3 s at 30 frames per second
  ktv_spinctrl s;
  s.set_target(&frames_target, 1, 1000.0f / 30);
  EXPECT_EQ(s.max_chars, 15);
  EXPECT_EQ(s.text, "00:00:03:00");
  struct tc_case {
    int cursor, key;
    double frames;
  };
  // Each row goes on from the frame count before it: the frame field adds 1, the seconds field 30
  // and the minutes field 60 * 30 = 1800, which takes 121 to 1921.
  for (const tc_case& c :
       {tc_case{11, kUp, 91}, tc_case{8, kUp, 121}, tc_case{5, kUp, 1921}, tc_case{11, kDown, 1920}}) {
    s.cursor = c.cursor;
    s.handle_key(c.key, false);
    EXPECT_NEAR(frames_target.get_scaled_value(), c.frames, 0.5) << "cursor " << c.cursor;
  }
  s.text = "00:00:00:00";
  s.cursor = 11;
  frames_target.set_scaled_value(0, false);
  s.handle_key(kDown, false);
  EXPECT_EQ(frames_target.get_scaled_value(), 0) << "no step below zero";
  s.text = "00:00:01:00";
  s.cursor = 11;
  s.handle_key('5', false);
  EXPECT_EQ(s.text, "00:00:01:005");
}

TEST_F(spin_control, tab_moves_along_the_links_and_a_single_field_gives_up_its_grabs) {
  ktv_spinctrl first, second, third;
  second.shift_tab_field = &first;
  third.shift_tab_field = &second;
  first.tab_field = &second;
  second.tab_field = &third;
  first.activate();
  first.handle_key(kTab, false);
  EXPECT_TRUE(second.is_editing());
  second.handle_key(kTab, true);
  EXPECT_TRUE(first.is_editing());
  // third has no tab_field, so the way to the start runs back over the shift_tab_field links,
  // through second to first.
  third.handle_key(kTab, false);  // the last field: to the start of its chain
  EXPECT_TRUE(first.is_editing());

  ktv_spinctrl alone;
  alone.activate();
  alone.handle_key(kTab, false);
  EXPECT_FALSE(alone.is_editing());
  EXPECT_FALSE(alone.ktv_mouse_receiver::has_grab());

  ktv_spinctrl a, b;  // a ring ends where it closes
  a.shift_tab_field = &b;
  b.shift_tab_field = &a;
  // Walking back from a reaches b, whose link leads to a again; the walk has to stop there or it
  // would never end.
  a.handle_key(kTab, false);
  EXPECT_TRUE(b.is_editing());
}

TEST_F(spin_control, while_idle_the_text_follows_the_target_and_while_editing_shows_the_cursor) {
  ktv_spinctrl s;
  s.set_target(&target(), 0, 1.0f);
  EXPECT_EQ(s.shown_text(), "0.5000");
  // The text written by set_target is out of date now; an idle field prints from the target, here
  // with fewer decimals for the longer whole part.
  target().set_scaled_value(12.5, false);
  EXPECT_EQ(s.shown_text(), "12.50");
  s.on_mouse({0, 0, -2, 0});
  EXPECT_TRUE(s.is_editing());
  s.cursor = 2;
  EXPECT_EQ(s.shown_text(), "12|.50");
  s.on_mouse({0, 0, 3, 0});
  EXPECT_FALSE(s.is_editing());
}

TEST_F(spin_control, the_pointer_places_the_cursor_by_character_widths) {
  ktv_spinctrl s;
  s.text = "1.5";
  s.screen_rect = {100, 0, 140, 20};
  struct hit {
    int x, index;
  };
  // The boundary behind the point lies between x 112 and 113. An x of 200 is past the rect's right
  // edge and clamps to 3, the position after the last character.
  for (const hit& h : {hit{100, 0}, hit{105, 0}, hit{110, 1}, hit{112, 1}, hit{113, 2}, hit{200, 3}}) {
    EXPECT_EQ(s.char_index_at(h.x), h.index) << h.x;
  }
  s.on_mouse({0, 0, 2, 0});
  EXPECT_EQ(s.sel_anchor, 0);
  EXPECT_EQ(s.sel_end, 3);
}

}  // namespace
