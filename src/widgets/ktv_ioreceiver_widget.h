#pragma once
// Invisible widgets that receive one value from IO by address and hand it to their parent a short
// time later, once per burst: a value that arrives while another waits replaces it and starts the
// delay again, so the parent gets the last value once the values pause for longer than the delay.
// Owners keep them as named children ("xposition", "yposition", a clip's inputs, ...).
//
// GUI thread: IO reaches them when the devices drain their queues once per frame.

#include "widgets/ktv_widget.h"

#include <cstdint>

class ktv_ioreceiver_widget : public ktv_widget {
 public:
  explicit ktv_ioreceiver_widget(int32_t delay_ms);  // enters the registry's update set
  t_widget_type get_type() const override { return WIDGET_TYPE_IORECEIVER; }
  // Keeps the value until it is due; the widget's own value does not change yet.
  void setValue(float v) override;
  // A due value: the base's setValue (clamped, routes and listeners), then the parent gets
  // {parent_index, the unclamped value, 0, 4}. Then the base's update.
  void update() override;
  void draw() override {}

  int32_t delay_ms;
  int64_t arrival_ms = KTV_MARKER_ACTIVE;  // frame clock when the waiting value arrived
  float pending_value = 0;
  bool pending = false;

 protected:
  void receive(float v);
};

// Keeps the raw IO value (an index such as a bank or file number) rather than the normalised one.
class ktv_ioreceiver_widget_indexed : public ktv_ioreceiver_widget {
 public:
  explicit ktv_ioreceiver_widget_indexed(int32_t delay_ms) : ktv_ioreceiver_widget(delay_ms) {}
  void set_value_from_io(const t_widget_io_value& v) override;
  float getValue() const override { return KTV_MARKER_ACTIVE; }  // the unset marker, always

  t_widget_io_value last_io_value;
};
