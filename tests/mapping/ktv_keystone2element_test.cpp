// Mapping elements: fresh grids, resampling, scale and rotation, pivot addresses, undo of the grid,
// duplicates and the registries' ownership.

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/tokenzr.h>

#include <string>
#include <vector>

#include "mapping_test_support.h"
#include "widgets/ktv_widgetresolver.h"

namespace {

using ktv::test::mapping_test;

// Drives single elements through their public fields and checks the pivots that result. Writing
// inumpivots, iscale or frotation changes no pivot by itself; rebuild_pivots, apply_scale and
// apply_rotation carry the new value over. Pivots are stored column by column, so column c, row r
// is index c * n + r, and the tests rely on that order throughout. Weak pointers taken before a
// step show which objects were replaced, kept alive or brought back, because the global registries
// and not the element own the pivots.
class keystone2element : public mapping_test {};

TEST_F(keystone2element, a_fresh_grid_spreads_over_its_rectangles_column_by_column) {
  struct row {
    int32_t n;
    t_bbox area;
  };
  const row rows[] = {
      {2, t_bbox(-0.5f, -0.5f, 0.5f, 0.5f)},
      {3, t_bbox(0.0f, 0.0f, 1.0f, 2.0f)},
      {8, t_bbox(-1.0f, 0.25f, 0.75f, 0.5f)},
  };
  for (const row& r : rows) {
    ktv_keystone2element& e = *make_element(r.n, r.area);
    ASSERT_EQ(e.pivots.size(), static_cast<size_t>(r.n * r.n)) << r.n;
    // Kept as a double so that c / last is a fraction and not an integer division; n is at least
    // 2, so it is never zero.
    const double last = r.n - 1;
    for (int32_t c = 0; c < r.n; ++c)
      for (int32_t k = 0; k < r.n; ++k) {
        const ktv_keystone2pivot& p = pivot(e, c, k);
        SCOPED_TRACE(std::to_string(r.n) + " column " + std::to_string(c) + " row " + std::to_string(k));
        // For n = 3 on the area 0..1 by 0..2, column 1, row 2 lands on (0.5, 2). Row 0 lies at y1,
        // so with y1 below y2 the rows count upwards.
        EXPECT_NEAR(p.x, r.area.x1 + (r.area.x2 - r.area.x1) * c / last, 1e-6);
        EXPECT_NEAR(p.y, r.area.y1 + (r.area.y2 - r.area.y1) * k / last, 1e-6);
        EXPECT_NEAR(p.get_u(), c / last, 1e-6);
        EXPECT_NEAR(p.get_v(), k / last, 1e-6);
        // Exact, unlike the checks above: the grid position is the bare quotient and does not pass
        // through float arithmetic on the area.
        EXPECT_EQ(p.get_grid_position(), std::make_pair(c / last, k / last));
        // Names count from 1 in storage order: column 1, row 2 of a 3 x 3 grid is "6".
        EXPECT_EQ(p.get_name(), std::to_string(c * r.n + k + 1));
        // Opaque white, four channels of 1.
        EXPECT_EQ(p.color.r + p.color.g + p.color.b + p.color.a, 4.0f);
        EXPECT_EQ(p.owner, &e);
      }
    // The label sits above the top-left pivot.
    EXPECT_FLOAT_EQ(e.name_pivot.x, r.area.x1);
    EXPECT_NEAR(e.name_pivot.y, r.area.y2 + 0.11, 1e-6);
    EXPECT_EQ(e.keystone_element_name, "Element");
    EXPECT_TRUE(e.bshow_in_uv);
    // A new grid has to announce itself as changed, although nothing has been moved yet.
    EXPECT_TRUE(e.geometry_changed);
  }
}

TEST_F(keystone2element, resampling_two_to_three_to_two_keeps_the_corners) {
  ktv_keystone2element& e = *make_element(2);
  // A skewed quadrilateral with a colour per corner.
  const float xs[4] = {-0.4f, -0.6f, 0.7f, 0.3f}, ys[4] = {-0.5f, 0.45f, -0.3f, 0.6f};
  const t_col4f colours[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0}};
  // Index 1 is column 0, row 1 and index 2 is column 1, row 0, so xs and ys list the left side
  // first.
  for (size_t i = 0; i < 4; ++i) {
    e.pivots[i]->set_xy(xs[i], ys[i]);
    e.pivots[i]->set_color(colours[i]);
    e.pivots[i]->set_uv_position(xs[i] + 1, ys[i] + 2);
  }
  const std::vector<ktv_wptr<ktv_keystone2pivot>> two = e.pivots;

  e.inumpivots = 3;
  // false samples the new grid from the current shape; true, used at the end of this test, starts
  // again from the even grid.
  e.rebuild_pivots(false);
  ASSERT_EQ(e.pivots.size(), 9u);
  // Column c, row r of the 3 x 3 grid is c * 3 + r, so the old corner (1, 0) becomes (2, 0) at
  // index 6.
  const int corners[4] = {0, 2, 6, 8};  // (0,0) (0,2) (2,0) (2,2)
  for (size_t i = 0; i < 4; ++i) {
    const ktv_keystone2pivot& p = *e.pivots[static_cast<size_t>(corners[i])];
    // Corners must be taken over bit for bit; otherwise repeated changes of the grid would let the
    // outline drift.
    EXPECT_EQ(p.x, xs[i]) << i;
    EXPECT_EQ(p.y, ys[i]) << i;
    EXPECT_FLOAT_EQ(p.get_u(), xs[i] + 1);
    EXPECT_FLOAT_EQ(p.color.b, colours[i].b);
  }
  const ktv_keystone2pivot& middle = *e.pivots[4];
  // With both parameters at one half each corner weighs a quarter, which gives x = 0 and y =
  // 0.0625 here. Colour and texture coordinate are mixed the same way: three corners with alpha 1
  // and one with 0 make 0.75.
  EXPECT_NEAR(middle.x, (xs[0] + xs[1] + xs[2] + xs[3]) / 4, 1e-6);
  EXPECT_NEAR(middle.y, (ys[0] + ys[1] + ys[2] + ys[3]) / 4, 1e-6);
  EXPECT_NEAR(middle.get_v(), (ys[0] + ys[1] + ys[2] + ys[3]) / 4 + 2, 1e-6);
  EXPECT_NEAR(middle.color.a, 0.75, 1e-6);
  EXPECT_NEAR(middle.color.r, 0.5, 1e-6);
  // The edge middle between the two left corners.
  EXPECT_NEAR(e.pivots[1]->y, (ys[0] + ys[1]) / 2, 1e-6);

  e.inumpivots = 2;
  e.rebuild_pivots(false);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(e.pivots[i]->x, xs[i]) << i;
    EXPECT_EQ(e.pivots[i]->y, ys[i]) << i;
    EXPECT_EQ(e.pivots[i]->color.g, colours[i].g) << i;
    // New objects; the replaced ones are still alive.
    EXPECT_NE(e.pivots[i].raw(), two[i].raw());
    EXPECT_TRUE(two[i]);
  }

  // A fresh grid forgets the old shape.
  e.rebuild_pivots(true);
  EXPECT_FLOAT_EQ(e.pivots[3]->x, 0.5f);
  EXPECT_EQ(e.pivots[3]->color.a, 1.0f);
}

TEST_F(keystone2element, scale_and_rotation_follow_the_applied_values) {
  struct row {
    const char* what;
    int output_w, output_h;
    int32_t scale;
    float rotation;
    std::pair<double, double> from, to;
  };
  // Rotation is in hundredths of a degree and turns clockwise for positive values: 9000 takes (0,
  // 1) to (1, 0). In the wide row 0.5 of 200 pixels is 100 pixels, which is the full 1.0 of a
  // height of 100.
  const row rows[] = {
      {"half scale", 100, 100, 50, 0, {0.4, -0.2}, {0.2, -0.1}},
      {"double scale", 100, 100, 200, 0, {0.4, -0.2}, {0.8, -0.4}},
      {"quarter turn", 100, 100, 100, 9000, {0, 1}, {1, 0}},
      {"turn back", 100, 100, 100, -9000, {1, 0}, {0, 1}},
      {"half turn", 100, 100, 100, 18000, {0.3, 0.2}, {-0.3, -0.2}},
      // 100 pixels right of the element becomes 100 pixels below it on a wide output.
      {"wide output", 200, 100, 100, 9000, {0.5, 0}, {0, -1}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Has to come before apply_rotation, because the turn is measured in pixels and depends on the
    // shape of the output.
    set_output_size(r.output_w, r.output_h);
    ktv_keystone2element& e = *make_element(2);
    e.pivots[1]->set_position(r.from);
    e.iscale = r.scale;
    e.frotation = r.rotation;
    // Cleared so that the check below proves that the two steps set it, not the construction.
    e.geometry_changed = false;
    e.apply_rotation();
    e.apply_scale();
    EXPECT_NEAR(e.pivots[1]->x, r.to.first, 1e-6);
    EXPECT_NEAR(e.pivots[1]->y, r.to.second, 1e-6);
    // The applied values remember what is already in the pivots, so that the next step adds just
    // the difference.
    EXPECT_EQ(e.applied_scale, r.scale);
    EXPECT_EQ(e.applied_rotation, r.rotation);
    EXPECT_TRUE(e.geometry_changed);
  }

  // Scaling back restores the positions; a rotation step below the epsilon changes nothing.
  set_output_size(100, 100);
  ktv_keystone2element& e = *make_element(2);
  e.iscale = 50;
  e.apply_scale();
  // From 50 back to 100 the step has to double: 0.5 went to 0.25 and returns to 0.5.
  e.iscale = 100;
  e.apply_scale();
  EXPECT_FLOAT_EQ(e.pivots[3]->x, 0.5f);
  EXPECT_FLOAT_EQ(e.pivots[3]->y, 0.5f);
  e.frotation = 1e-16f;
  e.apply_rotation();
  // The tiny angle is not recorded as applied either, so the record still matches what the pivots
  // show.
  EXPECT_EQ(e.applied_rotation, 0.0f);
  EXPECT_FLOAT_EQ(e.pivots[3]->x, 0.5f);
  // A scale of 0 set from outside cannot poison the next step.
  e.iscale = 0;
  e.apply_scale();
  e.iscale = 100;
  e.apply_scale();
  // Dividing by an applied scale of 0 would give infinity or NaN, and multiplying by 0 would
  // collapse the shape for good. Getting 0.5 back rules out both.
  EXPECT_TRUE(std::isfinite(e.pivots[3]->x));
  EXPECT_FLOAT_EQ(e.pivots[3]->x, 0.5f);
}

TEST_F(keystone2element, pivot_address_tokens) {
  ktv_keystone2element& e = *make_element(3);
  struct row {
    std::vector<std::string> tokens;
    int index;  // -1: none
  };
  // Columns and rows count from 1, so column 2, row 1 is (2 - 1) * 3 + 0 = 3. Numbers beyond the
  // grid, fractions, text, an overflowing number, a missing token and the order row before col all
  // find nothing.
  const row rows[] = {
      {{"col", "1", "row", "1"}, 0},   {{"col", "3", "row", "3"}, 8},
      {{"col", "2", "row", "1"}, 3},   {{"col", "1", "row", "2"}, 1},
      {{"col", "1", "row", "4"}, -1},  {{"col", "0", "row", "1"}, -1},
      {{"row", "1", "col", "1"}, -1},  {{"col", "1.5", "row", "1"}, -1},
      {{"col", "x", "row", "1"}, -1},  {{"col", "1", "row"}, -1},
      {{"col", "-1", "row", "1"}, -1}, {{"col", "99999999999999999999", "row", "1"}, -1},
  };
  for (const row& r : rows) {
    const ktv_wptr<ktv_keystone2pivot> found = e.find_pivot(t_address_elements(r.tokens));
    std::string text;
    for (const auto& t : r.tokens) text += t + " ";
    if (r.index < 0)
      EXPECT_FALSE(found) << text;
    else
      EXPECT_EQ(found.raw(), e.pivots[static_cast<size_t>(r.index)].raw()) << text;
  }
  wxStringTokenizer address("col/3/row/2/xposition", "/");
  // This overload takes its four tokens out of the tokenizer and leaves the rest for the caller,
  // as the next check shows. Column 3, row 2 is 2 * 3 + 1 = 7.
  EXPECT_EQ(e.find_pivot(address).raw(), e.pivots[7].raw());
  EXPECT_EQ(address.GetNextToken(), "xposition");
}

TEST_F(keystone2element, undo_brings_back_the_same_pivots) {
  ktv_keystone2element& e = *make_element(2);
  // Stores the starting state, so that the later undo has a step to go back to.
  e.store_undo_step(true);
  const std::vector<ktv_wptr<ktv_keystone2pivot>> before = e.pivots;

  e.inumpivots = 3;
  e.rebuild_pivots(false);
  e.set_xy(0.25f, 0.5f);
  e.store_undo_step(true);
  const std::vector<ktv_wptr<ktv_keystone2pivot>> after = e.pivots;

  e.undo();
  EXPECT_EQ(e.inumpivots, 2);
  ASSERT_EQ(e.pivots.size(), 4u);
  // The same objects have to return, not equal copies, since each pivot carries its own undo
  // history.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(e.pivots[i].raw(), before[i].raw()) << i;
  EXPECT_EQ(e.get_position(), std::make_pair(0.0, 0.0));
  // The counter must be back at zero once undo is done; a leftover depth would outlive this call,
  // as it is global.
  EXPECT_EQ(g_keystone2_sync_depth, 0);

  e.redo();
  EXPECT_EQ(e.inumpivots, 3);
  ASSERT_EQ(e.pivots.size(), 9u);
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(e.pivots[i].raw(), after[i].raw()) << i;
  EXPECT_EQ(e.get_position(), std::make_pair(0.25, 0.5));

  // A pivot's own history: its move is undone.
  ktv_keystone2pivot& p = *e.pivots[0];
  const auto start = position(p);
  p.set_xy(0.9f, 0.9f);
  // One stored step is enough to undo the move, so the starting place must already be in the
  // pivot's history.
  p.store_undo_step(UNDO_MODE_FORCED);
  p.undo();
  EXPECT_EQ(position(p), start);
}

TEST_F(keystone2element, one_undo_group_restores_the_grid_and_the_pivot_places) {
  ktv_keystone2element& e = *make_element(2);
  ktv::test::mapping_state::reset_undo();  // the construction's own step
  pivot(e, 1, 1).set_xy(0.75f, 0.625f);
  {
    // Steps stored while the scope lives are collected into one group, so store_undo_step has to
    // be called inside the braces.
    ktv_undo_group_scope group(0);
    e.store_undo_step(false);
  }
  const std::vector<ktv_wptr<ktv_keystone2pivot>> before = e.pivots;
  {
    ktv_undo_group_scope group(0);
    e.inumpivots = 4;
    e.rebuild_pivots(false);
    pivot(e, 3, 3).set_xy(0.0f, 0.0f);
    e.store_undo_step(false);
  }
  // One group per scope; this count depends on the reset at the top of the test.
  ASSERT_EQ(undo_stack().size(), 2u);
  EXPECT_EQ(undo_stack().back().widgets.size(), 17u);  // the element and its 16 pivots

  // Plays back the latest group by calling undo on its widgets and moves it to the other stack.
  // Redo below is the same call with the stacks exchanged.
  undo_redo_group(undo_stack(), redo_stack(), &ktv_widget::undo);
  ASSERT_EQ(e.pivots.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(e.pivots[i].raw(), before[i].raw()) << i;
  // The grid must be restored along with the pivot's place: index (1, 1) now means the old 2 x 2
  // corner, not an inner pivot of the 4 x 4 grid.
  EXPECT_EQ(position(pivot(e, 1, 1)), std::make_pair(0.75, 0.625));

  undo_redo_group(redo_stack(), undo_stack(), &ktv_widget::redo);
  ASSERT_EQ(e.pivots.size(), 16u);
  EXPECT_EQ(position(pivot(e, 3, 3)), std::make_pair(0.0, 0.0));
}

TEST_F(keystone2element, a_duplicate_is_a_new_element_with_the_same_shape) {
  ktv_keystone2element& e = *make_element(3);
  e.keystone_element_name = "Left wall";
  e.pivots[4]->set_xy(0.1f, 0.2f);
  e.pivots[4]->set_color(0.5f, 0.25f, 1, 1);
  e.video_track_number = 2;
  const ktv_wptr<ktv_keystone2element> copy = e.duplicate();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.raw(), &e);
  // The copy is entered in the registry like any other element, which keeps it alive after the
  // weak pointer here is gone.
  EXPECT_EQ(g_keystone2_elements.size(), 2u);
  EXPECT_EQ(copy->keystone_element_name, "Left wall");
  EXPECT_EQ(copy->video_track_number, 2);
  ASSERT_EQ(copy->pivots.size(), 9u);
  EXPECT_NE(copy->pivots[4].raw(), e.pivots[4].raw());
  EXPECT_EQ(position(*copy->pivots[4]), position(*e.pivots[4]));
  EXPECT_FLOAT_EQ(copy->pivots[4]->color.g, 0.25f);
  // A copied pivot still owned by the source would report its changes to the wrong element.
  EXPECT_EQ(copy->pivots[4]->owner, copy.raw());
}

TEST_F(keystone2element, the_registries_own_elements_and_pivots_until_they_are_emptied) {
  ktv_keystone2element& e = *make_element(2);
  const ktv_wptr<ktv_keystone2element> element(&e);
  const std::vector<ktv_wptr<ktv_keystone2pivot>> first = e.pivots;
  e.rebuild_pivots(true);
  // Four replaced pivots and four new ones: rebuilding does not take the old ones out of the
  // registry.
  EXPECT_EQ(g_keystone2_pivots.size(), 8u);
  for (const auto& p : first) EXPECT_TRUE(p);

  keystone2_clear_element_registry();
  EXPECT_FALSE(element);
  for (const auto& p : first) {
    ASSERT_TRUE(p);  // pivots go with their own registry
    // The dying element must clear the owner even in pivots it had already replaced; otherwise the
    // set_color below would report to a destroyed object.
    EXPECT_EQ(p->owner, nullptr);
    p->set_color(1, 1, 1, 1);  // reports to nobody
  }
  keystone2_clear_pivot_registry();
  for (const auto& p : first) EXPECT_FALSE(p);
}

TEST_F(keystone2element, child_events_reach_the_source_numbers_and_the_geometry) {
  ktv_keystone2element& e = *make_element(2);
  struct row {
    int32_t index;
    t_widget_event_kind kind;
    float value;
    int32_t track, layer;
    bool changed;
  };
  // The rows run on one element and build on each other: track 3 from the first row is expected in
  // all later ones. 3.7 is cut to 3 and NAN changes nothing. Pivot movement marks the geometry
  // even from an unknown index, a mere press does not.
  const row rows[] = {
      {KEYSTONE2_CHILD_TRACK, t_widget_event_kind::VALUE_CHANGED, 3.7f, 3, 0, false},
      {KEYSTONE2_CHILD_LAYER, t_widget_event_kind::VALUE_CHANGED, 2.0f, 3, 2, false},
      {KEYSTONE2_CHILD_TRACK, t_widget_event_kind::VALUE_CHANGED, NAN, 3, 2, false},
      {2, t_widget_event_kind::PIVOT_MOVED, 0, 3, 2, true},
      {KEYSTONE2_CHILD_UV, t_widget_event_kind::POINTER_DRAG, 0, 3, 2, true},
      {12345, t_widget_event_kind::PIVOT_MOVING, 0, 3, 2, true},
      {12345, t_widget_event_kind::POINTER_PRESS, 0, 3, 2, false},
  };
  for (const row& r : rows) {
    e.geometry_changed = false;
    // The child's index travels in the event as a float, ahead of the value.
    e.on_child_event(t_widget_event{static_cast<float>(r.index), r.value, 0, r.kind});
    EXPECT_EQ(e.video_track_number, r.track) << r.index << " " << static_cast<int>(r.kind);
    EXPECT_EQ(e.video_layer_number, r.layer) << r.index << " " << static_cast<int>(r.kind);
    EXPECT_EQ(e.geometry_changed, r.changed) << r.index << " " << static_cast<int>(r.kind);
  }
}

TEST_F(keystone2element, the_reply_lists_name_kind_sources_grid_and_geometry) {
  ktv_keystone2element& e = *make_element(3);
  e.keystone_element_name = "Front";
  e.video_track_number = 2;
  e.video_layer_number = 4;
  e.iprecision = 16;
  e.iscale = 80;
  e.fopacity = 0.5f;
  e.frotation = -150;
  char buffer[512];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  stream << osc::BeginMessage("/ktv/reply");
  e.write_reply(stream);
  stream << osc::EndMessage;
  // The received message reads its arguments from the buffer, so the buffer has to outlive every
  // check below.
  osc::ReceivedMessage m(
      osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
  ASSERT_EQ(m.ArgumentCount(), 10u);
  auto a = m.ArgumentsBegin();
  EXPECT_STREQ((a++)->AsString(), "Front");
  EXPECT_STREQ((a++)->AsString(), "Element");
  // Track, layer, grade, pivots per side twice for columns and rows, then scale. The integer type
  // is part of the check, as AsInt32 throws on an argument with another type tag.
  for (int32_t v : {2, 4, 16, 3, 3, 80}) EXPECT_EQ((a++)->AsInt32(), v);
  EXPECT_FLOAT_EQ((a++)->AsFloat(), 0.5f);
  EXPECT_FLOAT_EQ(a->AsFloat(), -150.0f);
}

}  // namespace
