#pragma once
// ktv_animationcontroller: morphs a set of keystone pivots between two stored states. The operator
// makes the selected pivots the animation set ("Set Selection"), arranges them and stores "State 1",
// arranges them again and stores "State 2"; from then on the slider's value v (IO address
// "/ktv/keystone_io_animator") goes through the curve, and its result t in 0..1 blends every member's
// position and colour from State 1 to State 2. The surface owns one controller and saves it in its
// file as "AnimationController", with the members by their saved widget ids.
//
// The members are not owned: a pivot that goes leaves the set itself. GUI thread only.

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "controls/ktv_button.h"
#include "controls/ktv_slider.h"
#include "controls/ktv_splinecontrol.h"
#include "mapping/ktv_keystone2pivot.h"
#include "widgets/ktv_widget.h"

// Child indices under the controller.
enum t_animationcontroller_child : int32_t {
  ANIMATION_CHILD_SLIDER = 0,
  ANIMATION_CHILD_STATE1 = 1,
  ANIMATION_CHILD_STATE2 = 2,
  ANIMATION_CHILD_SET_SELECTION = 3,
  ANIMATION_CHILD_SHOW = 4,
  ANIMATION_CHILD_CURVE = 5,
};

class ktv_animationcontroller : public ktv_widget, public ktv_animation_member_set {
 public:
  ktv_animationcontroller();
  ~ktv_animationcontroller() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_ANIMATIONCONTROLLER; }
  // Applies the curve's value at the slider's value to every member when the slider moved.
  void update() override;
  void on_child_event(const t_widget_event& event) override;
  // "AnimationController" with "animationtitle", the curve and one "AnimateableRef" per member.
  void save_xml(TiXmlNode* parent) override;
  // Reads the child "AnimationController" of the element given; members come back through their
  // saved ids under the load tag (read the pivots first).
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void setValue(float v) override;

  // Index 0 is State 1, index 1 State 2.
  void store_state(int32_t index);
  // "Set Selection": the selected keystone pivots join the set; a set that is not empty is changed
  // only when the operator agrees (its members' keys are cleared, the members stay).
  void set_animation_set();
  // "Show": the members become the pivot selection.
  void show_animation_set();
  void clear_member_keys();
  void add_member(ktv_animateablebase* member);
  void remove_member(ktv_animateablebase* member) override;
  void set_curve_type(int32_t type);

  // The message box with Yes, No and Cancel and the warning icon; answers wxID_YES, wxID_NO or
  // wxID_CANCEL. Tests put their own answer here.
  std::function<int(const std::string& text, const std::string& caption)> ask;

  std::string title;
  ktv_textbutton set_selection_button, show_button, state1_button, state2_button;
  ktv_slider slider;
  ktv_splinecontrol curve;
  double last_value = -1;
  std::set<ktv_animateablebase*> members;
};
