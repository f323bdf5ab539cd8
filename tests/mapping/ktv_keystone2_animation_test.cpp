// The pivot animation controller: the blend between the two states through the curve, the animation
// set and its questions, and its record in the projection-mapping file.

#include <tinyxml.h>
#include <wx/defs.h>

#include <string>
#include <vector>

#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_animation.h"
#include "mapping_test_support.h"

namespace {

using ktv::test::mapping_test;

// Drives a surface's animation controller through its whole cycle: select pivots, make them the
// animation set, store State 1 and State 2, then move the slider to blend between them. The
// selection is static and shared by all pivots, so it is the channel through which a test tells
// the controller which pivots to take, and it must be emptied between tests. Questions to the user
// go to a callback that records them and replies with answer_, so no window opens.
class keystone2_animation : public mapping_test {
 protected:
  void SetUp() override {
    mapping_test::SetUp();
    surface_ = std::make_unique<ktv_keystone2>();
    surface_->message_box = [](const std::string&) {};
    // The callback belongs to this surface's controller; a surface made later in a test starts
    // without it.
    animation().ask = [this](const std::string& text, const std::string& caption) {
      questions_.push_back(caption + ": " + text);
      return answer_;
    };
  }
  void TearDown() override {
    // The selection outlives any surface, so it is cleared while the pivots it refers to still
    // exist.
    ktv_selectablepivot<ktv_keystone2pivot>::clear_selection(true);
    surface_.reset();
    mapping_test::TearDown();
  }
  ktv_animationcontroller& animation() { return *surface_->animation; }
  // Relies on a new surface already having an element, since most tests never create one.
  ktv_keystone2element& element() { return *surface_->elements.front(); }
  void select_pivots(std::initializer_list<size_t> indices) {
    std::vector<ktv_wptr<ktv_keystone2pivot>> chosen;
    for (size_t i : indices) chosen.push_back(element().pivots[i]);
    ktv_selectablepivot<ktv_keystone2pivot>::set_selected(chosen);
  }
  // State 1 with pivots 0 and 1 at x 0.2, State 2 at x 0.6.
  void store_two_states() {
    // The order matters: the set is taken from the selection, and the states are stored for the
    // members of the set. Afterwards the pivots are left at State 2.
    select_pivots({0, 1});
    animation().set_animation_set();
    for (size_t i : {0, 1}) element().pivots[i]->set_x(0.2f);
    animation().store_state(0);
    for (size_t i : {0, 1}) element().pivots[i]->set_x(0.6f);
    animation().store_state(1);
  }
  void slide_to(float v) {
    // Setting the slider moves nothing by itself; update() carries the value to the pivots, and
    // only when it differs from the one applied last.
    animation().slider.setValue(v);
    animation().update();
  }

  std::unique_ptr<ktv_keystone2> surface_;
  std::vector<std::string> questions_;
  int answer_ = wxID_YES;
};

TEST_F(keystone2_animation, the_slider_blends_between_the_states_through_the_curve) {
  store_two_states();
  animation().curve.set_curvetype(SPLINE_LINEAR);
  // With a linear curve x is 0.2 + 0.4 * v, so 0.25 gives 0.3. The value 0.5 has to come last,
  // because the check after the loop repeats it.
  const std::pair<float, double> cases[] = {{0.25f, 0.3}, {0.0f, 0.2}, {1.0f, 0.6}, {0.5f, 0.4}};
  for (const auto& [v, x] : cases) {
    slide_to(v);
    for (size_t i : {0, 1}) EXPECT_NEAR(element().pivots[i]->x, x, 1e-6) << v;
  }
  // The same value again applies nothing.
  element().pivots[0]->set_x(0.9f);
  slide_to(0.5f);
  EXPECT_FLOAT_EQ(element().pivots[0]->x, 0.9f);
  // A pivot outside the set stays.
  EXPECT_NEAR(element().pivots[2]->x, 0.5, 1e-6);
}

TEST_F(keystone2_animation, a_curve_that_would_overshoot_stops_at_state_two) {
  store_two_states();
  // Catmull through a plateau at 1 would swing above it; a member never goes beyond State 2.
  animation().curve.set_curvetype(SPLINE_CATMULL);
  // Both ends of the curve are at State 1 and the stretch from 0.3 to 0.4 is at State 2.
  animation().curve.set_curve({{0, 0}, {0.3, 1}, {0.4, 1}, {1, 0}}, SPLINE_LOOP_KEEP);
  for (int i = 0; i <= 20; ++i) {
    slide_to(static_cast<float>(i / 20.0));
    EXPECT_LE(element().pivots[0]->x, 0.6 + 1e-6) << i;
    EXPECT_GE(element().pivots[0]->x, 0.2 - 1e-6) << i;
  }
  // The middle of the plateau, where the swing is largest. A uniform Catmull-Rom curve reaches (9
  // + 9) / 16 = 1.125 there, which would put x at 0.65 without the limit.
  slide_to(0.35f);
  EXPECT_NEAR(element().pivots[0]->x, 0.6, 1e-6);
}

TEST_F(keystone2_animation, set_selection_asks_before_changing_the_set) {
  // Nothing selected, empty set.
  animation().set_animation_set();
  EXPECT_EQ(questions_, std::vector<std::string>{"Set animation set: No pivots selected"});
  EXPECT_TRUE(animation().members.empty());

  store_two_states();
  ASSERT_EQ(animation().members.size(), 2u);
  for (const int answer : {wxID_NO, wxID_CANCEL}) {
    answer_ = answer;
    questions_.clear();
    select_pivots({3});
    animation().set_animation_set();
    EXPECT_EQ(questions_,
              std::vector<std::string>{"Change animation set: Animation set not empty, do you want to change?"});
    EXPECT_EQ(animation().members.size(), 2u);
    // Refusing keeps the stored states as well as the members.
    EXPECT_EQ(element().pivots[0]->keys.size(), 2u);
  }
  answer_ = wxID_YES;
  // Pivot 3 is still selected from the loop. Yes adds it to pivots 0 and 1 instead of replacing
  // them, and drops the keys stored so far, so both states have to be stored again.
  animation().set_animation_set();
  EXPECT_EQ(animation().members.size(), 3u);
  EXPECT_TRUE(element().pivots[0]->keys.empty());

  // State 2 first: two keys equal to the current state.
  animation().store_state(1);
  EXPECT_EQ(element().pivots[3]->keys.size(), 2u);
  EXPECT_EQ(element().pivots[3]->keys[0].transX, element().pivots[3]->keys[1].transX);
}

TEST_F(keystone2_animation, the_record_brings_the_members_back_in_a_new_surface) {
  surface_->create_grid(1, 1, false, false);
  // Pivot 2 is left out on purpose of the check: a gap shows that the record names its members one
  // by one.
  select_pivots({0, 1, 3});
  animation().set_animation_set();
  animation().title = "Door";
  animation().store_state(0);
  animation().store_state(1);
  TiXmlDocument document;
  surface_->write_xml(document);
  const TiXmlElement* record = document.RootElement()->FirstChildElement("AnimationController");
  ASSERT_TRUE(record);
  int refs = 0;
  for (const TiXmlElement* r = record->FirstChildElement("AnimateableRef"); r;
       r = r->NextSiblingElement("AnimateableRef"))
    ++refs;
  EXPECT_EQ(refs, 3);

  ktv_selectablepivot<ktv_keystone2pivot>::clear_selection(true);
  surface_.reset();
  // The registries are global and outlast the surface. Emptying them before the read leaves only
  // the newly made pivots for the references in the record to find.
  keystone2_clear_element_registry();
  keystone2_clear_pivot_registry();
  surface_ = std::make_unique<ktv_keystone2>();
  ASSERT_TRUE(surface_->read_xml(document));
  EXPECT_EQ(animation().title, "Door");
  // Addresses of the new surface's pivots, so the comparison proves identity and not just the
  // number of members.
  std::set<ktv_animateablebase*> expected;
  for (size_t i : {0, 1, 3}) expected.insert(element().pivots[i].get());
  EXPECT_EQ(animation().members, expected);
  // The link runs both ways, so each member must also point back to the new controller.
  for (ktv_animateablebase* m : animation().members) EXPECT_EQ(m->controller, &animation());
}

}  // namespace
