// The spline curve: evaluation by type, loop behaviour and position, its bounded caches, sampling,
// pivot edits and the "SplineCurve" element.

#include "controls/ktv_splinecontrol.h"

#include "core/ktv_configuration.h"
#include "support/ktv_log_capture.h"
#include "controls/ktv_pivot.h"
#include "widgets/ktv_widgetregistry.h"

#include <gtest/gtest.h>
#include "support/ktv_german_locale.h"

#include <tinyxml.h>

#include <string>
#include <vector>

namespace {

// The configuration reference is a member, so it is taken before SetUp creates the registry and
// released after TearDown has deleted it. The pivot selection is static, shared by all curves, and
// is therefore cleared on both sides of each test.
class spline : public ::testing::Test {
 protected:
  void SetUp() override {
    g_widgetregistry = new ktv_widgetregistry;
    ktv_pivot::clear_selection();
  }
  void TearDown() override {
    ktv_pivot::clear_selection();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
  }
  static void expect_points(const ktv_splinecontrol& c, const std::vector<t_spline_point>& want, const char* note) {
    const std::vector<t_spline_point> got = c.get_points();
    // A size mismatch leaves this helper before the loop can read past the end of the shorter
    // list; the calling test itself goes on.
    ASSERT_EQ(got.size(), want.size()) << note;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, want[i].x, 1e-6) << note << " pivot " << i;
      EXPECT_NEAR(got[i].y, want[i].y, 1e-6) << note << " pivot " << i;
    }
  }
  ktv_singleton_ref<ktv_configuration> config_;
};

// A parent that records the kinds it is told.
struct listener : ktv_widget {
  t_widget_type get_type() const override { return WIDGET_TYPE_PANEL; }
  // Kinds are kept in order of arrival, so a test can compare the whole sequence and not just a
  // count.
  void on_child_event(const t_widget_event& e) override { kinds.push_back(e.kind); }
  std::vector<t_widget_event_kind> kinds;
};

// Indexed by the numeric curve type, so the order has to match the values 0 to 4 of
// t_spline_curvetype.
const char* const kTypeNames[] = {"Akima", "Bezier", "Catmull", "Linear", "Flat"};

TEST_F(spline, the_default_curve_is_the_diagonal) {
  ktv_splinecontrol c;
  expect_points(c, {{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}}, "default");
  EXPECT_EQ(c.curvetype, SPLINE_CATMULL);
  EXPECT_EQ(c.loop_behaviour, SPLINE_LOOP_KEEP);
  EXPECT_EQ(c.play_position, SPLINE_PLAY_UNSET);
  EXPECT_NEAR(c.evaluate(0.5).y, 0.5, 1e-6);
  EXPECT_NEAR(c.evaluate(0).y, 0, 1e-6);
  for (const auto& p : c.pivots) EXPECT_TRUE(p->clamp_to_unit);
}

TEST_F(spline, keep_holds_the_end_values_for_every_type) {
  // The span runs from 0.2 to 0.8, so 0.1 and 0.95 fall outside it and take the y of the nearest
  // end pivot. The -4 below shows the same for a position outside the unit interval.
  ktv_splinecontrol c({{0.2, 0.3}, {0.8, 0.9}});
  for (int type = 0; type <= 4; ++type) {
    c.set_curvetype(static_cast<t_spline_curvetype>(type));
    EXPECT_NEAR(c.evaluate(0.1).y, 0.3, 1e-6) << kTypeNames[type];
    EXPECT_NEAR(c.evaluate(0.95).y, 0.9, 1e-6) << kTypeNames[type];
    EXPECT_NEAR(c.evaluate_y(-4), 0.3, 1e-6) << kTypeNames[type];
  }
}

TEST_F(spline, map_position_by_loop_behaviour) {
  ktv_splinecontrol c({{0.2, 0.1}, {0.6, 0.9}});
  struct row {
    t_spline_loop_behaviour loop;
    double x, t;
  };
  // The span is 0.2 to 0.6, 0.4 long. Repeat wraps: 0.7 is 0.5 past the start, which leaves 0.1
  // and gives 0.3. Bounce mirrors: 0.7 is 0.1 past the end and comes back to 0.5. From the clamped
  // 0, which is 0.2 before the start, both arrive at 0.4.
  const row rows[] = {
      {SPLINE_LOOP_REPEAT, 0.7, 0.3}, {SPLINE_LOOP_BOUNCE, 0.7, 0.5}, {SPLINE_LOOP_KEEP, 0.7, 0.7},
      {SPLINE_LOOP_REPEAT, -1, 0.4},  // clamped to 0 first
      {SPLINE_LOOP_BOUNCE, -1, 0.4},  {SPLINE_LOOP_BOUNCE, 0.3, 0.3}, {SPLINE_LOOP_KEEP, 3, 1},
  };
  for (const row& r : rows) {
    c.set_loop_behaviour(r.loop);
    EXPECT_NEAR(c.map_position(r.x), r.t, 1e-6) << "loop " << r.loop << " x " << r.x;
    // The smallest x in the table is -1, so x + 5 is at least 4 and is clamped to 1 in every row;
    // the two results must then be identical, not merely close.
    EXPECT_EQ(c.map_position(r.x + 5), c.map_position(1)) << "loop " << r.loop << " x " << r.x;
  }
}

TEST_F(spline, evaluation_by_type_loop_and_position) {
  // Pivots on the diagonal. Akima and Linear give y = t inside the span; Bezier and Catmull are
  // parametric over the whole unit interval, so their y at t is 0.2 + 0.4 t, used as the height.
  ktv_splinecontrol c({{0.2, 0.2}, {0.4, 0.4}, {0.6, 0.6}});
  struct row {
    t_spline_curvetype type;
    t_spline_loop_behaviour loop;
    double x, y;
  };
  std::vector<row> rows;
  for (auto type : {SPLINE_AKIMA, SPLINE_BEZIER, SPLINE_CATMULL, SPLINE_LINEAR}) {
    const bool parametric = type == SPLINE_BEZIER || type == SPLINE_CATMULL;
    // Expected height at t: for 0.3 a parametric type gives 0.2 + 0.4 * 0.3 = 0.32, the others
    // 0.3.
    auto at = [&](double t) { return parametric ? 0.2 + 0.4 * t : t; };
    rows.push_back({type, SPLINE_LOOP_KEEP, 0.3, at(0.3)});
    rows.push_back({type, SPLINE_LOOP_KEEP, 0.9, 0.6});
    // With the span 0.2 to 0.6, repeat takes 0.7 to 0.3 and bounce takes it to 0.5, so these rows
    // expect the height at the mapped position.
    rows.push_back({type, SPLINE_LOOP_REPEAT, 0.7, at(0.3)});
    rows.push_back({type, SPLINE_LOOP_BOUNCE, 0.7, at(0.5)});
  }
  // Flat holds the y of the last pivot at or before the mapped position: 0.5 lies after the pivot
  // at 0.4. Under repeat 0.7 becomes 0.3, which gives 0.2, and under bounce it becomes 0.5, which
  // gives 0.4.
  rows.push_back({SPLINE_FLAT, SPLINE_LOOP_KEEP, 0.5, 0.4});
  rows.push_back({SPLINE_FLAT, SPLINE_LOOP_REPEAT, 0.7, 0.2});
  rows.push_back({SPLINE_FLAT, SPLINE_LOOP_BOUNCE, 0.7, 0.4});
  rows.push_back({static_cast<t_spline_curvetype>(7), SPLINE_LOOP_KEEP, 0.3, 0});  // unknown type
  rows.push_back({static_cast<t_spline_curvetype>(-1), SPLINE_LOOP_REPEAT, 0.7, 0});
  rows.push_back({static_cast<t_spline_curvetype>(7), SPLINE_LOOP_KEEP, 0.1, 0.2});  // ends still held
  for (const row& r : rows) {
    c.set_curvetype(r.type);
    c.set_loop_behaviour(r.loop);
    const t_spline_point p = c.evaluate(r.x);
    // The point carries the x that was asked for, not the mapped one: under repeat, 0.7 is
    // evaluated at 0.3 but still comes back as 0.7.
    EXPECT_DOUBLE_EQ(p.x, r.x);
    EXPECT_NEAR(p.y, r.y, 1e-5) << "type " << r.type << " loop " << r.loop << " x " << r.x;
    EXPECT_NEAR(c.evaluate_y(r.x), r.y, 1e-5) << "type " << r.type << " loop " << r.loop << " x " << r.x;
  }
}

TEST_F(spline, degenerate_spans_and_no_pivots) {
  // All pivots share one x, so the span has length zero and repeat has no interval to wrap into.
  // The mean expected below is (0.2 + 0.4 + 0.9) / 3 = 0.5.
  ktv_splinecontrol c({{0.5, 0.2}, {0.5, 0.4}, {0.5, 0.9}});
  c.set_loop_behaviour(SPLINE_LOOP_REPEAT);
  EXPECT_NEAR(c.map_position(0.1), 0.5, 1e-6);  // the mean of the y values
  c.set_loop_behaviour(SPLINE_LOOP_KEEP);
  // Keep still tells the two sides apart: left of the shared x the first pivot answers, right of
  // it the last.
  EXPECT_NEAR(c.evaluate(0.1).y, 0.2, 1e-6);
  EXPECT_NEAR(c.evaluate(0.9).y, 0.9, 1e-6);

  c.set_curve({}, SPLINE_LOOP_KEEP);
  // Without pivots the result is the origin, so even the requested x is not handed back, and
  // nothing is stored in the cache.
  const t_spline_point p = c.evaluate(0.3);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(c.evaluate_y(0.3), 0);
  EXPECT_EQ(c.eval_cache_size(), 0u);
  c.rebuild_gl_samples(100);  // fewer than two pivots: nothing to sample
  EXPECT_TRUE(c.gl_vertices.empty());
}

TEST_F(spline, the_caches_answer_repeats_empty_on_change_and_stay_bounded) {
  ktv_splinecontrol c;
  c.set_loop_behaviour(SPLINE_LOOP_BOUNCE);
  const double first = c.evaluate(0.3).y;
  c.pivots[2]->set_y(0.9f);  // a change the curve is not told of: the cache still answers
  EXPECT_EQ(c.evaluate(0.3).y, first);
  // Only this call makes the new height visible. It empties the cache, so the same position is
  // computed again from the moved pivot.
  c.mark_changed();
  EXPECT_EQ(c.eval_cache_size(), 0u);
  EXPECT_NE(c.evaluate(0.3).y, first);

  // A value that moves every frame, for a long show.
  for (int i = 0; i < 100000; ++i) {
    c.evaluate(i / 100000.0);
    c.evaluate_y(i / 100000.0);
  }
  // The loop asked each cache for 100000 different positions, so this limit, and not the number of
  // positions ever asked for, is what bounds the memory of a long run.
  EXPECT_LE(c.eval_cache_size(), SPLINE_CACHE_ENTRIES);
  EXPECT_LE(c.eval_y_cache_size(), SPLINE_CACHE_ENTRIES);
  EXPECT_NEAR(c.evaluate(0.99999).y, c.evaluate_y(0.99999), 1e-6);
}

TEST_F(spline, sample_counts_follow_the_width_and_colour_the_span) {
  struct row {
    double width;
    int samples;
  };
  // Widths 30, 60 and 61 give half the width rounded down, while 1000 gives 495 and not 500. At 29
  // there are no samples, and a negative width gives zero rather than a negative count.
  for (const row& r : {row{29, 0}, row{30, 15}, row{60, 30}, row{61, 30}, row{1000, 495}, row{-5, 0}}) {
    EXPECT_EQ(ktv_splinecontrol::sample_count(r.width), r.samples) << r.width;
  }
  ktv_splinecontrol c({{0.25, 0}, {0.75, 1}});
  c.rebuild_gl_samples(60);
  // Each sample takes five floats, so 30 samples make 150. The first is the position along the
  // curve and the fifth is 0 inside the pivot span and 1 outside it, with both ends of the span
  // counted as inside.
  ASSERT_EQ(c.gl_vertices.size(), 30u * 5);
  EXPECT_FALSE(c.gl_samples_dirty);
  for (size_t i = 0; i < 30; ++i) {
    const float s = c.gl_vertices[i * 5];
    const bool inside = s >= 0.25f && s <= 0.75f;
    EXPECT_EQ(c.gl_vertices[i * 5 + 4], inside ? 0.0f : 1.0f) << "sample at " << s;
  }
  c.rebuild_imgui_samples(60);
  EXPECT_EQ(c.get_samples().size(), 30u);
  // The buffer still holds the 150 floats from width 60. A width too small for samples has to
  // empty it, or the old curve would remain there.
  c.rebuild_gl_samples(29);
  EXPECT_TRUE(c.gl_vertices.empty());
}

TEST_F(spline, move_pivot_x_moves_a_near_pivot_or_inserts_one) {
  // Declared before the curve, so the parent is destroyed after the curve that points to it.
  listener parent;
  ktv_splinecontrol c({{0.2, 0.1}, {0.5, 0.5}, {0.8, 0.9}});
  c.set_parent(ktv_wptr<ktv_widget>(&parent), 0);
  c.move_pivot_x(0.505f, 0.7f);  // within 0.01 of a pivot: it moves there
  expect_points(c, {{0.2, 0.1}, {0.505, 0.7}, {0.8, 0.9}}, "snap");
  c.move_pivot_x(0.3f, 0.2f);  // between two pivots: inserted in order
  expect_points(c, {{0.2, 0.1}, {0.3, 0.2}, {0.505, 0.7}, {0.8, 0.9}}, "insert");
  c.move_pivot_x(0.9f, 0.2f);  // outside the span: nothing, still reported
  EXPECT_EQ(c.pivots.size(), 4u);
  // One event for each of the three calls, including the last, which changed no pivot.
  EXPECT_EQ(parent.kinds, (std::vector<t_widget_event_kind>(3, t_widget_event_kind::SPLINE_EDITED)));

  EXPECT_FLOAT_EQ(c.get_previous_pivot_x(0.4f), 0.3f);
  EXPECT_FLOAT_EQ(c.get_next_pivot_x(0.4f), 0.505f);
  EXPECT_FLOAT_EQ(c.get_previous_pivot_x(0.1f), 0.1f);  // none on that side: the position itself
  EXPECT_FLOAT_EQ(c.get_next_pivot_x(0.85f), 0.85f);
}

TEST_F(spline, flat_ends_follow_each_other_under_repeat_and_bounce) {
  struct row {
    t_spline_loop_behaviour loop;
    float move_x;
    std::vector<t_spline_point> after;
  };
  // Repeat gives both ends the same height, whichever of them was moved. Bounce gives the last
  // pivot the height of the one before it, so moving the middle to 0.6 also lifts the end from 0.9
  // to 0.6, while the first stays at 0.1. Keep changes the moved pivot alone.
  const row rows[] = {
      {SPLINE_LOOP_REPEAT, 0.0f, {{0, 0.6}, {0.5, 0.5}, {1, 0.6}}},
      {SPLINE_LOOP_REPEAT, 1.0f, {{0, 0.6}, {0.5, 0.5}, {1, 0.6}}},
      {SPLINE_LOOP_BOUNCE, 0.5f, {{0, 0.1}, {0.5, 0.6}, {1, 0.6}}},
      {SPLINE_LOOP_KEEP, 0.0f, {{0, 0.6}, {0.5, 0.5}, {1, 0.9}}},
  };
  for (const row& r : rows) {
    ktv_splinecontrol c({{0, 0.1}, {0.5, 0.5}, {1, 0.9}});
    c.set_curvetype(SPLINE_FLAT);
    c.set_loop_behaviour(r.loop);
    c.move_pivot_x(r.move_x, 0.6f);
    expect_points(c, r.after, "flat");
  }
}

TEST_F(spline, ordering_keeps_the_first_pivot_left_of_the_second) {
  ktv_splinecontrol c({{0.2, 0}, {0.4, 0}, {0.6, 0}});
  // The first pivot is pushed past the second at 0.4 and is brought back to exactly 0.4; pushed
  // below the unit interval, it ends at 0.
  c.pivots[0]->set_x(0.5f);
  c.order_pivots();
  EXPECT_FLOAT_EQ(c.pivots[0]->x, 0.4f);
  c.pivots[0]->set_x(-0.5f);
  c.order_pivots();
  EXPECT_FLOAT_EQ(c.pivots[0]->x, 0);
  // A pivot held by the pointer stays 0.01 clear of both neighbours; a free one is not moved.
  struct row {
    float x;
    bool pressed;
    float after;
  };
  // Held at 0.205, the middle pivot is too near the one at 0.2 and goes to 0.21. Held at 0.7, it
  // has passed the one at 0.6 and returns to 0.59. Released at 0.7, it stays there, even though it
  // is then out of order.
  for (const row& r : {row{0.205f, true, 0.21f}, row{0.7f, true, 0.59f}, row{0.7f, false, 0.7f}}) {
    ktv_splinecontrol d({{0.2, 0}, {0.4, 0}, {0.6, 0}});
    d.pivots[1]->set_x(r.x);
    d.pivots[1]->pressed = r.pressed;
    d.order_pivots();
    EXPECT_NEAR(d.pivots[1]->x, r.after, 1e-6) << r.x << " pressed " << r.pressed;
  }
}

TEST_F(spline, pivot_moves_mark_the_curve_changed_and_reach_the_parent) {
  listener parent;
  ktv_splinecontrol c({{0, 0}, {0.5, 0.5}, {1, 1}});
  c.set_parent(ktv_wptr<ktv_widget>(&parent), 2);
  // Puts an entry in the cache, so that the size of zero checked after the move shows that the
  // move emptied it.
  c.evaluate(0.25);
  ktv_pivot& middle = *c.pivots[1].get();
  middle.set_selected(true);
  ktv_pivot::record_move_start();
  ktv_pivot::move_selected(0, 0.3, true);  // kind 48 from the pivot
  EXPECT_EQ(c.eval_cache_size(), 0u);
  EXPECT_NEAR(middle.y, 0.8f, 1e-6);
  for (t_widget_event_kind kind :
       {t_widget_event_kind::POINTER_DRAG, t_widget_event_kind::POINTER_RELEASE, t_widget_event_kind::POINTER_PRESS})
    c.on_child_event(t_widget_event{SPLINE_PIVOT_INDEX, 0, 0, kind});
  // The first entry comes from move_selected. Then a drag is reported as SPLINE_DRAGGED, a release
  // as SPLINE_EDITED, and a press is passed on under its own kind.
  EXPECT_EQ(parent.kinds,
            (std::vector<t_widget_event_kind>{t_widget_event_kind::SPLINE_EDITED, t_widget_event_kind::SPLINE_DRAGGED,
                                              t_widget_event_kind::SPLINE_EDITED, t_widget_event_kind::POINTER_PRESS}));

  parent.kinds.clear();
  TiXmlElement owner("Owner");
  c.save_xml(&owner);
  c.load_xml(&owner, 3);  // every loaded pivot tells the parent once
  EXPECT_EQ(parent.kinds, (std::vector<t_widget_event_kind>(3, t_widget_event_kind::SPLINE_EDITED)));
}

TEST_F(spline, reset_returns_to_the_remembered_curve) {
  ktv_splinecontrol c({{0, 0}, {1, 1}});
  c.set_loop_behaviour(SPLINE_LOOP_REPEAT);
  c.rebuild_curve();
  // This insert and the type change below come after rebuild_curve, and reset_curve undoes both.
  // The repeat behaviour was set before it and therefore survives.
  c.move_pivot_x(0.5f, 0.9f);
  c.set_curvetype(SPLINE_LINEAR);
  c.reset_curve();
  expect_points(c, {{0, 0}, {1, 1}}, "reset");
  EXPECT_EQ(c.loop_behaviour, SPLINE_LOOP_REPEAT);
  EXPECT_EQ(c.curvetype, SPLINE_CATMULL);
}

// ---- the "SplineCurve" element ----

TiXmlElement parse(const std::string& xml) {
  TiXmlDocument doc;
  doc.Parse(xml.c_str());
  // The element is returned as a copy because the document that owns the original ends with this
  // function. Text without a root element yields an element named Empty.
  return doc.RootElement() ? *doc.RootElement() : TiXmlElement("Empty");
}

void expect_round_trip(const char* note) {
  ktv_splinecontrol c;
  TiXmlElement owner("TimelineSpline");
  c.save_xml(&owner);
  const TiXmlElement* curve = owner.FirstChildElement("SplineCurve");
  ASSERT_TRUE(curve) << note;
  EXPECT_STREQ(curve->Attribute("Curvetype"), "2") << note;
  const TiXmlElement* second = curve->FirstChildElement("Pivot")->NextSiblingElement("Pivot");
  ASSERT_TRUE(second) << note;
  // The number must be written with a point under every locale; a decimal comma, as in 0,25, would
  // fail here.
  EXPECT_STREQ(second->Attribute("transX"), "0.25") << note;

  // Starts with one pivot and another type, so the matches below can only come from the load.
  ktv_splinecontrol d({{0.3, 0.3}});
  d.set_curvetype(SPLINE_FLAT);
  d.load_xml(&owner, 7);
  EXPECT_EQ(d.curvetype, SPLINE_CATMULL) << note;
  ASSERT_EQ(d.pivots.size(), 5u) << note;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(d.pivots[i]->x, 0.25 * static_cast<double>(i), 1e-6) << note;
    EXPECT_NEAR(d.pivots[i]->y, 0.25 * static_cast<double>(i), 1e-6) << note;
  }
}

TEST_F(spline, round_trip_of_the_default_curve) { expect_round_trip("C locale"); }

TEST_F(spline, round_trip_under_a_german_numeric_locale) {
  // Declared before the locale is changed, so it is in scope at every exit, the skip included.
  ktv::test::numeric_locale_reset reset;
  const char* german = ktv::test::use_german_numeric_locale();
  if (!german) GTEST_SKIP() << "no German locale is installed on this machine (see locale -a)";
  expect_round_trip(german);
}

TEST_F(spline, stored_curves_of_every_form) {
  const std::string two = "<Pivot transX=\"0.1\" transY=\"0.2\"/><Pivot transX=\"0.9\" transY=\"0.8\"/>";
  struct row {
    std::string xml;
    int type_after;
    size_t pivots_after;
    bool v003;
  };
  // A missing Curvetype keeps the current type and logs the message, while unreadable text becomes
  // 0 and 7 is stored as it is. A curve without children removes all pivots. Every child element
  // counts as a pivot whatever its name, so Pivot plus Foreign gives two, and unreadable
  // coordinates still give one.
  const row rows[] = {
      {"<P><SplineCurve Curvetype=\"3\">" + two + "</SplineCurve></P>", 3, 2, false},
      {"<P><SplineCurve>" + two + "</SplineCurve></P>", 3, 2, true},  // older format keeps the type
      {"<P><SplineCurve Curvetype=\"abc\">" + two + "</SplineCurve></P>", 0, 2, false},
      {"<P><SplineCurve Curvetype=\"7\">" + two + "</SplineCurve></P>", 7, 2, false},
      {"<P><Other/></P>", 3, 3, false},  // no curve: untouched
      {"<P><SplineCurve Curvetype=\"1\"/></P>", 1, 0, false},
      {"<P><SplineCurve Curvetype=\"4\"><Pivot transX=\"0.5\"/><Foreign transY=\"0.5\"/></SplineCurve></P>", 4, 2,
       false},
      {"<P><SplineCurve Curvetype=\"2\"><Pivot transX=\"x\" transY=\"0,5\"/></SplineCurve></P>", 2, 1, false},
  };
  for (const row& r : rows) {
    // A new capture for each row, so the message logged for the older format is not found again in
    // the rows after it.
    ktv::test::log_capture log;
    ktv_splinecontrol c({{0, 0}, {0.5, 0.5}, {1, 1}});
    c.set_curvetype(SPLINE_LINEAR);
    const TiXmlElement parent = parse(r.xml);
    c.load_xml(&parent, 1);
    EXPECT_EQ(c.curvetype, r.type_after) << r.xml;
    EXPECT_EQ(c.pivots.size(), r.pivots_after) << r.xml;
    EXPECT_EQ(log.contains("V003: Importing curve from previous file format."), r.v003) << r.xml;
  }
  ktv_splinecontrol c;
  const TiXmlElement parent = parse("<P><SplineCurve Curvetype=\"7\">" + two + "</SplineCurve></P>");
  c.load_xml(&parent, 1);
  EXPECT_EQ(c.evaluate(0.5).y, 0);  // an unknown type evaluates nothing inside the span
  EXPECT_NEAR(c.evaluate(0.95).y, 0.8, 1e-6);
}

TEST_F(spline, a_failed_load_leaves_the_curve_as_it_was) {
  std::string xml = "<P><SplineCurve Curvetype=\"4\">";
  // The loop runs up to and including the limit, which makes one pivot more than a load accepts.
  for (size_t i = 0; i <= SPLINE_MAX_LOADED_PIVOTS; ++i) xml += "<Pivot/>";
  xml += "</SplineCurve></P>";
  const TiXmlElement parent = parse(xml);

  ktv::test::log_capture log;
  ktv_splinecontrol c({{0.1, 0.2}, {0.9, 0.8}});
  c.set_curvetype(SPLINE_LINEAR);
  // Other deletions may already be waiting, so the check below counts only the increase.
  const size_t pending_before = g_widgetregistry->pending_deletions();
  c.load_xml(&parent, 1);
  expect_points(c, {{0.1, 0.2}, {0.9, 0.8}}, "after a failed load");
  EXPECT_EQ(c.curvetype, SPLINE_LINEAR);
  EXPECT_FALSE(log.errors().empty());
  // Only the pivots made by the failed load are released; the curve's own stay alive.
  EXPECT_EQ(g_widgetregistry->pending_deletions() - pending_before, SPLINE_MAX_LOADED_PIVOTS);
  // The discarded pivots are really deleted here. The evaluation that follows would touch freed
  // memory if one of the curve's own pivots were among them; halfway between 0.2 and 0.8 it must
  // give 0.5.
  g_widgetregistry->delete_pending();
  EXPECT_NEAR(c.evaluate(0.5).y, 0.5, 1e-6);
}

}  // namespace
