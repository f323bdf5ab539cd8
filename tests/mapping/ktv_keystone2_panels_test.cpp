// The editor panels' rules and the element inspector's fields: the type filter, the grid flags, the
// common-value test of the pivot inspector, its colour picker, the title field, and the inspector's
// ranges.

#include <string>
#include <vector>

#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_panels.h"
#include "mapping/ktv_keystone2_pivotcontrol.h"
#include "mapping_test_support.h"
#include "support/ktv_imgui_headless.h"

namespace {

using ktv::test::mapping_test;

// Each test gets a new surface, made after the base fixture is up and destroyed before it goes
// down. The message hook is replaced by one that does nothing, so a message the surface raises
// during a test ends there.
class keystone2_panels : public mapping_test {
 protected:
  void SetUp() override {
    mapping_test::SetUp();
    surface_ = std::make_unique<ktv_keystone2>();
    surface_->message_box = [](const std::string&) {};
  }
  void TearDown() override {
    surface_.reset();
    mapping_test::TearDown();
  }
  std::unique_ptr<ktv_keystone2> surface_;
};

TEST_F(keystone2_panels, the_filter_rows_rebuild_both_type_sets) {
  // The rows come from a freshly made panel state, so the test also fixes the defaults: five rows,
  // each visible in the editor, covering types 0, 2, 3, 4 and 5 but not 1.
  std::vector<t_keystone2_type_filter_row> rows = keystone2_panel_state().element_type_filter;
  ASSERT_EQ(rows.size(), 5u);
  keystone2_apply_type_filter(*surface_, rows);
  EXPECT_EQ(surface_->editor_visible_types, (std::set<int32_t>{0, 2, 3, 4, 5}));
  rows[1].in_output = false;  // Softedge
  rows[3].in_editor = false;  // DMX
  // Applying to the same surface again replaces the earlier sets. The two flags act separately:
  // row 1 takes type 2 out of the output set alone, row 3 takes type 4 out of the editor set
  // alone.
  keystone2_apply_type_filter(*surface_, rows);
  EXPECT_EQ(surface_->editor_visible_types, (std::set<int32_t>{0, 2, 3, 5}));
  EXPECT_EQ(surface_->output_visible_types, (std::set<int32_t>{0, 3, 4, 5}));
}

TEST_F(keystone2_panels, grid_flags_follow_the_grid_size) {
  struct flag_case {
    std::pair<int32_t, int32_t> size;
    bool softedge, blacklevel;
    bool softedge_after, blacklevel_after;
  };
  // The first number of the size decides: 1x1 and 1x2 lose both flags, 2x1 and 2x2 keep them. The
  // black level that is off at 2x2 stays off, so the limit clears flags but does not set them.
  const flag_case cases[] = {
      {{1, 1}, true, true, false, false},
      {{2, 1}, true, true, true, true},
      {{1, 2}, false, true, false, false},
      {{2, 2}, true, false, true, false},
  };
  for (const flag_case& c : cases) {
    // The call changes the flags through references, so it works on copies of the constant table's
    // values.
    bool s = c.softedge, b = c.blacklevel;
    keystone2_limit_grid_flags(c.size, s, b);
    EXPECT_EQ(s, c.softedge_after) << c.size.first << "x" << c.size.second;
    EXPECT_EQ(b, c.blacklevel_after) << c.size.first << "x" << c.size.second;
  }
}

TEST_F(keystone2_panels, pivots_share_a_value_within_the_double_epsilon) {
  ktv_keystone2element& e = *surface_->elements.front();
  const auto x = [](const ktv_keystone2pivot& p) { return p.get_absolute_position().first; };
  const auto y = [](const ktv_keystone2pivot& p) { return p.get_absolute_position().second; };
  const t_keystone2_pivot_set column{e.pivots[0], e.pivots[1]};  // one column: same x, other y
  EXPECT_TRUE(keystone2_pivots_share(column, x));
  EXPECT_FALSE(keystone2_pivots_share(column, y));
  // An empty set counts as having no common value, so a caller need not test for it first.
  EXPECT_FALSE(keystone2_pivots_share({}, x));
}

TEST_F(keystone2_panels, the_title_field_holds_63_characters_in_64_bytes) {
  const std::string euro = "\xE2\x82\xAC";
  // Thirty euro signs of three bytes each make 90 bytes. The limit counts bytes, and 63 is 21 x 3,
  // so this cut falls between two characters.
  std::string long_ascii(70, 'a'), long_euro;
  for (int i = 0; i < 30; ++i) long_euro += euro;
  EXPECT_EQ(keystone2_title_for_field(long_ascii), std::string(63, 'a'));
  EXPECT_EQ(keystone2_title_for_field("Door"), "Door");
  const std::string cut = keystone2_title_for_field(long_euro);
  EXPECT_EQ(cut.size(), 63u);  // 21 whole characters
  EXPECT_EQ(cut, long_euro.substr(0, 63));
}

TEST_F(keystone2_panels, inspector_fields_are_clamped_and_one_undo_step_each) {
  ktv_keystone2element& e = *surface_->elements.front();
  // Starting in element mode makes the mode check after the loop meaningful: it can hold only if
  // an inspector call changed the mode.
  e.set_construction_mode(KEYSTONE2_MODE_ELEMENT);
  struct field_case {
    void (ktv_keystone2element::*set)(int32_t);
    int32_t typed;
    int32_t ktv_keystone2element::*field;
    int32_t expected;
  };
  // The cases run in order on one element and their effects add up. The last pivot count, 12
  // limited to 8, is what gives the 8 x 8 = 64 pivots checked after the loop.
  const field_case cases[] = {
      {&ktv_keystone2element::inspector_set_pivots, 1, &ktv_keystone2element::inumpivots, 2},
      {&ktv_keystone2element::inspector_set_pivots, 12, &ktv_keystone2element::inumpivots, 8},
      {&ktv_keystone2element::inspector_set_grade, 300, &ktv_keystone2element::iprecision, 128},
      {&ktv_keystone2element::inspector_set_grade, 0, &ktv_keystone2element::iprecision, 2},
      {&ktv_keystone2element::inspector_set_scale, 0, &ktv_keystone2element::iscale, 1},
      {&ktv_keystone2element::inspector_set_scale, 250, &ktv_keystone2element::iscale, 200},
  };
  for (const field_case& c : cases) {
    // The count is taken anew for each call, so a setter that stores no step, or two, fails in its
    // own case, also when the typed value is out of range.
    const size_t before = e.undo_state_count();
    (e.*c.set)(c.typed);
    EXPECT_EQ(e.*c.field, c.expected) << c.typed;
    EXPECT_EQ(e.undo_state_count(), before + 1) << c.typed;
  }
  EXPECT_EQ(e.construction_mode, KEYSTONE2_MODE_PIVOT);  // "Pivots" always goes to Pivot Mode
  EXPECT_EQ(e.pivots.size(), 64u);
  // Rotation is a float field and does not fit the table's int32_t member pointers, so its upper
  // limit of 9000 is checked separately.
  e.inspector_set_rotation(12345);
  EXPECT_FLOAT_EQ(e.frotation, 9000);
}

// The pivot inspector's colour is the inspector's colour picker: it shows the first pivot's colour,
// and a colour chosen in it goes to every pivot, opaque.
TEST_F(keystone2_panels, the_pivot_inspector_colours_the_pivots_with_its_colour_picker) {
  ktv_keystone2element& e = *surface_->elements.front();
  t_keystone2_pivot_set pivots(e.pivots.begin(), e.pivots.end());
  // Three different channels reveal a swapped one, and the alpha of 0.5 makes the later change to
  // 1 visible.
  for (const auto& p : pivots) p->set_color(0.2f, 0.4f, 0.6f, 0.5f);
  ktv::test::create_headless_imgui(800, 600);
  ImGuiIO& io = ImGui::GetIO();
  const auto frame = [&](float x, float y, bool down) {
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
    ktv::test::headless_window_frame(ImVec2(800, 600), [&] {
      surface_->imgui_pivot_inspector(pivots, false, false, true);
      return true;
    });
  };
  const auto click = [&](float x, float y) {
    // A click takes three frames, since ImGui finds presses and releases by comparing button
    // states between frames: the pointer arrives with the button up, then presses, then releases.
    for (bool down : {false, true, false}) frame(x, y, down);
  };
  // The picker has its colour only once the inspector has been drawn, so one frame runs first with
  // the button up. The tolerance of 0.002 is about half a step of an 8-bit channel.
  frame(0, 0, false);
  const std::array<float, 4> shown = surface_->pivot_control->color_picker.get_colour();
  EXPECT_NEAR(shown[0], 0.2f, 0.002f);
  EXPECT_NEAR(shown[1], 0.4f, 0.002f);
  EXPECT_NEAR(shown[2], 0.6f, 0.002f);
  // The swatch at the window padding opens the chooser below it; its square's upper left corner
  // is full value without saturation: white.
  click(12, 12);
  click(18, 64);
  for (const auto& p : pivots) {
    const t_col4f c = p->get_color();
    EXPECT_GT(c.r, 0.95f);
    EXPECT_GT(c.g, 0.95f);
    EXPECT_GT(c.b, 0.95f);
    EXPECT_FLOAT_EQ(c.a, 1.0f) << "the picker's colour is opaque";
  }
  ImGui::DestroyContext();
}

}  // namespace
