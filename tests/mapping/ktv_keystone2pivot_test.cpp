// Keystone pivots: animation keys, the reports to the element under the sync depth, the undo state,
// the OSC reply and the "Keystone2Pivot" record.

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <cmath>
#include <string>
#include <vector>

#include "mapping_test_support.h"
#include "widgets/widget_test_support.h"

namespace {

using ktv::test::counting_widget;
using ktv::test::mapping_test;

class keystone2pivot : public mapping_test {
 protected:
  void SetUp() override {
    mapping_test::SetUp();
    element = make_element(2);
    // The listener stands in as the element's parent and records the events that the element
    // passes up. The fixture owns it; the element gets only a ktv_wptr to it.
    listener = std::make_unique<counting_widget>();
    element->set_parent(ktv_wptr<ktv_widget>(listener.get()), 0);
  }
  void TearDown() override {
    listener.reset();
    mapping_test::TearDown();
  }
  // The kind-48 reports the element passed on since the last call.
  int moved_reports() {
    int n = 0;
    for (const t_widget_event& e : listener->events)
      if (e.kind == t_widget_event_kind::PIVOT_MOVED) ++n;
    // The whole list is emptied, other kinds included, so the tests also call this just to discard
    // what their setup reported.
    listener->events.clear();
    return n;
  }

  ktv_keystone2element* element = nullptr;
  std::unique_ptr<counting_widget> listener;
};

TEST_F(keystone2pivot, apply_at_blends_between_keys) {
  struct row {
    std::vector<float> key_x;
    float t;
    float x;  // expected; the start value 0.5 when nothing happens
    bool reported;
  };
  const row rows[] = {
      {{0, 1}, 0.5f, 0.5f, true},   {{0, 1}, 0.25f, 0.25f, true},  {{0, 1}, 1.7f, 1.0f, true},
      {{0, 1}, 2.0f, -7.0f, false}, {{0, 1}, -0.1f, -7.0f, false}, {{0.3f}, 0.3f, 0.3f, true},
      {{}, 0.3f, -7.0f, false},     {{0, 1, 4}, 1.5f, 2.5f, true},
  };
  ktv_keystone2pivot& p = pivot(*element, 1, 0);
  for (const row& r : rows) {
    p.clear_keys();
    for (float kx : r.key_x) {
      p.set_xy(kx, 0.0f);
      // Red gets the same number as x, so one expected value serves for both position and colour.
      p.set_color(kx, 0, 0, 1);
      // Storing at the current size appends one key.
      p.store_key(static_cast<int32_t>(p.keys.size()));
    }
    // This position lies far from every key, so a row expecting -7 shows that apply_at left the
    // pivot alone.
    p.set_xy(-7.0f, 0.0f);
    moved_reports();
    p.apply_at(r.t);
    EXPECT_FLOAT_EQ(p.x, r.x) << r.t;
    // Without a report the colour is still that of the last stored key, so there is nothing to
    // compare it with.
    if (r.reported) {
      EXPECT_FLOAT_EQ(p.color.r, r.x) << r.t;
    }
    EXPECT_EQ(moved_reports(), r.reported ? 1 : 0) << r.t;
  }
}

TEST_F(keystone2pivot, store_key_fills_up_to_its_index) {
  ktv_keystone2pivot& p = pivot(*element, 0, 0);
  p.set_xy(0.1f, 0.2f);
  // Storing at index 1 with no keys creates keys 0 and 1, both from the current state.
  p.store_key(1);
  ASSERT_EQ(p.keys.size(), 2u);
  EXPECT_EQ(p.keys[0].transX, p.keys[1].transX);
  p.set_xy(0.3f, 0.4f);
  // An index that exists is overwritten in place: key 0 takes the new y of 0.4 and key 1 keeps
  // 0.2.
  p.store_key(0);
  EXPECT_FLOAT_EQ(static_cast<float>(p.keys[0].transY), 0.4f);
  EXPECT_FLOAT_EQ(static_cast<float>(p.keys[1].transY), 0.2f);
  p.clear_keys();
  p.store_key(0);
  EXPECT_EQ(p.keys.size(), 1u);
  // A negative index is ignored.
  p.store_key(-1);
  EXPECT_EQ(p.keys.size(), 1u);
}

TEST_F(keystone2pivot, reports_are_held_back_under_the_sync_depth) {
  ktv_keystone2pivot& p = pivot(*element, 0, 1);
  moved_reports();
  struct row {
    const char* what;
    std::function<void()> change;
  };
  const row rows[] = {
      {"colour", [&] { p.set_color(0.5f, 0.5f, 0.5f, 1); }},
      {"u", [&] { p.set_u(0.3); }},
      {"grid", [&] { p.set_grid_position(0.5, 0.5); }},
      {"absolute",
       [&] {
         p.set_absolute_position({0.1, 0.1});
       }},
  };
  // Each change runs once inside a sync scope and once after it. The second count must be exactly
  // 1: reports held back in the scope are dropped, not delivered when it ends.
  for (const row& r : rows) {
    {
      ktv_keystone2_sync_scope sync;
      r.change();
      EXPECT_EQ(moved_reports(), 0) << r.what;
    }
    r.change();
    EXPECT_EQ(moved_reports(), 1) << r.what;
  }
  EXPECT_FLOAT_EQ(p.color.r, 0.5f);

  // An undo state restores position, colour and UV with exactly one report.
  p.set_xy(0.1f, 0.2f);
  p.set_color(1, 0, 0, 1);
  p.set_uv_position(0.6, 0.7);
  // The state is an opaque pointer that only goes back into set_state. All three values are
  // changed before that, so each one has to be restored from it.
  const std::shared_ptr<void> state = p.get_state();
  p.set_xy(0.9f, 0.9f);
  p.set_color(0, 1, 0, 0);
  p.set_uv_position(0, 0);
  moved_reports();
  p.set_state(state);
  EXPECT_EQ(moved_reports(), 1);
  EXPECT_FLOAT_EQ(p.x, 0.1f);
  EXPECT_FLOAT_EQ(p.color.r, 1.0f);
  EXPECT_FLOAT_EQ(p.get_v(), 0.7f);
  // The depth is a global, so a restore that left it raised would silence the reports of later
  // changes as well.
  EXPECT_EQ(g_keystone2_sync_depth, 0);
}

TEST_F(keystone2pivot, dragging_the_uv_pivot_reports_the_keystone_pivot) {
  ktv_keystone2pivot& p = pivot(*element, 1, 1);
  moved_reports();
  // Cleared here so that the check at the end can only be met by the mouse events below.
  element->geometry_changed = false;
  p.uv.on_mouse(t_pointer_event{5, 5, POINTER_PRESS, 0});
  // Whatever the press reported is discarded; the two events expected afterwards come from the
  // drag and the release.
  listener->events.clear();
  p.uv.on_mouse(t_pointer_event{6, 5, POINTER_DRAG, 0});
  p.uv.on_mouse(t_pointer_event{6, 5, POINTER_RELEASE, 0});
  ASSERT_EQ(listener->events.size(), 2u);
  for (const t_widget_event& e : listener->events) {
    EXPECT_EQ(e.kind, t_widget_event_kind::PIVOT_MOVED);
    // The event names the keystone pivot by its own index in the element, although the mouse
    // events went to its UV pivot.
    EXPECT_EQ(static_cast<int32_t>(e.index), p.parent_index);
    EXPECT_EQ(e.value, 0.0f);
  }
  EXPECT_TRUE(element->geometry_changed);
  EXPECT_TRUE(ktv_keystone2pivot_uv::is_selected(&p.uv));
}

TEST_F(keystone2pivot, the_reply_carries_position_uv_grid_and_rgba) {
  ktv_keystone2pivot& p = pivot(*element, 1, 0);
  p.set_xy(0.25f, -0.5f);
  p.set_uv_position(0.75, 0.125);
  p.set_color(1, 0.5f, 0, 1);
  char buffer[256];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  stream << osc::BeginMessage("/ktv/reply");
  p.write_reply(stream);
  stream << osc::EndMessage;
  osc::ReceivedMessage m(
      osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
  ASSERT_EQ(m.ArgumentCount(), 8u);
  auto a = m.ArgumentsBegin();
  // The order is x, y, a constant 0, then u, v, then the pivot's grid position (1, 0). The colour
  // follows as the eighth argument.
  const float expected[7] = {0.25f, -0.5f, 0, 0.75f, 0.125f, 1, 0};
  for (float v : expected) EXPECT_FLOAT_EQ((a++)->AsFloat(), v);
  // Red is the highest byte and alpha the lowest. Half green is 0.5 * 255 = 127.5, cut down to
  // 127, which is 7f.
  EXPECT_EQ(a->AsRgbaColor(), 0xff7f00ffu);
}

TEST_F(keystone2pivot, the_record_round_trips_and_missing_parts_keep_their_rules) {
  ktv_keystone2pivot& p = pivot(*element, 0, 0);
  p.set_xy(0.125f, 0.25f);
  p.set_uv_position(0.5, 0.625);
  p.set_color(0.25f, 0.5f, 0.75f, 1);
  // The keys get x = 0, 0.125 and 0.25. The pivot itself stays at the last of these, which is the
  // position the record saves.
  for (int i = 0; i < 3; ++i) {
    p.set_xy(0.125f * i, 0.25f);
    p.store_key(i);
  }
  TiXmlElement holder("holder");
  p.save_xml(&holder);
  const TiXmlElement* record = holder.FirstChildElement("Keystone2Pivot");
  ASSERT_NE(record, nullptr);
  int states = 0;
  for (const TiXmlElement* s = record->FirstChildElement("Animateable")->FirstChildElement("AnimateableState"); s;
       s = s->NextSiblingElement())
    ++states;
  EXPECT_EQ(states, 3);

  ktv_keystone2pivot& q = pivot(*element, 1, 1);
  // This key exists before loading, to show that load_xml adds the record's three keys behind it
  // instead of replacing it.
  q.store_key(0);
  q.load_xml(record, 1);
  EXPECT_EQ(position(q), position(p));
  EXPECT_EQ(q.get_uv_position(), p.get_uv_position());
  EXPECT_FLOAT_EQ(q.color.b, 0.75f);
  ASSERT_EQ(q.keys.size(), 4u);  // appended to the key it had
  EXPECT_FLOAT_EQ(static_cast<float>(q.keys[3].transX), 0.25f);

  // Without UV attributes the UV goes to (0, 0); without a colour the colour stays.
  TiXmlElement bare("Keystone2Pivot");
  // The pivot still has the UV (0.5, 0.625) from the first record, so the reset to (0, 0) is
  // visible, and this new colour shows that the old one is kept.
  q.set_color(0.1f, 0.2f, 0.3f, 0.4f);
  q.load_xml(&bare, 1);
  EXPECT_EQ(q.get_uv_position(), std::make_pair(0.0, 0.0));
  EXPECT_FLOAT_EQ(q.color.a, 0.4f);
}

}  // namespace
