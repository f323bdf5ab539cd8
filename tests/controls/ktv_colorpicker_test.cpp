// The colour picker: RGBA and HSV sliders in step, the sample of the previous press, the grey
// background, the colour dialog through its provider, the saved element and collect_values.

#include "controls/ktv_colorpicker.h"

#include "control_test_support.h"
#include "core/ktv_conversions.h"
#include "support/ktv_imgui_headless.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// Tests ktv_colorpicker from each side that can change its colour: sliders, a press on the
// picture, the colour dialog, a saved element and the ImGui popup. Each route ends in the colour
// array, and the checks then ask whether the RGB and HSV sliders agree with it. Pixel reading and
// the dialog are replaced by functions installed for all pickers, which the fixture removes after
// each test. The parent widget here only records the kinds of the events it receives, so that
// reports to the owner can be counted.
struct parent_widget : ktv_widget {
  t_widget_type get_type() const override { return WIDGET_TYPE_PANEL; }
  void on_child_event(const t_widget_event& e) override { kinds.push_back(e.kind); }
  std::vector<t_widget_event_kind> kinds;
};

class colorpicker : public ktv::test::control_test {
 protected:
  void TearDown() override {
    // Both hooks are set outside any one picker, so one left installed would still answer for the
    // pickers of later tests.
    colorpicker_set_pixel_reader(nullptr);
    colorpicker_set_colour_dialog(nullptr);
    control_test::TearDown();
  }
  static void expect_colour(const ktv_colorpicker& p, std::array<float, 3> rgb, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.colour[i], rgb[i], 1e-3) << what << ", component " << i;
  }
};

TEST_F(colorpicker, rgb_and_hsv_sliders_stay_in_step) {
  struct row {
    std::array<float, 4> set;
    std::array<double, 3> hsv;  // hue degrees, saturation, value (scaled)
    std::array<float, 3> ends_as;
  };
  // For (0.2, 0.4, 0.6) the value is the maximum 0.6, the saturation (0.6 - 0.2) / 0.6 = 2/3 and
  // the hue 240 + 60 * (0.2 - 0.4) / 0.4 = 210. Black ends as 0.001 grey because the colour
  // follows the limited value slider.
  const row rows[] = {
      {{1, 0, 0, 1}, {0, 1, 1}, {1, 0, 0}},
      {{0, 0, 0, 1}, {0, 0, 0.001}, {0.001f, 0.001f, 0.001f}},  // the value slider's range starts at 0.001
      {{0.2f, 0.4f, 0.6f, 0.5f}, {210, 2.0 / 3, 0.6}, {0.2f, 0.4f, 0.6f}},
  };
  for (const row& r : rows) {
    ktv_colorpicker p;
    p.set_colour(r.set[0], r.set[1], r.set[2], r.set[3]);
    EXPECT_NEAR(p.hue_slider.get_scaled_value(), r.hsv[0], 0.01);
    EXPECT_NEAR(p.saturation_slider.getValue(), r.hsv[1], 1e-3);
    EXPECT_NEAR(p.value_slider.get_scaled_value(), r.hsv[2], 1e-3);
    expect_colour(p, r.ends_as, "after set_colour");
    EXPECT_NEAR(p.red_slider.getValue(), r.ends_as[0], 1e-3);
    EXPECT_NEAR(p.alpha_slider.getValue(), r.set[3], 1e-6);
    // The third row sets alpha to 0.5: the alpha slider keeps that, yet get_colour still answers
    // 1.
    EXPECT_FLOAT_EQ(p.get_colour()[3], 1.0f) << "alpha is answered as 1";
  }
  ktv_colorpicker p;
  p.set_colour(1, 0, 0, 1);
  // Saturation and value stay at 1 from the red set before, so turning the hue alone to 120 must
  // give pure green and move the RGB sliders too.
  p.hue_slider.set_scaled_value(120, true);
  expect_colour(p, {0, 1, 0}, "hue 120");
  EXPECT_NEAR(p.red_slider.getValue(), 0, 1e-3);
  EXPECT_NEAR(p.green_slider.getValue(), 1, 1e-3);
}

TEST_F(colorpicker, a_press_takes_the_pixel_read_for_the_previous_one) {
  // The reader lambda captures nothing, so the picture has to be static for it to be reachable.
  // The bytes are blue first: {255, 0, 0, 255} is blue, and 115 / 255 = 0.45 is the red of the
  // background.
  static std::map<std::pair<int, int>, std::array<uint8_t, 4>> frame;  // BGRA
  frame[{20, 20}] = {255, 0, 0, 255};                                  // blue
  frame[{30, 20}] = {0, 255, 0, 255};                                  // green
  frame[{40, 20}] = {0, 0, 115, 255};                                  // the picker's grey red (0.45)
  colorpicker_set_pixel_reader([](int x, int y, std::array<uint8_t, 4>& bgra) {
    bgra = frame[{x, y}];
    return true;
  });
  parent_widget owner;
  ktv_colorpicker p;
  p.set_parent(ktv_wptr<ktv_widget>(&owner), 3);
  p.set_colour(1, 1, 1, 1);
  // The rectangle is set by hand because nothing is drawn here. Points with x of 20, 30 and 40
  // fall inside the square, 100 falls outside.
  p.screen_rect = {0, 0, 130, 50};  // sampling square 5..45
  // on_mouse takes the pixel that is already read and asks for a new one; sample_pending then does
  // that read, as drawing would. Swapping the two calls would change which press a pixel belongs
  // to.
  auto press = [&](int x, int y, int code) {
    t_pointer_event e{};
    e.code = code;
    e.x = x;
    e.y = y;
    p.on_mouse(e);
    p.sample_pending();  // the frame is drawn
  };
  press(20, 20, 0);
  expect_colour(p, {1, 1, 1}, "nothing read before the first press");
  press(30, 20, -1);
  expect_colour(p, {0, 0, 1}, "the pixel under the previous press");
  press(40, 20, -1);
  expect_colour(p, {0, 1, 0}, "again one read late");
  // This press takes the grey read at (40, 20), not the blue below it, and so the green stays.
  press(20, 20, -1);
  expect_colour(p, {0, 1, 0}, "the grey background is ignored");
  // The blue from (20, 20) is read and waiting, but a press outside the square does not take it.
  press(100, 20, -1);
  expect_colour(p, {0, 1, 0}, "outside the sampling square");
  // Five presses give five reports, including the first with nothing read, the ignored grey and
  // the one outside.
  EXPECT_EQ(std::count(owner.kinds.begin(), owner.kinds.end(), t_widget_event_kind::COLOR_SAMPLED), 5);
}

TEST_F(colorpicker, the_colour_dialog_comes_from_the_provider) {
  static t_colour_bytes started{};
  static std::string caption;
  // An empty optional stands for a cancelled dialog. These three are static because the provider
  // lambda captures nothing.
  static std::optional<t_colour_bytes> answer;
  colorpicker_set_colour_dialog([](const t_colour_bytes& start, const std::string& text) {
    started = start;
    caption = text;
    return answer;
  });
  ktv_colorpicker p;
  p.set_colour(1, 0.5f, 0, 0.5f);
  answer = t_colour_bytes{0, 0, 255};
  t_pointer_event e{};
  e.code = 2;
  p.on_mouse(e);
  // The components are cut, not rounded: 0.5 * 255 = 127.5 is handed over as 127.
  EXPECT_EQ(started, (t_colour_bytes{255, 127, 0}));
  EXPECT_EQ(caption, "New colour");
  expect_colour(p, {0, 0, 1}, "confirmed");
  // The dialog carries no alpha, and a confirmed colour becomes opaque although 0.5 was set
  // before.
  EXPECT_FLOAT_EQ(p.colour[3], 1.0f);
  answer.reset();
  // A double click on the swatch is the second way into the same dialog.
  p.on_child_event({ktv_colorpicker::INDEX_SWATCH, 0, 0, t_widget_event_kind::POINTER_DOUBLE_CLICK});
  expect_colour(p, {0, 0, 1}, "cancelled: kept");
}

TEST_F(colorpicker, saves_loads_and_collects_its_values) {
  TiXmlElement holder("Effect");
  {
    ktv_colorpicker p;
    p.set_colour(0.25f, 0.5f, 0.75f, 1);
    p.save_xml(&holder);
  }
  const TiXmlElement* e = holder.FirstChildElement("ColorPicker");
  ASSERT_NE(e, nullptr);
  double v = 0;
  for (auto [name, expected] : {std::pair{"Red", 0.25}, {"Green", 0.5}, {"Blue", 0.75}, {"Alpha", 1.0}}) {
    ASSERT_EQ(e->QueryDoubleAttribute(name, &v), TIXML_SUCCESS) << name;
    EXPECT_NEAR(v, expected, 1e-3) << name;
  }
  EXPECT_NE(e->FirstChildElement("Button"), nullptr);
  parent_widget owner;
  ktv_colorpicker loaded;
  // The parent must be set before loading, as the load itself reports to it and the last report is
  // checked below.
  loaded.set_parent(ktv_wptr<ktv_widget>(&owner), 0);
  loaded.load_xml(e, g_widgetregistry->new_load_tag());
  expect_colour(loaded, {0.25f, 0.5f, 0.75f}, "loaded");
  EXPECT_NEAR(loaded.blue_slider.getValue(), 0.75, 1e-3);
  ASSERT_FALSE(owner.kinds.empty());
  EXPECT_EQ(owner.kinds.back(), t_widget_event_kind::COLOR_RELEASED);

  // The key is filled with -1 beforehand to show that collect_values replaces an entry instead of
  // only adding missing ones.
  std::map<std::string, float> values{{"fx/Red", -1}};
  loaded.collect_values("fx", values);
  std::vector<std::string> keys;
  for (const auto& [k, value] : values) keys.push_back(k);
  // A std::map iterates in key order, so the names appear sorted, whatever order the picker wrote
  // them in.
  EXPECT_EQ(keys, (std::vector<std::string>{"fx/Alpha", "fx/Blue", "fx/Green", "fx/Hue", "fx/Red", "fx/Saturation",
                                            "fx/Value"}));
  EXPECT_NEAR(values["fx/Red"], 0.25, 1e-3) << "an existing key is overwritten";
}

TEST_F(colorpicker, a_colour_chosen_in_the_gui_moves_the_sliders_that_io_reads) {
  ktv::test::create_headless_imgui(600, 600);
  ktv_colorpicker p;
  p.set_name("Tint");
  p.set_colour(0.5f, 0.5f, 0.5f, 1);
  ImGuiIO& io = ImGui::GetIO();
  bool edited = false;
  const auto frame = [&](ImVec2 at, bool down) {
    io.MousePos = at;
    io.MouseDown[0] = down;
    // The drawing call stands left of the || so that it runs in each frame; with edited first,
    // drawing would stop after the first edit.
    edited =
        ktv::test::headless_window_frame(ImVec2(600, 600), [&] { return p.imgui_draw("t", ImVec2(0, 0)); }) || edited;
  };
  // A click on the swatch (the window's first item) opens the GUI's picker; it is laid out in the
  // frames after.
  const ImVec2 swatch(14, 14);
  // The pointer first rests on the swatch, then presses and releases, and two more frames let the
  // popup get its window and size.
  for (bool down : {false, true, false, false, false}) frame(swatch, down);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_FALSE(g.OpenPopupStack.empty());
  const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  // Opening the popup must not count as an edit.
  EXPECT_FALSE(edited);
  // A press in the saturation-value square, right of its middle and up: a light, strong colour.
  const ImVec2 in_square(popup->Pos.x + 150, popup->Pos.y + 80);
  for (bool down : {true, true, false}) frame(in_square, down);
  // The context goes before the checks, which need only the picker's own values; popup must not be
  // used from here on.
  ImGui::DestroyContext();
  ASSERT_TRUE(edited);
  EXPECT_GT(std::fabs(p.colour[0] - p.colour[2]), 0.2f) << "no longer grey";
  EXPECT_NEAR(p.red_slider.getValue(), p.colour[0], 1e-3);
  EXPECT_NEAR(p.green_slider.getValue(), p.colour[1], 1e-3);
  EXPECT_NEAR(p.blue_slider.getValue(), p.colour[2], 1e-3);
  // Converting the HSV sliders back to RGB shows that they moved along with the colour and were
  // not left at the old grey.
  double r = 0, gr = 0, b = 0;
  hsv_to_rgb(p.hue_slider.get_scaled_value(), p.saturation_slider.getValue(), p.value_slider.get_scaled_value(), r, gr,
             b);
  EXPECT_NEAR(r, p.colour[0], 1e-3) << "hue, saturation and value give the colour";
  EXPECT_NEAR(gr, p.colour[1], 1e-3);
  EXPECT_NEAR(b, p.colour[2], 1e-3);
  std::map<std::string, float> values;
  p.collect_values("fx", values);
  EXPECT_NEAR(values["fx/Red"], p.colour[0], 1e-3);
}

}  // namespace
