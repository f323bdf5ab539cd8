// The navigable area: Tab and Alt, the key filter, Alt panning instead of the rubber band, the double
// click reset, the switches kept per title, the folded panel and the content matrix.

#include "controls/ktv_draggeablearea_navigatable.h"

#include "control_test_support.h"
#include "widgets/ktv_widget_input.h"

#include <wx/cursor.h>

namespace {

// Feeds keys and pointer events to a ktv_draggeablearea_navigatable without a window and reads
// back its switches, pan mode and navigator. Alt can arrive as a key event or be polled through a
// source function on pointer moves, and both end in pan_mode. Pan mode decides whether a drag
// moves the content or draws the rubber band. The source is shared by all areas, so the fixture
// removes it after each test.
class navigable : public ktv::test::control_test {
 protected:
  void TearDown() override {
    set_navigatable_alt_source(nullptr);
    control_test::TearDown();
  }
  static ktv_wxkeyevent key(int code, int32_t kind) {
    // Only up and down have their own wx event type here; a KEY_CHAR travels in a key-down event,
    // and the separate kind argument tells them apart.
    wxKeyEvent e(kind == ktv_wxkeyevent::KEY_UP ? wxEVT_KEY_UP : wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    return ktv_wxkeyevent(e, kind);
  }
  static t_pointer_event pointer(int32_t code, int x, int y) {
    t_pointer_event e;
    e.code = code;
    e.x = x;
    e.y = y;
    return e;
  }
};

TEST_F(navigable, tab_and_alt_are_taken_and_other_keys_pass_on) {
  struct row {
    int code;
    int32_t kind;
    t_eventreceiver_event_result answer;
    bool navigator_shown, pan;
  };
  // The rows run in order on one area, so each expects the state left by those before it. Tab
  // switches on key down only: the first down hides the navigator, the up is consumed without
  // effect and the second down shows it again.
  const row rows[] = {
      {WXK_TAB, ktv_wxkeyevent::KEY_DOWN, EVENT_CONSUMED, false, false},
      {WXK_TAB, ktv_wxkeyevent::KEY_UP, EVENT_CONSUMED, false, false},
      {WXK_TAB, ktv_wxkeyevent::KEY_DOWN, EVENT_CONSUMED, true, false},
      {WXK_ALT, ktv_wxkeyevent::KEY_DOWN, EVENT_CONSUMED, true, true},
      {'A', ktv_wxkeyevent::KEY_DOWN, EVENT_PASSED_ON, true, true},
      {WXK_TAB, ktv_wxkeyevent::KEY_CHAR, EVENT_PASSED_ON, true, true},
      {WXK_ALT, ktv_wxkeyevent::KEY_UP, EVENT_CONSUMED, true, false},
  };
  ktv_draggeablearea_navigatable area(L"UV View");
  for (const row& r : rows) {
    EXPECT_EQ(area.handle_event(key(r.code, r.kind)), r.answer) << r.code << "/" << r.kind;
    EXPECT_EQ(area.show_navigator, r.navigator_shown) << r.code << "/" << r.kind;
    EXPECT_EQ(area.pan_mode, r.pan) << r.code << "/" << r.kind;
  }
  EXPECT_EQ(widget_requested_cursor(), wxCURSOR_ARROW) << "Alt up restores the default cursor";
  area.key_filter = [](const ktv_wxkeyevent&) { return false; };
  EXPECT_EQ(area.handle_event(key(WXK_TAB, ktv_wxkeyevent::KEY_DOWN)), EVENT_CONSUMED);
  EXPECT_EQ(area.handle_event(key(WXK_ALT, ktv_wxkeyevent::KEY_DOWN)), EVENT_CONSUMED);
  // Both switches still stand as the last row left them, although the two keys were consumed.
  EXPECT_TRUE(area.show_navigator && !area.pan_mode) << "a filter answering false swallows them";
}

TEST_F(navigable, alt_pans_the_content_instead_of_drawing_a_band_and_a_double_click_resets) {
  ktv_draggeablearea_navigatable area(L"Mapping View");
  area.set_bbox({0, 0, 10, 10});
  // Set by hand in place of a layout, since the pointer positions below are pixels within this
  // rectangle.
  area.screen_rect = {0, 0, 200, 200};
  area.navigator.zoom_step(true);
  const double zoomed_x = area.navigator.translate_x;
  bool alt = true;
  // The source refers to the local alt, so a later assignment acts like pressing or releasing the
  // key.
  set_navigatable_alt_source([&] { return alt; });
  // No Alt key event is sent: the move itself asks the source and enters pan mode. The release
  // further down is noticed in the same way, at the next move.
  area.on_mouse(pointer(POINTER_MOVE, 100, 100));
  ASSERT_TRUE(area.pan_mode);
  EXPECT_EQ(widget_requested_cursor(), wxCURSOR_HAND);
  area.on_mouse(pointer(POINTER_PRESS, 100, 100));
  area.on_mouse(pointer(POINTER_DRAG, 140, 100));
  EXPECT_NE(area.navigator.translate_x, zoomed_x) << "the content moved";
  EXPECT_FALSE(area.is_pressed()) << "no rubber band";
  area.on_mouse(pointer(POINTER_DOUBLE_CLICK, 140, 100));
  EXPECT_FLOAT_EQ(area.navigator.zoom, 1.0f);
  alt = false;
  area.on_mouse(pointer(POINTER_MOVE, 100, 100));
  EXPECT_FALSE(area.pan_mode);
  // The first double click reset the zoom to 1, so it must be raised again for the second reset to
  // prove anything.
  area.navigator.zoom_step(true);
  area.on_mouse(pointer(POINTER_DOUBLE_CLICK, 100, 100));
  EXPECT_FLOAT_EQ(area.navigator.zoom, 1.0f) << "also without pan mode";
}

TEST_F(navigable, switches_are_kept_per_title) {
  {
    ktv_draggeablearea_navigatable uv(L"UV View");
    EXPECT_TRUE(uv.show_navigator);
    EXPECT_FALSE(uv.hide_dialog);
    // The title is put in lower case and its space becomes an underscore to form the section name.
    EXPECT_EQ(uv.settings_section(), "/windows/misc/draggeablearea_navigatable/uv_view/");
    uv.show_navigator = false;
    uv.hide_dialog = true;
    EXPECT_EQ(uv.get_panel_width(), 0) << "folded";
  }
  // These are made after the first area is gone, so its switches must have been stored by then.
  // The other title still has its defaults, which shows that the two do not share a section.
  ktv_draggeablearea_navigatable again(L"UV View"), other(L"Mapping View");
  EXPECT_FALSE(again.show_navigator);
  EXPECT_TRUE(again.hide_dialog);
  EXPECT_TRUE(other.show_navigator);
  EXPECT_FLOAT_EQ(other.get_panel_width(), 180);
  EXPECT_FALSE(other.navigator.undo_enabled) << "undo only when the configuration file asks for it";
}

TEST_F(navigable, the_content_matrix_zooms_and_moves_in_normalised_units) {
  ktv_draggeablearea_navigatable area(L"UV View");
  area.set_bbox({0, 0, 4, 2});
  area.navigator.zoom = 2;
  area.navigator.translate_x = 0.25;
  area.navigator.translate_y = 0.5;
  // The matrix is stored by columns, so the translation stands in m[12] and m[13]. With zoom 2
  // they become 0.25 * 4 = 1 and 0.5 * 2 = 1, and the point (1, 1) lands on (3, 3).
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  area.apply_view_to_matrix(m);
  // M(p) = (z p.x + tx w, z p.y + ty h) for p = (1, 1).
  EXPECT_FLOAT_EQ(m[0] * 1 + m[4] * 1 + m[12], 3.0f);
  EXPECT_FLOAT_EQ(m[1] * 1 + m[5] * 1 + m[13], 3.0f);
  EXPECT_FLOAT_EQ(m[10], 1.0f) << "z untouched";
  // The limit is exclusive: a height of 100 pixels is still too low and 101 is enough.
  area.screen_rect = {0, 0, 300, 100};
  EXPECT_FALSE(area.is_tall_enough());
  area.screen_rect = {0, 0, 300, 101};
  EXPECT_TRUE(area.is_tall_enough());
}

}  // namespace
