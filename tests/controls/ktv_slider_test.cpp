// Sliders, the labelled slider, the scroll bar and the interface zoom slider.

#include "controls/ktv_slider.h"

#include "control_test_support.h"
#include "support/ktv_imgui_headless.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/widget_test_support.h"

#include <tinyxml.h>

namespace {

using ktv::test::counting_widget;

// Checks slider and scroll bar geometry as plain functions of numbers, then drives the controls
// themselves with wheel, key, pointer and XML input. Input goes straight into methods such as
// on_mouse, and the outcome is read from the value and from the events a counting_widget parent
// has collected. Many steps start from the value the step before left behind, so their order is
// part of the expected numbers. The zoom test also draws GUI frames, in a context it creates and
// destroys itself.
class slider : public ktv::test::control_test {
 protected:
  // The drop test leaves behind a shift source that answers true and a hover widget local to its
  // body. They are cleared before the base teardown because this still goes through
  // g_widgetregistry.
  void TearDown() override {
    set_widget_shift_source({});
    g_widgetregistry->hover_widget = {};
    control_test::TearDown();
  }
};

TEST(slider_geometry, the_value_follows_the_longer_side_and_the_handle_its_size) {
  struct value_case {
    t_bbox rect;
    float x, y, v;
  };
  // The position along the longer side is divided by that side: 12.345 of 100 pixels is 0.12345,
  // kept to three decimals. A square counts as vertical, so y = 10 of 50 gives 0.2. Positions
  // outside the rect clamp to 0 or 1.
  for (const value_case& c : {value_case{{0, 0, 100, 20}, 12.345f, 0, 0.123f}, value_case{{0, 0, 20, 100}, 0, 50, 0.5f},
                              value_case{{0, 0, 50, 50}, 50, 10, 0.2f}, value_case{{10, 10, 110, 30}, 5, 0, 0},
                              value_case{{10, 10, 110, 30}, 500, 0, 1}}) {
    EXPECT_FLOAT_EQ(slider_value_at(c.rect, c.x, c.y), c.v) << c.x << "," << c.y;
  }
  struct handle_case {
    float w, h, v;
    bool horizontal;
    t_bbox px;
  };
  // The expected boxes hold a start and a size, so x2 and y2 are width and height here. The handle
  // ends where the value falls: 0.5 of 40 pixels is 20, less its width of 2 gives 18.
  for (const handle_case& c :
       {handle_case{300, 20, 1, true, {285, 0, 15, 20}}, handle_case{40, 20, 0.5f, true, {18, 0, 2, 20}},
        handle_case{400, 10, 0, true, {0, 0, 10, 10}}, handle_case{20, 100, 0.5f, false, {0, 47, 20, 3}}}) {
    const t_bbox h = slider_handle_pixels(c.w, c.h, c.v, c.horizontal);
    EXPECT_FLOAT_EQ(h.x1, c.px.x1) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(h.y1, c.px.y1) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(h.x2, c.px.x2) << c.w << "x" << c.h << " width";
    EXPECT_FLOAT_EQ(h.y2, c.px.y2) << c.w << "x" << c.h << " height";
  }
}

TEST_F(slider, wheel_steps_and_keys_move_the_value_and_tell_the_parent) {
  counting_widget parent;
  ktv_slider s;
  s.set_parent(&parent, 3);
  EXPECT_FLOAT_EQ(s.getValue(), 0.5f);
  struct step {
    int rotation;
    bool shift;
    float v;
  };
  s.setValue(0.95f);
  // From 0.95 a step with Shift adds 0.1 and stops at 1; one without Shift takes off 0.01, and a
  // rotation of 0 changes nothing.
  for (const step& c : {step{1, true, 1.0f}, step{-1, false, 0.99f}, step{-1, true, 0.89f}, step{0, true, 0.89f}}) {
    s.wheel(c.rotation, c.shift);
    EXPECT_NEAR(s.getValue(), c.v, 1e-6) << c.rotation;
  }
  parent.events.clear();
  s.wheel(1, false);
  ASSERT_EQ(parent.events.size(), 2u);
  EXPECT_EQ(parent.events[0].kind, t_widget_event_kind::VALUE_CHANGED);
  EXPECT_EQ(parent.events[1].kind, t_widget_event_kind::POINTER_DRAG);
  config()->set_bool("/windows/misc/", "reverse_mousewheel", true);
  s.wheel(1, false);
  EXPECT_NEAR(s.getValue(), 0.89f, 1e-6);
  s.arrow_key(WXK_RIGHT, true);
  EXPECT_NEAR(s.getValue(), 0.99f, 1e-6);
  s.arrow_key(WXK_DOWN, false);
  EXPECT_NEAR(s.getValue(), 0.98f, 1e-6);
}

TEST_F(slider, a_release_moves_to_the_pointer_unless_another_slider_takes_the_drop) {
  ktv_slider s, other;
  s.screen_rect = {0, 0, 100, 20};
  g_widgetregistry->hover_widget = &s;
  s.on_mouse({30, 5, 1, 0});
  EXPECT_FLOAT_EQ(s.getValue(), 0.3f) << "a release on itself";
  g_widgetregistry->hover_widget = {};
  s.on_mouse({40, 5, 1, 0});
  EXPECT_FLOAT_EQ(s.getValue(), 0.4f) << "a release over empty space";

  // From here the release lands on another slider, so the value must stay at 0.4; Shift decides
  // whether a route is added.
  g_widgetregistry->hover_widget = &other;
  set_widget_shift_source([] { return false; });
  s.on_mouse({70, 5, 1, 0});
  EXPECT_FLOAT_EQ(s.getValue(), 0.4f);
  EXPECT_FALSE(s.get_outgoing_route(0)) << "no route without Shift";
  set_widget_shift_source([] { return true; });
  s.on_mouse({70, 5, 1, 0});
  s.on_mouse({70, 5, 1, 0});
  EXPECT_TRUE(s.get_outgoing_route(0));
  EXPECT_FALSE(s.get_outgoing_route(1)) << "a second drop adds no route";
  EXPECT_FLOAT_EQ(s.getValue(), 0.4f);

  s.set_default_value(0.25f);
  s.on_mouse({0, 0, 2, 0});
  EXPECT_FLOAT_EQ(s.getValue(), 0.25f);
}

TEST_F(slider, the_slider_element_loads_clamped_values_and_a_range_only_in_pairs) {
  ktv_slider saved;
  saved.setValue(0.3f);
  TiXmlElement root("Root");
  saved.save_xml(&root);
  ASSERT_NE(root.FirstChildElement("Slider"), nullptr);
  ktv_slider loaded;
  loaded.load_xml(root.FirstChildElement("Slider"), 1);
  EXPECT_FLOAT_EQ(loaded.getValue(), 0.3f);

  struct xml_case {
    const char* text;
    float v;
    double lo, hi;
  };
  // A value above 1 is clamped, and unreadable text leaves the starting 0.5. A lone loval is
  // dropped, so the range stays 0 to 1.
  for (const xml_case& c :
       {xml_case{"<Slider value=\"1.7\"/>", 1.0f, 0, 1}, xml_case{"<Slider value=\"x\"/>", 0.5f, 0, 1},
        xml_case{"<Slider loval=\"2\"/>", 0.5f, 0, 1}, xml_case{"<Slider loval=\"2\" hival=\"8\"/>", 0.5f, 2, 8}}) {
    TiXmlDocument doc;
    doc.Parse(c.text);
    ktv_slider s;
    s.load_xml(doc.RootElement(), 1);
    EXPECT_FLOAT_EQ(s.getValue(), c.v) << c.text;
    EXPECT_EQ(s.get_value_range(), std::make_pair(c.lo, c.hi)) << c.text;
  }
}

TEST_F(slider, a_labelled_slider_splits_its_width_and_links_its_number_fields) {
  ktv_slider_ext a, b;
  // The total of 8 is shared out as 3 for the label, 3 for the bar and 2 for the number field. The
  // control's own bbox covers just the bar; get_bbox_width gives the full extent.
  a.set_bbox_x2(8);
  EXPECT_FLOAT_EQ(a.label_rect.width(), 3);
  EXPECT_FLOAT_EQ(a.bbox.width(), 3);
  EXPECT_FLOAT_EQ(a.spin.bbox.x2, 2);
  EXPECT_FLOAT_EQ(a.get_bbox_width(), 8);
  EXPECT_EQ(a.spin.target.raw(), static_cast<ktv_widget*>(&a));
  b.link(&a);
  EXPECT_EQ(a.spin.shift_tab_field.raw(), &b.spin);
  EXPECT_EQ(b.spin.tab_field.raw(), &a.spin);
  b.link(nullptr);
  EXPECT_EQ(b.spin.tab_field.raw(), &a.spin);
}

TEST(scrollbar_geometry, arrows_only_on_long_bars_and_the_thumb_travels_the_track) {
  struct layout_case {
    float length, thumb, v;
    t_scrollbar_layout expected;
  };
  // At 264 pixels two arrows of 32 leave a track of 200, so a thumb of 0.5 is 100 long and at
  // value 1 starts at 32 + (200 - 100) = 132. The bar of 150 has no arrows and its track is the
  // full length.
  for (const layout_case& c : {layout_case{150, 0.5f, 1, {0, 75, 75}}, layout_case{264, 0.5f, 0, {32, 32, 100}},
                               layout_case{264, 0.5f, 1, {32, 132, 100}}, layout_case{264, 1, 1, {32, 32, 200}}}) {
    const t_scrollbar_layout l = scrollbar_layout(c.length, 1, c.thumb, c.v);
    EXPECT_FLOAT_EQ(l.arrow, c.expected.arrow) << c.length;
    EXPECT_FLOAT_EQ(l.thumb_start, c.expected.thumb_start) << c.length << " at " << c.v;
    EXPECT_FLOAT_EQ(l.thumb_length, c.expected.thumb_length) << c.length;
  }
}

TEST_F(slider, a_scroll_bar_sizes_its_thumb_and_drags_by_the_track) {
  ktv_scrollbar bar;
  struct thumb_case {
    int visible, total;
    float size;
  };
  // 5 of 100 would be 0.05 but is held at the lower limit of 0.1, which a total of zero gives too.
  // The 1 of 2 row comes last because the drag below works with its thumb of 0.5.
  for (const thumb_case& c : {thumb_case{5, 100, 0.1f}, thumb_case{0, 10, 0.1f}, thumb_case{10, 0, 0.1f},
                              thumb_case{30, 10, 1.0f}, thumb_case{1, 2, 0.5f}}) {
    bar.set_thumb_size(c.visible, c.total);
    EXPECT_FLOAT_EQ(bar.thumb_size, c.size) << c.visible << "/" << c.total;
  }
  bar.horizontal = true;
  bar.screen_rect = {0, 0, 264, 17};
  bar.setValue(0.2f);
  // At value 0.2 the thumb covers 32 + 0.2 * 100 = 52 to 152, so a press at 100 takes hold of it.
  bar.on_mouse({100, 5, 0, 0});
  bar.on_mouse({150, 5, -1, 0});  // 50 of 100 pixels of travel
  EXPECT_NEAR(bar.getValue(), 0.7f, 1e-6);
  EXPECT_TRUE(bar.dragging);
  bar.on_mouse({150, 5, -2, 0});
  EXPECT_FALSE(bar.dragging);

  bar.set_thumb_size(10, 10);
  bar.on_mouse({100, 5, 0, 0});
  bar.on_mouse({200, 5, -1, 0});
  EXPECT_NEAR(bar.getValue(), 0.7f, 1e-6) << "a full thumb keeps the value";
}

// The reset button sets the default and tells the owner, clicked as the file browser draws it
// beside the slider's GUI form: a square of the given side.
TEST_F(slider, the_zoom_sliders_reset_button_sets_the_default) {
  counting_widget owner;
  ktv_slider_ui_zoom zoom;
  zoom.set_parent(&owner, 2);
  zoom.setValue(0.9f);
  owner.events.clear();
  zoom.on_child_event({0, 0, 0, t_widget_event_kind::POINTER_RELEASE});
  EXPECT_FLOAT_EQ(zoom.getValue(), 0.5f);
  ASSERT_EQ(owner.events.size(), 1u);
  EXPECT_EQ(owner.events[0].kind, t_widget_event_kind::VALUE_CHANGED);
  EXPECT_FLOAT_EQ(zoom.get_bbox_width(), 1) << "not drawn yet";
  zoom.screen_rect = {0, 0, 100, 20};
  EXPECT_FLOAT_EQ(zoom.get_bbox_width(), 1.22f);

  zoom.setValue(0.9f);
  owner.events.clear();
  ktv::test::create_headless_imgui(400, 200);
  ImGuiIO& io = ImGui::GetIO();
  // The square starts at the window padding (8, 8) and is 20 pixels wide.
  const auto click = [&](float x, float y) {
    bool clicked = false;
    for (bool down : {false, true, false}) {
      io.MousePos = ImVec2(x, y);
      io.MouseDown[0] = down;
      // The frame call stands left of the || so that it runs each time; on the right it would be
      // skipped once clicked is true, and the frame never drawn.
      clicked = ktv::test::headless_window_frame(ImVec2(400, 200), [&] { return zoom.imgui_draw_reset_button(20); }) ||
                clicked;
    }
    return clicked;
  };
  EXPECT_FALSE(click(40, 18)) << "a click beside the square";
  EXPECT_FLOAT_EQ(zoom.getValue(), 0.9f);
  // This is the centre of a square from 8 to 28, while x = 40 above lies past its right edge.
  EXPECT_TRUE(click(18, 18));
  EXPECT_FLOAT_EQ(zoom.getValue(), 0.5f);
  ASSERT_EQ(owner.events.size(), 1u);
  EXPECT_EQ(owner.events[0].kind, t_widget_event_kind::VALUE_CHANGED);
  ImGui::DestroyContext();
}

}  // namespace
