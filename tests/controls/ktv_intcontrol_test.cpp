// Number pools and the number field: grammar, draws, drags, wheel, keys, buttons, the settings
// dialog and what the field shows.

#include "controls/ktv_intcontrol.h"
#include "controls/ktv_number_pool.h"

#include "controls/ktv_control_dialogs.h"
#include "control_test_support.h"
#include "widgets/widget_test_support.h"

#include <map>
#include <set>

namespace {

using ktv::test::counting_widget;

// A piece reads as an optional count, "x", then a number or a range, and becomes {count, low,
// high}: "3x4" gives {3, 4, 4} and "5x7-9" gives {5, 7, 9}. A bad piece is dropped alone and its
// neighbours stay. Spaces count before a number but not after it: " 4" is read, "3 " is skipped.
// An open range "5-" is just 5, while "-5" and a count of 0 give nothing. The count is wider than
// 32 bits, as 4000000000 shows; the drawn numbers are not.
TEST(number_pool, the_grammar_keeps_valid_pieces_and_skips_the_others) {
  struct pool_case {
    const char* text;
    std::vector<t_pool_item> items;
  };
  const pool_case cases[] = {
      {"1,2,3,3x4,2-4,5x7-9", {{1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {3, 4, 4}, {1, 2, 4}, {5, 7, 9}}},
      {"1,,2", {{1, 1, 1}, {1, 2, 2}}},
      {"0x5,-3x5,x5", {}},
      {"5-", {{1, 5, 5}}},
      {"-5", {}},
      {"3 ,4", {{1, 4, 4}}},
      {" 4, +6", {{1, 4, 4}, {1, 6, 6}}},
      {"7-7", {{1, 7, 7}}},
      {"5-2,2-1", {{1, 2, 5}, {1, 1, 2}}},  // written high to low: read low to high
      {"2x3x4,1-2-3,a,3-b,1.5,", {}},
      {"", {}},
      {"99999999999,2", {{1, 2, 2}}},  // beyond the integer range: skipped
      {"4000000000x1", {{4000000000LL, 1, 1}}},
  };
  // The items must come out in the order of the text, so a row fails when pieces are merged or
  // sorted.
  for (const pool_case& c : cases) EXPECT_EQ(number_pool_items(c.text), c.items) << c.text;
}

// The count is a weight, and a range is one entry however many numbers it spans. A pool without a
// usable piece draws 0.
TEST(number_pool, draws_come_from_the_pool_with_each_entry_equally_likely) {
  struct draw_case {
    const char* text;
    // The values a draw may give. A value outside the set fails the row; one that happens not to
    // be drawn does not.
    std::set<int32_t> possible;
  };
  const draw_case cases[] = {
      {"1,2,3,3x4,2-4,5x7-9", {1, 2, 3, 4, 7, 8, 9}},
      {"1,,2", {1, 2}},
      {"7-7", {7}},
      {"5-2", {2, 3, 4, 5}},
      {"2-1", {1, 2}},
      {"nothing", {0}},
      {"", {0}},
  };
  for (const draw_case& c : cases) {
    std::map<int32_t, int> histogram;
    for (int i = 0; i < 600; ++i) ++histogram[number_list_pick(c.text)];
    for (const auto& [v, n] : histogram) {
      EXPECT_TRUE(c.possible.count(v)) << c.text << " gave " << v;
    }
  }
  // "3x4" and a chance of "2-4" make 4 at least three of the twelve entries; 1 is one.
  std::map<int32_t, int> histogram;
  for (int i = 0; i < 3000; ++i) ++histogram[number_list_pick("1,2,3,3x4,2-4,5x7-9")];
  // The pool has 3 + 3 + 1 + 5 = 12 entries, so 3000 draws give about 250 for each. 4 gets its own
  // three and a third of "2-4", about 833, against 250 for 1. The factor 2 leaves room for chance.
  EXPECT_GT(histogram[4], 2 * histogram[1]);
  // "5x7-9" holds five of the twelve entries, about 1250 draws, against about 833 for 4.
  EXPECT_GT(histogram[7] + histogram[8] + histogram[9], histogram[4]);
  // A range over the whole positive integers draws without overflow.
  const int32_t wide = number_list_pick("0-2147483647");
  // The range holds 2147483648 numbers, one more than a signed 32-bit integer can count, so its
  // size needs a wider type.
  EXPECT_GE(wide, 0);
}

// The form of the text decides, not what could be drawn from it: one sign and digits are plain,
// while a leading space already makes " 4" a pool expression.
TEST(number_pool, plain_integers_are_not_pool_expressions) {
  for (const char* plain : {"0", "-12", "+3", "42"}) EXPECT_FALSE(is_pool_expression(plain)) << plain;
  for (const char* pool : {"1,2", "3x4", "1-3", " 4", "-", "x"}) EXPECT_TRUE(is_pool_expression(pool)) << pool;
  EXPECT_FALSE(is_pool_expression(""));
}

// Answers in place of the dialogs: it keeps each settings request for the test to look at and
// returns the answer the test has set beforehand.
struct scripted_settings : ktv_control_dialogs {
  std::optional<std::string> enter_text(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  t_number_settings_answer number_settings(const t_number_settings_request& r) override {
    requests.push_back(r);
    return answer;
  }
  // As constructed it acts as a cancelled dialog. The tests fill it as accepted, pool or plain
  // number, and the text.
  t_number_settings_answer answer;
  std::vector<t_number_settings_request> requests;
};

class number_field : public ktv::test::control_test {
 protected:
  // The dialogs are a local object of the test body and are gone by now, so the global pointer to
  // them must be cleared before another test uses it.
  void TearDown() override {
    set_control_dialogs(nullptr);
    control_test::TearDown();
  }
  // A field 20 pixels high on the screen.
  static void place(ktv_intcontrol& f) { f.screen_rect = {0, 100, 120, 120}; }
};

// The third member of the pointer event tells the action: 0 presses, -1 drags, 1 releases. With
// 100 units on 120 pixels, 60 pixels add 50: from 12 that makes 62, which snaps to 60. Three
// pixels are 2.5 units and snap back to 0. A larger y raises the number.
TEST_F(number_field, a_drag_covers_the_range_in_six_heights_and_snaps_to_the_step) {
  struct drag_case {
    int32_t start, dy;
    int32_t expected;
  };
  // Range 0..100, step 5, a field 20 pixels high: 120 pixels cover the whole range.
  const drag_case cases[] = {{0, 60, 50}, {12, 60, 60}, {0, 1000, 100}, {50, -1000, 0}, {50, -30, 25}, {0, 3, 0}};
  for (const drag_case& c : cases) {
    ktv_intcontrol f(ktv_intcontrol::MODE_PLAIN);
    f.set_range(0, 100, 5);
    f.set_value(c.start);
    place(f);
    counting_widget parent;
    f.set_parent(&parent, 1);
    // The press fixes the number and the height from which the drag is measured, so it has to come
    // first.
    f.on_mouse({10, 100, 0, 0});
    f.on_mouse({10, 100 + c.dy, -1, 0});
    EXPECT_EQ(f.get_value(), c.expected) << c.start << " by " << c.dy;
    EXPECT_EQ(parent.events.back().kind, t_widget_event_kind::NUMBER_DRAGGED) << "a drag reports that it drags";
    f.on_mouse({10, 100 + c.dy, 1, 0});
    EXPECT_EQ(parent.events.back().kind, t_widget_event_kind::NUMBER_CHANGED);
  }
  // A wide range moves at most 50 steps over six heights.
  ktv_intcontrol wide(ktv_intcontrol::MODE_PLAIN);
  wide.set_range(0, 100000, 1);
  place(wide);
  wide.on_mouse({0, 0, 0, 0});
  wide.on_mouse({0, 5000, -1, 0});
  // 5000 pixels are far beyond the six heights of 120, so the drag ends at its limit of 50 steps
  // of 1.
  EXPECT_EQ(wide.get_value(), 50);
  // A step of 0 from an owner drags in whole numbers instead of dividing by zero.
  ktv_intcontrol zero(ktv_intcontrol::MODE_PLAIN);
  zero.set_range(0, 100, 0);
  place(zero);
  zero.on_mouse({0, 0, 0, 0});
  zero.on_mouse({0, 60, -1, 0});
  // With whole steps the range has 100 of them, more than the 50 a drag covers, so 60 of the 120
  // pixels give 25 and not 50.
  EXPECT_EQ(zero.get_value(), 25);
}

// The rows run in order on one field, so each expected number builds on the row before. Clamping
// may leave the grid of steps: 8 + 3 stops at 10, and the next step down gives 7. The right key
// counts down. A pool stops the buttons, but the wheel still steps.
TEST_F(number_field, wheel_keys_and_buttons_step_and_clamp_and_a_pool_holds_pointer_and_buttons) {
  ktv_intcontrol f(ktv_intcontrol::MODE_POOL);
  f.set_range(0, 10, 3);
  f.set_value(5);
  struct input {
    const char* what;
    std::function<void()> act;
    int32_t expected;
  };
  // The first member names the sending button: 20 counts up, 21 counts down. A double click steps
  // once, as a release does.
  const t_widget_event plus_release{20, 0, 0, t_widget_event_kind::POINTER_RELEASE},
      minus_release{21, 0, 0, t_widget_event_kind::POINTER_RELEASE},
      plus_double{20, 0, 0, t_widget_event_kind::POINTER_DOUBLE_CLICK};
  const std::vector<input> inputs = {
      {"wheel up", [&] { f.wheel(120); }, 8},
      {"wheel up at the end", [&] { f.wheel(120); }, 10},
      {"wheel still", [&] { f.wheel(0); }, 10},
      {"right key", [&] { f.arrow_key(WXK_RIGHT); }, 7},
      {"down key", [&] { f.arrow_key(WXK_DOWN); }, 4},
      {"up key", [&] { f.arrow_key(WXK_UP); }, 7},
      {"other key", [&] { f.arrow_key('a'); }, 7},
      {"minus", [&] { f.on_child_event(minus_release); }, 4},
      {"plus double click", [&] { f.on_child_event(plus_double); }, 7},
      {"plus", [&] { f.on_child_event(plus_release); }, 10},
      {"pool set", [&] { f.pool_expression = "1,2"; }, 10},
      {"plus with a pool", [&] { f.on_child_event(plus_release); }, 10},
      {"minus with a pool", [&] { f.on_child_event(minus_release); }, 10},
      {"wheel with a pool", [&] { f.wheel(-1); }, 7},
  };
  for (const input& i : inputs) {
    i.act();
    EXPECT_EQ(f.get_value(), i.expected) << i.what;
  }
  EXPECT_EQ(f.label, "7 (1,2)") << "the number followed by the pool";

  // The field already exists when the setting changes, so the direction is looked up as the wheel
  // turns: the same 120 now lowers 7 to 4.
  config()->set_bool("/windows/misc/", "reverse_mousewheel", true);
  f.wheel(120);
  EXPECT_EQ(f.get_value(), 4);
}

TEST_F(number_field, the_text_shows_caption_and_number_or_the_disabled_mark) {
  ktv_intcontrol f(ktv_intcontrol::MODE_TIME);
  f.set_range(0, 10000000, 1);
  f.set_caption("Pixel X");
  f.set_value(61000);
  EXPECT_EQ(f.label, "Pixel X 61000");
  f.display_format = 2;
  // The format is a plain member, and the label is built anew by the refresh.
  f.refresh(t_widget_event_kind::NUMBER_CHANGED);
  EXPECT_EQ(f.label, "Pixel X 00:01:01:00") << "30 frames per second";
  f.display_format = 1;
  f.refresh(t_widget_event_kind::NUMBER_CHANGED);
  EXPECT_EQ(f.label, "Pixel X 1m 1s");
  f.set_label("1m 30s");
  // The text is parsed as a time in milliseconds: 60 s + 30 s = 90000.
  EXPECT_EQ(f.get_value(), 90000);

  counting_widget parent;
  f.set_parent(&parent, 0);
  f.set_enabled(false);
  EXPECT_EQ(f.label, "---");
  EXPECT_TRUE(parent.events.empty()) << "a disabled field reports nothing";
  f.set_enabled(true);
  EXPECT_EQ(f.label, "Pixel X 1m 30s");
  // Enabling reports once; neither setting the parent nor disabling added an event.
  EXPECT_EQ(parent.events.size(), 1u);

  f.show_step_buttons = false;
  EXPECT_FLOAT_EQ(f.get_bbox_width(), 6);
  f.show_step_buttons = true;
  EXPECT_FLOAT_EQ(f.get_bbox_width(), 6 + f.plus_button.get_bbox_width() + f.minus_button.get_bbox_width());
}

TEST_F(number_field, io_and_set_value_clamp_and_bad_numbers_change_nothing) {
  ktv_intcontrol f(ktv_intcontrol::MODE_PLAIN);
  f.set_range(-5, 50, 1);
  struct io_case {
    float raw;
    int32_t expected;
  };
  for (const io_case& c : {io_case{7.9f, 7}, io_case{-7.9f, -5}, io_case{1e30f, 50}, io_case{NAN, 50},
                           io_case{INFINITY, 50}, io_case{-3.5f, -3}}) {
    // The second number decides; the 0.5 before it has no effect on the result.
    f.set_value_from_io({0.5f, c.raw, IO_VALUE_SET, IO_SOURCE_OSC});
    EXPECT_EQ(f.get_value(), c.expected) << c.raw;
  }
  f.setValue(12.6f);
  // setValue rounds to the nearest number, where the input path above would give 12.
  EXPECT_EQ(f.get_value(), 13);
  f.setValue(NAN);
  EXPECT_EQ(f.get_value(), 13);
  f.set_range(0, 10, 1);
  EXPECT_EQ(f.get_value(), 10) << "a new range clamps the number";
}

TEST_F(number_field, the_settings_dialog_sets_a_number_a_time_or_a_pool) {
  scripted_settings dialogs;
  set_control_dialogs(&dialogs);
  ktv_intcontrol f(ktv_intcontrol::MODE_POOL);
  f.set_range(0, 20, 1);
  f.set_value(4);
  const t_pointer_event double_click{0, 0, 2, 0};

  f.on_mouse(double_click);  // cancelled
  EXPECT_EQ(f.get_value(), 4);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_TRUE(dialogs.requests[0].pool_allowed);
  EXPECT_EQ(dialogs.requests[0].value, 4);
  EXPECT_EQ(dialogs.requests[0].expression, "") << "a plain number is not offered as a pool";

  // The range ends at 20, so a drawn 99 is clamped to 20. The other entry gives 2 to 5.
  dialogs.answer = {true, true, "5-2,3x99", 0};
  f.on_mouse(double_click);
  EXPECT_TRUE(f.get_value() == 20 || (f.get_value() >= 2 && f.get_value() <= 5)) << f.get_value();
  EXPECT_EQ(f.pool_expression, "5-2,3x99");
  EXPECT_FALSE(f.is_free());

  f.on_mouse(double_click);
  // The request is filled before the answer is applied, so it shows the pool of the previous
  // double click, kept as it was written.
  EXPECT_EQ(dialogs.requests.back().expression, "5-2,3x99");

  dialogs.answer = {true, true, "", 0};
  f.on_mouse(double_click);
  EXPECT_EQ(f.get_value(), 0) << "an empty pool draws 0";

  // A plain answer also removes the pool, which makes the field free again.
  dialogs.answer = {true, false, "12", 0};
  f.on_mouse(double_click);
  EXPECT_EQ(f.get_value(), 12);
  EXPECT_TRUE(f.is_free());
  EXPECT_EQ(f.label, " 12");
}

}  // namespace
