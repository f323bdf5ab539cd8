/*
 * Holds back an incoming value until no newer one has arrived for the delay, then stores it and
 * reports it to the parent. Both setValue and the IO entry of the indexed variant only park the
 * value through receive. The frame-by-frame update, for which the constructor registers the
 * widget, does the delivery.
 */
#include "widgets/ktv_ioreceiver_widget.h"

#include "core/ktv_frame_clock.h"
#include "widgets/ktv_widgetregistry.h"

ktv_ioreceiver_widget::ktv_ioreceiver_widget(int32_t delay) : delay_ms(delay) {
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
}

void ktv_ioreceiver_widget::receive(float v) {
  pending_value = v;
  arrival_ms = frame_clock_millis();
  pending = true;
}

void ktv_ioreceiver_widget::setValue(float v) { receive(v); }

void ktv_ioreceiver_widget::update() {
  // Strictly greater: with a delay of 50 and an arrival at 1000, the value still waits at 1050 and
  // goes out at 1051.
  if (pending && frame_clock_millis() - arrival_ms > delay_ms) {
    // Cleared before the calls below, so a value received during them stays pending for a later
    // update.
    pending = false;
    const float v = pending_value;
    // Names the base explicitly, as the override would only park the value again.
    ktv_widget::setValue(v);
    if (parent) {
      t_widget_event event;
      event.index = static_cast<float>(parent_index);
      event.value = v;
      event.kind = t_widget_event_kind::VALUE_CHANGED;
      parent->on_child_event(event);
    }
  }
  ktv_widget::update();
}

void ktv_ioreceiver_widget_indexed::set_value_from_io(const t_widget_io_value& v) {
  last_io_value = v;
  receive(v.raw_value);
}
