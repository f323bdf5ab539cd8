#pragma once
// ktv_beatcircle: turns the analyser's beat phase (0..1, wrapping once per beat) into a shaped value.
// Every input advances a phase accumulator by the distance from the previous input (a wrap, or an
// input equal to the previous one, counts as moving forward), times the speed; the fraction of the
// accumulator is the output phase. "Bounce" turns it into a triangle (the direction flips each time
// the phase wraps), "Slope" passes it on as a ramp and "Stop" holds the value while the
// accumulator keeps advancing. The value reaches other widgets through routes and IO like any
// widget's.
//
// The audio analyser owns one, registered as "/ktv/beatcircle", and gives it the phase every frame.
// Drawn as a round control with a context menu for the shape and the speed; dragged with Shift onto
// a slider it makes a route to it, dropped on an IO map key it is mapped to that key.
//
// GUI thread.

#include "widgets/ktv_widget.h"

#include <string>
#include <vector>

enum t_beatcircle_type : int32_t { BEATCIRCLE_BOUNCE = 0, BEATCIRCLE_SLOPE = 1, BEATCIRCLE_STOP = 2 };
enum t_beatcircle_speed : int32_t {
  BEATCIRCLE_QUARTER_SPEED = 0,
  BEATCIRCLE_HALF_SPEED = 1,
  BEATCIRCLE_NORMAL_SPEED = 2,
  BEATCIRCLE_DOUBLE_SPEED = 3,
};

class ktv_beatcircle : public ktv_widget {
 public:
  ktv_beatcircle();
  ~ktv_beatcircle() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_BEATCIRCLE; }
  // Advances the circle by the input phase x (0..1) and sets the shaped value.
  void setValue(float x) override;
  // The round control (diameter size.x) with its context menu and route connector; true when it was
  // activated.
  bool imgui_draw(const std::string& label, const ImVec2& size) override;
  bool drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) override;

  // The names of the shapes and the speeds, by index.
  static const std::vector<std::string>& beat_type_names();
  static const std::vector<std::string>& speed_names();

  double accumulator = 0;
  float previous_output_phase = 0;
  float previous_input = 0;
  bool direction = true;
  int32_t beat_type = BEATCIRCLE_BOUNCE;
  int32_t speed = BEATCIRCLE_NORMAL_SPEED;

 private:
  void draw_menu();
};
