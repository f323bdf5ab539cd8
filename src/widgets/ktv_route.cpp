#include "widgets/ktv_route.h"

#include "core/ktv_frame_clock.h"
#include "widgets/ktv_widgetregistry.h"

#include <stdexcept>

ktv_route::ktv_route(const ktv_wptr<ktv_widget>& s, const ktv_wptr<ktv_widget>& t) : source(s), target(t) { init(); }

ktv_route::ktv_route(const ktv_wptr<ktv_widget>& s, uint32_t target_id, uint32_t load_tag)
    : source(s), saved_target_id(target_id), saved_load_tag(load_tag) {
  init();
}

ktv_route::~ktv_route() {
  if (source) source->remove_route(this);
  if (target) target->remove_route(this);
}

void ktv_route::init() { set_name("expression route - doubleclick to edit formula"); }

void ktv_route::evaluate() {
  if (!target) {
    if (g_widgetregistry) target = g_widgetregistry->find_loaded_widget(saved_target_id, saved_load_tag);
    if (!target) return;  // idle until the target is loaded
    target->add_route(this, true);
  }
  if (!source) throw std::runtime_error("Null pointer");
  x = source->value;
  millis = g_frame_clock.millis_exact.load();
  const double a = 1.0 * x;
  if (x > previous_x) delta += x - previous_x;
  previous_x = x;
  if (hold) return;
  const double clamped = a > 1 ? 1 : (a < 0 ? 0 : a);
  target->setValue(static_cast<float>(clamped));
}

void ktv_route::detach_from_source() {
  if (source) source->remove_route(this);
  if (g_widgetregistry) g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(this));
}

void ktv_route::detach_from_target() {
  if (target) target->remove_route(this);
  if (g_widgetregistry) g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(this));
}

void ktv_route::detach() {
  if (source) source->remove_route(this);
  if (target) target->remove_route(this);
  if (g_widgetregistry) g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(this));
}
