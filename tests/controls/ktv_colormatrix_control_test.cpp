// The colour matrix: curves and damping on a stepped frame clock (also past 2^31 ms), alpha, the
// size 0, the curve cache and the saved element.

#include "controls/ktv_colormatrix_control.h"

#include "control_test_support.h"
#include "core/ktv_frame_clock.h"
#include "controls/ktv_pivot.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

// Drives a ktv_colormatrix_control by a clock that the tests write themselves, so the time between
// two steps is exact. A step sets g_frame_clock.millis, hands RGBA bytes to process and reads
// bytes back with get_output; between the two, state holds one smoothed double per channel.
// set_size comes before the first step, with the clock already at its starting time, because the
// first elapsed time counts from there. Results are checked against plain arithmetic, against a
// newly made control and against a slow reference that keeps its own state and gain cache.
class colormatrix : public ktv::test::control_test {
 protected:
  void TearDown() override {
    // The clock is global and outlives the fixture, so a time left here would become the starting
    // time of the next test.
    g_frame_clock.millis = 0;
    control_test::TearDown();
  }
  // One step of a 1 x 1 grid at the clock time, answering the output bytes.
  static std::vector<uint8_t> step(ktv_colormatrix_control& m, int64_t at, std::vector<uint8_t> pixel) {
    // The clock must be set before process, which takes its elapsed time from it. Only four bytes
    // are passed in and four read out, so m must have been sized 1 x 1.
    g_frame_clock.millis = at;
    m.process(pixel.data());
    std::vector<uint8_t> out(4);
    m.get_output(out.data());
    return out;
  }
};

TEST_F(colormatrix, values_rise_and_fall_no_faster_than_the_damping_times_allow) {
  struct row {
    int64_t start;  // clock at set_size
    int damp_up, damp_down;
    int64_t step_ms;
    // The largest change of a channel in one step is step_ms divided by the damping time: 250 /
    // 1000 = 0.25 up and 250 / 10000 = 0.025 down in the second row.
    double rise_per_step, fall_per_step;
  };
  // The third row starts 150 ms before 2^31, so its first step at +100 lies below the limit and
  // its second at +200 above it.
  const row rows[] = {
      {0, 1000, 1000, 100, 0.1, 0.1},
      {0, 1000, 10000, 250, 0.25, 0.025},
      {(int64_t{1} << 31) - 150, 2000, 1000, 100, 0.05, 0.1},  // across 2^31 ms: still smoothing
  };
  for (const row& r : rows) {
    ktv_colormatrix_control m;
    m.damp_up.set_value(r.damp_up);
    m.damp_down.set_value(r.damp_down);
    g_frame_clock.millis = r.start;
    // Sizing at the start time makes the first step last exactly step_ms. Sized at clock 0, the
    // third row would see weeks pass and settle at once.
    m.set_size(1, 1);
    int64_t t = r.start;
    for (int k = 1; k <= 3; ++k) {
      t += r.step_ms;
      // White aims at 255 / 256, about 0.996, and three steps reach 0.75 at most, so the damping
      // alone limits each rise.
      step(m, t, {255, 255, 255, 255});
      EXPECT_NEAR(m.state[0], k * r.rise_per_step, 1e-9) << "rise, step " << k << ", damp " << r.damp_up;
      EXPECT_NEAR(m.state[3], k * r.rise_per_step, 1e-9) << "alpha is smoothed too";
    }
    // After three rises this is 0.3, 0.75 or 0.15, more than one fall in each row, so the fall is
    // not cut short at 0.
    const double top = m.state[0];
    t += r.step_ms;
    step(m, t, {0, 0, 0, 0});
    EXPECT_NEAR(m.state[0], top - r.fall_per_step, 1e-9) << "fall, damp " << r.damp_down;
  }
}

// A byte b becomes b / 256 in the state and is multiplied by 256 again on output. Both are exact
// in a double, so gains of 1 return the very same bytes.
TEST_F(colormatrix, neutral_curves_pass_bytes_through_and_a_raised_curve_reaches_full) {
  ktv_colormatrix_control m;
  m.set_size(2, 1);
  const std::vector<uint8_t> in{0, 128, 255, 255, 17, 200, 64, 3};
  g_frame_clock.millis = 100000;  // long enough to settle at once
  m.process(in.data());
  std::vector<uint8_t> out(8);
  m.get_output(out.data());
  EXPECT_EQ(out, in);

  m.red_curve.set_curve({{0, 1}, {1, 1}}, SPLINE_LOOP_KEEP);  // gain 2: a full channel clamps at 1
  m.on_child_event({0, 0, 0, t_widget_event_kind::SPLINE_EDITED});
  g_frame_clock.millis = 200000;
  m.process(in.data());
  m.get_output(out.data());
  EXPECT_EQ(out[2], 255) << "full, not wrapped to 0";
  EXPECT_EQ(out[1], 128) << "green keeps its neutral curve";
  EXPECT_EQ(out[3], 255);
}

TEST_F(colormatrix, the_curves_scale_colour_but_not_alpha) {
  ktv_colormatrix_control m;
  m.brightness_curve.set_curve({{0, 0.25}, {1, 0.25}}, SPLINE_LOOP_KEEP);  // gain 0.5
  m.on_child_event({0, 0, 0, t_widget_event_kind::SPLINE_EDITED});
  m.set_size(1, 1);
  // The first channel gives 200 / 256 * 0.5 = 0.390625, which is 100 as a byte, while alpha skips
  // the gains and stays 200.
  const std::vector<uint8_t> out = step(m, 100000, {200, 100, 50, 200});
  EXPECT_EQ(out, (std::vector<uint8_t>{100, 50, 25, 200}));
}

// Every kind of curve change reaches the output at the next step, whatever told of it: a drag of a
// pivot, a changed curve type, pivot values set from the menu's sliders, a reset, a load. The output
// then is what a control made with the changed curve gives.
TEST_F(colormatrix, every_curve_change_reaches_the_output_at_the_next_step) {
  const std::vector<t_spline_point> hill{{0, 0.5}, {0.4, 1}, {1, 0.5}};
  struct row {
    const char* how;
    // before prepares the curve ahead of the first step, and may be empty; change runs after that
    // step, when gains of the old curve are already cached.
    std::function<void(ktv_splinecontrol&)> before, change;
  };
  const auto select_all = [](ktv_splinecontrol& c) {
    for (const auto& p : c.pivots) p->set_selected(true);
  };
  const row rows[] = {
      {"pivot dragged",
       {},
       [](ktv_splinecontrol& c) {
         for (const auto& p : c.pivots) p->set_xy(p->x, 1.0f);
         // The pivots already stand at their new height when the drag is reported, so gains
         // computed from here on see the final curve.
         c.on_child_event({SPLINE_PIVOT_INDEX, 0, 0, t_widget_event_kind::POINTER_DRAG});
       }},
      {"curve type", [&](ktv_splinecontrol& c) { c.set_curve(hill, SPLINE_LOOP_KEEP); },
       [](ktv_splinecontrol& c) { c.choose_curvetype(SPLINE_LINEAR); }},
      {"pivot values set", select_all, [](ktv_splinecontrol& c) { c.move_selected_to(0.5, 0.9); }},
      {"reset", [&](ktv_splinecontrol& c) { c.remembered_curve = hill; },
       [](ktv_splinecontrol& c) { c.reset_curve(); }},
      {"loaded",
       {},
       [&](ktv_splinecontrol& c) {
         // A second spline control writes the hill, and the curve under test reads it back from
         // the same holder element.
         ktv_splinecontrol other(hill);
         TiXmlElement holder("holder");
         other.save_xml(&holder);
         c.load_xml(&holder, 0);
       }},
  };
  // A quarter level leaves headroom: even a gain of 2 gives only 128, so clamping cannot hide a
  // difference between the curves.
  const std::vector<uint8_t> pixel{64, 64, 64, 255};
  for (const row& r : rows) {
    ktv_colormatrix_control m;
    if (r.before) r.before(m.red_curve);
    m.set_size(1, 1);
    // This step caches the red gain for byte 64 from the old curve, which is what the change below
    // has to displace.
    const uint8_t before = step(m, 100000, pixel)[0];
    r.change(m.red_curve);
    const uint8_t after = step(m, 200000, pixel)[0];

    // The fresh control receives the changed curve before its first step, so it has no older gain
    // to fall back on and shows the right answer.
    ktv_colormatrix_control fresh;
    TiXmlElement holder("holder");
    m.red_curve.save_xml(&holder);
    fresh.red_curve.load_xml(&holder, 0);
    fresh.set_size(1, 1);
    const uint8_t made = step(fresh, 300000, pixel)[0];
    EXPECT_NE(before, made) << r.how << ": the change moves the red output";
    EXPECT_EQ(after, made) << r.how << ": the changed curve, not the cached gains";
    EXPECT_EQ(step(m, 400000, pixel)[1], 64) << r.how << ": green keeps its curve";
  }
}

// The smoothing step as the rule states it, byte by byte, on m's own state and cache.
void reference_step(ktv_colormatrix_control& m, const std::vector<uint8_t>& rgba, double elapsed) {
  // These are the largest moves in this step: 17 ms with a damping of 1000 allow 0.017.
  const double rise = elapsed / m.damp_up.get_value(), fall = elapsed / m.damp_down.get_value();
  // The order must match the rows of curve_cache: brightness in 0, then red, green and blue in 1
  // to 3, which is why the colour gain below is found at 1 + i % 4.
  ktv_splinecontrol* curves[4] = {&m.brightness_curve, &m.red_curve, &m.green_curve, &m.blue_curve};
  for (size_t i = 0; i < m.state.size(); ++i) {
    const int b = rgba[i];
    const double x = b / 256.0;
    double t = x;
    if (i % 4 != 3) {
      // A brightness gain of practically zero means that the column for this byte is not filled
      // yet. A curve whose gain really is zero is evaluated again each time, with the same result.
      if (std::fabs(m.curve_cache[0][b]) < 0x1p-52)
        for (int k = 0; k < 4; ++k) m.curve_cache[k][b] = 2.0 * curves[k]->evaluate_y(x);
      // Two gains of up to 2 can multiply to 4, so the product is held within 0 and 1.
      t = std::clamp(x * m.curve_cache[0][b] * m.curve_cache[1 + i % 4][b], 0.0, 1.0);
    }
    double s = m.state[i];
    // The rise stops at t, so the fall test after it cannot undo it; at most one of the two lines
    // changes s.
    if (t > s) s = std::max(0.0, std::min(t, s + rise));
    if (t < s) s = std::min(1.0, std::max(t, s - fall));
    m.state[i] = s;
  }
}

TEST_F(colormatrix, every_step_matches_the_byte_by_byte_rule_exactly) {
  struct row {
    int damp_up, damp_down;
    std::vector<t_spline_point> brightness, red;  // empty: neutral
  };
  const row rows[] = {
      {1000, 1000, {}, {}},
      {10, 50000, {{0, 0.9}, {0.5, 0.2}, {1, 1}}, {{0, 1}, {1, 1}}},
      {3000, 250, {{0, 0}, {0.45, 0}, {0.55, 0.6}, {1, 0.5}}, {{0, 0.3}, {0.7, 0.8}, {1, 0}}},  // zero gains
  };
  for (const row& r : rows) {
    ktv_colormatrix_control fast, plain;
    // Both controls get identical settings and the same starting clock, so a later difference can
    // come only from the step itself.
    for (ktv_colormatrix_control* m : {&fast, &plain}) {
      m->damp_up.set_value(r.damp_up);
      m->damp_down.set_value(r.damp_down);
      if (!r.brightness.empty()) m->brightness_curve.set_curve(r.brightness, SPLINE_LOOP_KEEP);
      if (!r.red.empty()) m->red_curve.set_curve(r.red, SPLINE_LOOP_KEEP);
      g_frame_clock.millis = 5000;
      m->set_size(16, 8);
    }
    uint32_t seed = 12345;
    std::vector<uint8_t> pixels(fast.state.size()), out_fast(pixels.size()), out_plain(pixels.size());
    int64_t clock = 5000;
    for (int step = 0; step < 12; ++step) {
      // Steps 0, 4 and 8 bring a new picture and the steps between repeat it, so channels have
      // time to move towards it. The fixed seed gives the same bytes in each run, and the top byte
      // is taken because the low bits of such a generator repeat quickly.
      if (step % 4 == 0)  // new pictures now and then: values rise and fall
        for (uint8_t& p : pixels) p = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
      // Black stays for steps 6 and 7, until step 8 draws a new picture.
      if (step == 6) pixels.assign(pixels.size(), 0);
      // The intervals run 17, 57, 97 ms. The reference is given the same expression as its elapsed
      // time, so the two must be changed together.
      clock += 17 + 40 * (step % 3);
      g_frame_clock.millis = clock;
      fast.process(pixels.data());
      reference_step(plain, pixels, 17 + 40 * (step % 3));
      // Doubles are compared for equality, so process has to round exactly as the reference does;
      // even a reordered multiplication could fail here.
      ASSERT_EQ(fast.state, plain.state) << "damp " << r.damp_up << "/" << r.damp_down << ", step " << step;
      ASSERT_EQ(fast.curve_cache, plain.curve_cache) << "damp " << r.damp_up << ", step " << step;
      fast.get_output(out_fast.data());
      // A state of 1.0 would give 256, which as a byte is 0, hence the limit of 255.
      for (size_t i = 0; i < out_plain.size(); ++i)
        out_plain[i] = static_cast<uint8_t>(std::min(255, static_cast<int>(plain.state[i] * 256)));
      ASSERT_EQ(out_fast, out_plain);
    }
  }
}

TEST_F(colormatrix, size_zero_leaves_everything_alone) {
  ktv_colormatrix_control m;
  // One side of 0 is enough to leave no cells, and the buffer of nines then shows that get_output
  // writes nothing.
  m.set_size(0, 10);
  EXPECT_TRUE(m.state.empty());
  std::vector<uint8_t> pixel{9, 9, 9, 9};
  g_frame_clock.millis = 5000;
  m.process(pixel.data());
  m.get_output(pixel.data());
  EXPECT_EQ(pixel, (std::vector<uint8_t>{9, 9, 9, 9}));
}

TEST_F(colormatrix, saves_and_loads_damping_and_curves) {
  TiXmlElement holder("Grabber");
  {
    // The inner scope ends this control before loading, so the XML element alone carries the
    // values over.
    ktv_colormatrix_control m;
    m.damp_up.set_value(2500);
    m.damp_down.set_value(70000);  // held at 50000
    m.blue_curve.set_curve({{0, 0.1}, {1, 0.9}}, SPLINE_LOOP_KEEP);
    m.save_xml(&holder);
  }
  const TiXmlElement* e = holder.FirstChildElement("ColorMatrixControl");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->Attribute("damp_up"), "2500");
  EXPECT_STREQ(e->Attribute("damp_down"), "50000");
  std::vector<std::string> children;
  for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) children.push_back(c->Value());
  EXPECT_EQ(children, (std::vector<std::string>{"rgb_spline", "r_spline", "g_spline", "b_spline"}));
  ktv_colormatrix_control loaded;
  loaded.load_xml(e, g_widgetregistry->new_load_tag());
  EXPECT_EQ(loaded.damp_up.get_value(), 2500);
  EXPECT_EQ(loaded.damp_down.get_value(), 50000);
  EXPECT_EQ(loaded.blue_curve.pivots.size(), 2u);
  EXPECT_NEAR(loaded.blue_curve.evaluate_y(0), 0.1, 1e-3);
}

}  // namespace
