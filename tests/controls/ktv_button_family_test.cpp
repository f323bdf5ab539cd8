// The button family: transport toggles and their glyphs, labels changed through the dialogs, the
// IO forwarding button and the inline edit buffer.

#include "controls/ktv_button_family.h"

#include "controls/ktv_control_dialogs.h"
#include "core/ktv_dialog_provider.h"
#include "control_test_support.h"
#include "widgets/widget_test_support.h"

#include <deque>

namespace {

using ktv::test::counting_widget;

// Answers the controls' dialogs from a script and records what was asked.
struct scripted_dialogs : ktv_control_dialogs {
  std::optional<std::string> enter_text(const std::string& message, const std::string& caption,
                                        const std::string& value) override {
    asked.push_back("text " + message + " / " + caption + " / " + value);
    // Empty unless a test sets it, which stands for a cancelled dialog.
    return text_answer;
  }
  bool ask_yes_no(const std::string& message, const std::string&) override {
    asked.push_back(message);
    return yes;
  }
  t_number_settings_answer number_settings(const t_number_settings_request&) override { return {}; }
  std::optional<std::string> text_answer;
  // The default answer is No, so a test has to ask for Yes explicitly.
  bool yes = false;
  std::vector<std::string> asked;
};

struct scripted_files : ktv_dialog_provider {
  t_file_dialog_answer show_file_dialog(const t_file_dialog_request& request) override {
    // The request is kept even when the scripted answer is a cancel, so tests can check what the
    // dialog was asked to show.
    requests.push_back(request);
    return answer;
  }
  std::vector<t_screen_area> screen_areas() override { return {}; }
  t_file_dialog_answer answer;
  std::vector<t_file_dialog_request> requests;
};

// Reduces the recorded events to their kinds, in order of arrival, so one comparison checks
// number, order and type.
std::vector<t_widget_event_kind> kinds(const counting_widget& parent) {
  std::vector<t_widget_event_kind> out;
  for (const t_widget_event& e : parent.events) out.push_back(e.kind);
  return out;
}
using kind_list = std::vector<t_widget_event_kind>;
constexpr t_widget_event_kind kDoubleClick = t_widget_event_kind::POINTER_DOUBLE_CLICK;
constexpr t_widget_event_kind kEditOpened = t_widget_event_kind::LABEL_EDIT_OPENED;
constexpr t_widget_event_kind kLabelChanged = t_widget_event_kind::LABEL_CHANGED;

class button_family : public ktv::test::control_test {
 protected:
  // The scripted dialogs are locals of the test bodies and are gone by now. The global pointers to
  // them are cleared before the rest is torn down, so no later code can reach them.
  void TearDown() override {
    set_control_dialogs(nullptr);
    set_dialog_provider(nullptr);
    control_test::TearDown();
  }
  // The third field is the pointer code: 0 is a press, 1 a release and 2 a double click.
  const t_pointer_event double_click{0, 0, 2, 0};
};

TEST_F(button_family, a_play_button_shows_the_square_until_a_release_and_only_zero_flips_it) {
  counting_widget parent;
  ktv_playbutton play;
  play.set_parent(&parent, 1);
  EXPECT_TRUE(play.toggled);
  EXPECT_TRUE(play.glyph(1, 1).at(0).rect) << "the stop square right after construction";
  // The press alone does not flip the button; the state is checked after the release that follows.
  play.on_mouse({0, 0, 0, 0});
  play.on_mouse({0, 0, 1, 0});
  EXPECT_FALSE(play.toggled);
  EXPECT_FALSE(play.glyph(1, 1).at(0).rect) << "the play triangle after one release";
  play.show_play_glyph = true;
  // Set directly on the field, so the glyph is tested without a click and without an event to the
  // parent.
  play.toggled = true;
  EXPECT_FALSE(play.glyph(1, 1).at(0).rect) << "kept as a triangle when asked";

  parent.events.clear();
  // Written past setValue so that no event is sent. The 0.5 that follows must then leave both the
  // toggle and the parent alone.
  play.value = 0;
  play.setValue(0.5f);
  EXPECT_TRUE(play.toggled);
  EXPECT_TRUE(parent.events.empty()) << "ignored and not stored";
  // Zero flips whatever state the button is in, here from on to off, and reports a click.
  play.setValue(0);
  EXPECT_FALSE(play.toggled);
  EXPECT_EQ(kinds(parent), kind_list{t_widget_event_kind::BUTTON_CLICKED});
}

TEST_F(button_family, a_pause_button_flips_on_each_value_of_one) {
  struct step {
    float v;
    bool toggled;
  };
  ktv_pausebutton pause;
  ktv_playpausebutton both;
  // Both buttons start toggled, so the first 1 switches them off and the second on again. 0.5 and
  // 0 change nothing, and the last 1 leaves them off for the glyph checks below.
  for (const step& s : {step{1, false}, step{1, true}, step{0.5f, true}, step{0, true}, step{1, false}}) {
    pause.setValue(s.v);
    both.setValue(s.v);
    EXPECT_EQ(pause.toggled, s.toggled) << s.v;
    EXPECT_EQ(both.toggled, s.toggled) << s.v;
  }
  EXPECT_TRUE(pause.glyph(1, 1).at(0).dark_red) << "the bars are red while not toggled";
  EXPECT_TRUE(both.glyph(1, 1).at(0).rect) << "bars while not toggled";
  both.toggled = true;
  EXPECT_FALSE(both.glyph(1, 1).at(0).rect) << "the play triangle while toggled";
}

TEST_F(button_family, an_arrow_points_its_way_and_other_directions_draw_nothing) {
  ktv_arrowbutton arrow;
  struct arrow_case {
    int direction;
    float tip_x, tip_y;  // the point that is not on the base line
  };
  for (const arrow_case& c :
       {arrow_case{0, 0.5f, 0.7f}, arrow_case{1, 0.5f, 0.2f}, arrow_case{2, 0.75f, 0.5f}, arrow_case{3, 0.25f, 0.5f}}) {
    arrow.direction = c.direction;
    const auto shapes = arrow.glyph(3, 1);
    // Asserted before shapes[0] is read, as a direction without a glyph returns an empty list.
    ASSERT_EQ(shapes.size(), 1u);
    // Directions 0 and 1 keep their tip in the second point, 2 and 3 in the third. For direction 2
    // that is the point at x 0.75, for direction 3 the one at x 0.25.
    EXPECT_FLOAT_EQ(shapes[0].x[c.direction < 2 ? 1 : 2], c.tip_x) << c.direction;
    EXPECT_FLOAT_EQ(shapes[0].y[c.direction < 2 ? 1 : 2], c.tip_y) << c.direction;
  }
  // The first value above the four known directions.
  arrow.direction = 4;
  EXPECT_TRUE(arrow.glyph(1, 1).empty());
}

TEST_F(button_family, an_editable_label_changes_only_when_the_entry_is_confirmed) {
  scripted_dialogs dialogs;
  set_control_dialogs(&dialogs);
  counting_widget parent;
  ktv_editabletextbutton b;
  b.set_parent(&parent, 4);
  b.label = "old";
  // No answer is scripted yet, so the dialog is cancelled and the label has to stay.
  b.on_mouse(double_click);
  EXPECT_EQ(b.label, "old");
  EXPECT_EQ(kinds(parent), kind_list{kEditOpened}) << "cancel reports nothing after the dialog opened";
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0], "text Change Text / Enter text / old");

  parent.events.clear();
  dialogs.text_answer = "new";
  b.on_mouse(double_click);
  EXPECT_EQ(b.label, "new");
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
  // two macro arguments. A list with one entry does not need them.
  EXPECT_EQ(kinds(parent), (kind_list{kEditOpened, kLabelChanged})) << "the double click itself is not passed on";
}

TEST_F(button_family, a_cancelled_file_selector_clears_the_name_only_on_yes) {
  scripted_dialogs dialogs;
  scripted_files files;
  set_control_dialogs(&dialogs);
  set_dialog_provider(&files);
  counting_widget parent;
  ktv_filenamebutton b("Patch files (*.ktvartnetpatch)|*.ktvartnetpatch");
  b.set_parent(&parent, 0);
  b.label = "/show/a.ktvartnetpatch";
  b.default_folder = "/show";

  // Two dialogs run in turn: the file dialog is cancelled, then the question whether to clear the
  // name is answered with No. The double click still reaches the parent, unlike with the editable
  // label.
  b.on_mouse(double_click);  // cancelled, No
  EXPECT_EQ(b.label, "/show/a.ktvartnetpatch");
  EXPECT_EQ(kinds(parent), kind_list{kDoubleClick});
  ASSERT_EQ(files.requests.size(), 1u);
  EXPECT_EQ(files.requests[0].wildcard, "Patch files (*.ktvartnetpatch)|*.ktvartnetpatch");
  EXPECT_EQ(files.requests[0].folder, "/show");
  // The whole wildcard string goes into the message, including the part after the bar.
  EXPECT_EQ(files.requests[0].message, "Choose a file of type Patch files (*.ktvartnetpatch)|*.ktvartnetpatch");
  EXPECT_EQ(dialogs.asked, std::vector<std::string>{"Clear filename?"});

  parent.events.clear();
  dialogs.yes = true;
  b.on_mouse(double_click);
  EXPECT_EQ(b.label, "");
  // The parent hears of the changed label before the double click, so a handler of the double
  // click already finds the new name.
  EXPECT_EQ(kinds(parent), (kind_list{kLabelChanged, kDoubleClick}));

  parent.events.clear();
  // The answer is now a confirmed choice of one path. The Yes from the step before is still set,
  // so the new label also shows that a confirmed choice is not cleared.
  files.answer = {true, {"/show/b.ktvartnetpatch"}, 0, 0};
  b.on_mouse(double_click);
  EXPECT_EQ(b.label, "/show/b.ktvartnetpatch");
  EXPECT_EQ(kinds(parent), (kind_list{kLabelChanged, kDoubleClick}));
}

TEST_F(button_family, the_forwarding_button_hands_on_the_raw_io_value) {
  counting_widget parent;
  ktv_internalindexforwarding_textbutton b;
  b.set_parent(&parent, 9);
  // The value from the IO side carries two numbers, 0.5 and the raw 12. The parent must receive
  // 12, which is outside the 0 to 1 range of an ordinary button value.
  b.set_value_from_io({0.5f, 12, IO_VALUE_SET, IO_SOURCE_OSC});
  // A plain setValue has no raw number to hand on, so the parent gets the value itself.
  b.setValue(0.25f);
  ASSERT_EQ(parent.events.size(), 2u);
  EXPECT_EQ(parent.events[0].kind, t_widget_event_kind::VALUE_CHANGED);
  EXPECT_FLOAT_EQ(parent.events[0].value, 12);
  EXPECT_FLOAT_EQ(parent.events[1].value, 0.25f);
  EXPECT_FLOAT_EQ(b.getValue(), 0.25f);
}

TEST(inline_edit, the_label_is_cut_to_fit_the_buffer_with_its_terminating_zero) {
  struct cut_case {
    std::string label;
    size_t capacity;
    size_t expected_bytes;
  };
  // The capacity includes the terminating zero, so 2048 leaves 2047 bytes of text. The two-byte
  // letters fill only 2046 of them, because the next one would be split. For the same reason a
  // single one does not fit into capacity 2 and leaves nothing, while "ab" fits into 3 exactly.
  const std::string ascii(3000, 'a');
  std::string umlauts;
  for (int i = 0; i < 1500; ++i) umlauts += "ä";  // two bytes each
  const cut_case cases[] = {
      {ascii, 2048, 2047}, {"short", 2048, 5}, {umlauts, 2048, 2046}, {"ä", 2, 0}, {"ab", 3, 2}, {"abc", 3, 2},
  };
  for (const cut_case& c : cases) {
    const std::string text = inline_edit_buffer_text(wxString::FromUTF8(c.label), c.capacity);
    EXPECT_EQ(text.size(), c.expected_bytes) << c.label.substr(0, 8) << " in " << c.capacity;
    // A text cut inside a character is not valid UTF-8, and FromUTF8 turns such input into an
    // empty string. The round trip then differs from the text and the check fails.
    EXPECT_TRUE(wxString::FromUTF8(text).utf8_string() == text) << "whole characters only";
  }
}

}  // namespace
