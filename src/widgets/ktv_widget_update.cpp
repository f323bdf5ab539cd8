// The per-frame work of a widget: value animation, outgoing routes, conditions and the program's one
// pending widget drop.

#include "widgets/ktv_widget.h"

#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_values.h"
#include "core/ktv_muparser.h"
#include "media/ktv_unattended_load.h"
#include "widgets/ktv_route_link.h"
#include "widgets/ktv_widget_condition_regex.h"
#include "widgets/ktv_widgetregistry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <stdexcept>

namespace {

// This tolerance is absolute, not scaled to the operands. Once both are 1 or more, neighbouring
// doubles lie at least this far apart, so == there holds only for identical values.
constexpr double kDoubleEpsilon = 2.220446049250313e-16;

// Rounds down, not toward zero, so a negative sum wraps from the top: frac(-0.25) is 0.75. A
// falling ANIMATION_RATE_WRAPPING relies on this.
double frac(double x) { return x - std::floor(x); }
double clamp01(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }
// 0..32767 from the C library's generator.
double random15() { return static_cast<double>(std::rand() % 32768); }

// The parsers of all widgets read "millis" from here; it is set just before each evaluation.
double g_condition_millis = 0;

}  // namespace

// ---- animation ----

double animation_triangle(double x) {
  // The whole part picks the direction, even rising and odd falling: 2.25 gives 0.25 and 1.25
  // gives 0.75.
  const long long n = static_cast<long long>(std::trunc(x));
  const double f = frac(x);
  return n % 2 == 0 ? f : 1 - f;
}

// Fixes the end value and end time up front; evaluate() then works from these fields and the frame
// clock alone.
double t_widget_animation::start(double t0, double a, double b, double d, double p, t_animation_type new_type) {
  start_time = t0;
  start_value = a;
  second_value = b;
  duration = d;
  param = p;
  // Starts with the same duration and parameter form a series that keeps its first start value and
  // counts its repeats. The type is not compared, so changing only the type continues the count.
  if (!(nearly_equal_double(d, series_duration) && nearly_equal_double(p, series_param))) {
    series_start_value = a;
    series_param = p;
    series_duration = d;
    repeat_count = 0;
  }
  ++repeat_count;
  type = new_type;
  end_time = t0 + d;
  switch (type) {
    case ANIMATION_IDLE:
      end_value = a;
      break;
    case ANIMATION_HOLD_THEN_JUMP:
    case ANIMATION_RANDOM:
    case ANIMATION_DARK_TO_SECOND_11:
      end_value = b;
      break;
    case ANIMATION_HOLD_THEN_JUMP_INVERTED:
      end_value = 1 - b;
      break;
    case ANIMATION_RAMP:
    case ANIMATION_DARK_TO_PARAM_4:
    case ANIMATION_DARK_TO_PARAM_5:
    case ANIMATION_RAMP_JITTERING:
    case ANIMATION_DARK_TO_PARAM_12:
    case ANIMATION_DARK_TO_PARAM_13:
      end_value = p;
      break;
    case ANIMATION_RATE_CLAMPED:
      // The parameter is the change over the whole duration, not per second: 0.8 with 0.5 ends at
      // 1 here and at 0.3 in the wrapping case.
      end_value = clamp01(a + p);
      break;
    case ANIMATION_RATE_WRAPPING:
      end_value = frac(a + p);
      break;
    case ANIMATION_PING_PONG:
      // Computed from the start of the series, because the current value alone does not tell
      // rising from falling. From 0 with a parameter of 0.75, successive starts end at 0.75, 0.5
      // and 0.25.
      end_value = animation_triangle(repeat_count * p + series_start_value);
      break;
    default:
      break;  // unchanged
  }
  // The meaning of the result depends on the type: these four answer the value they will end on,
  // the others the time at which they end.
  const bool answers_value = type == ANIMATION_HOLD_THEN_JUMP_INVERTED || type == ANIMATION_RATE_CLAMPED ||
                             type == ANIMATION_RATE_WRAPPING || type == ANIMATION_PING_PONG;
  return answers_value ? end_value : end_time;
}

double t_widget_animation::evaluate() {
  // Tested before the division below, so a zero duration whose start time has come never divides
  // by zero. Going idle here lets update() write the end value once and then leave the value
  // alone.
  if (end_time <= static_cast<double>(frame_clock_millis())) {
    type = ANIMATION_IDLE;
    return end_value;
  }
  const double s = (g_frame_clock.millis_exact.load() - start_time) / duration;
  switch (type) {
    case ANIMATION_HOLD_THEN_JUMP:
    case ANIMATION_HOLD_THEN_JUMP_INVERTED:
      return start_value;
    case ANIMATION_RAMP:
      return start_value + (end_value - start_value) * s;
    case ANIMATION_RATE_CLAMPED:
      return clamp01(start_value + param * s);
    case ANIMATION_RATE_WRAPPING:
      return frac(start_value + param * s);
    case ANIMATION_PING_PONG:
      // start() has already counted the current repeat, hence the minus one; at s = 1 this meets
      // the end value computed there. Halfway through the second repeat of 0.75 from 0, the
      // argument is 1.125 and the result 0.875.
      return animation_triangle((repeat_count - 1) * param + param * s + series_start_value);
    case ANIMATION_RAMP_JITTERING:
      // The jitter only adds, by up to 0.1, so the value can overshoot on the way; the final
      // evaluation returns the exact end value.
      return start_value + (end_value - start_value) * s + 0.1 * random15() / 32767;
    case ANIMATION_RANDOM:
      return random15() / 32767.0;
    default:
      // The types without a case of their own stay at 0 until the end time and then jump to their
      // end value.
      return 0;
  }
}

// Jumps to the end: the next evaluate() returns the end value. Use freeze() to stay at the current
// value.
void t_widget_animation::stop() { end_time = static_cast<double>(frame_clock_millis()); }

void t_widget_animation::freeze() {
  // Must precede the change of end_time, after which evaluate() would return the old end value.
  end_value = evaluate();
  end_time = static_cast<double>(frame_clock_millis());
}

t_widget_animation& ktv_widget::get_animation() {
  if (!animation) {
    animation = std::make_unique<t_widget_animation>();
    // Joining the update set is what gets update() called, and with it the animation advanced.
    if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  }
  return *animation;
}

// ---- conditions ----

void ktv_widget::add_condition(const std::string& text, const ktv_wptr<ktv_widget>& listener, int32_t condition_id,
                               bool remove_when_fired) {
  if (!conditions) {
    parser = std::make_unique<mu::Parser>();
    condition_regex = std::make_unique<t_widget_condition_regex>();
    conditions = std::make_unique<std::vector<t_widget_condition>>();
    if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
    // The parser keeps the addresses, not copies, so each evaluation sees the current numbers, and
    // both variables must outlive the parser.
    parser->DefineVar("value", &value);
    parser->DefineVar("millis", &g_condition_millis);
  }
  conditions->push_back({condition_id, listener, text, remove_when_fired});
}

// The argument is a time on the frame clock, not a delay. The comparison is strict: for 1500, a
// clock of exactly 1500 does not fire yet.
std::string widget_condition_millis_after(int64_t millis) { return "millis > " + std::to_string(millis); }

bool ktv_widget::has_conditions() const { return conditions && !conditions->empty(); }

bool ktv_widget::has_condition(int32_t id, const ktv_widget* listener) const {
  return conditions && std::any_of(conditions->begin(), conditions->end(), [&](const t_widget_condition& c) {
           return c.id == id && c.listener.raw() == listener;
         });
}

void ktv_widget::clear_conditions() {
  conditions.reset();
  parser.reset();
  condition_regex.reset();
}

// Takes the condition by value because the listener may add or clear conditions during the call,
// which can destroy the list's own element.
bool ktv_widget::evaluate_conditional_callback(t_widget_condition c) {
  if (!parser || !condition_regex) return false;
  std::smatch match;
  if (!std::regex_match(c.text, match, condition_regex->expression)) return false;
  const std::string lhs = match[1], op = match[2], rhs = match[3];
  double a, b;
  try {
    g_condition_millis = g_frame_clock.millis_exact.load();
    parser->SetExpr(lhs);
    a = parser->Eval();
    parser->SetExpr(rhs);
    b = parser->Eval();
  } catch (const mu::Parser::exception_type& e) {
    KTV_INFO("error in ktv_widget::evaluate_conditional_callback: " + e.GetMsg() + " " + c.text);
    return false;
  }
  // An operator with an equals sign can hold through the first test, and "<=" or ">=" also through
  // its strict half. A NaN operand fails them all.
  const bool holds = ((op == "==" || op == ">=" || op == "<=") && std::fabs(a - b) < kDoubleEpsilon) ||
                     (op.find('<') != std::string::npos && a < b) || (op.find('>') != std::string::npos && a > b);
  if (!holds) return false;
  if (c.listener) {
    t_widget_event event;
    event.index = static_cast<float>(c.id);
    event.kind = t_widget_event_kind::CONDITION_FIRED;
    c.listener->on_child_event(event);
  }
  // A condition that is not removed fires again in every update in which it still holds. One whose
  // listener has gone is still removed if it asks for that.
  return c.remove_when_fired;
}

// ---- update ----

namespace {

struct deferred_drop {
  ktv_wptr<ktv_widget> dragged;
  ktv_wptr<ktv_widget> target;
  uint32_t index = 0;
  bool pending = false;
};

// The program's one pending drop; every update looks at it, so it is a plain object of this file.
deferred_drop g_pending_drop;

}  // namespace

void ktv_widget::update() {
  {
    // Animations (IO fades), routes and conditions (cue waits) load what they load with nobody
    // asked; the pending drop below is the operator's own.
    const ktv_unattended_load_scope unattended;
    // Runs first, so setValue has been called before this frame's routes and conditions are
    // evaluated.
    if (animation && animation->type != ANIMATION_IDLE) setValue(static_cast<float>(animation->evaluate()));

    for (size_t i = 0; outgoing_routes && i < outgoing_routes->size(); ++i) {
      // Routes are destroyed only by the deferred deletion, never during a pass: the plain pointer
      // stays good for the evaluation.
      ktv_route_link* route = (*outgoing_routes)[i].raw();
      // The registry's pass catches this, so the widget loses its remaining routes and its
      // conditions for this frame while other widgets carry on.
      if (!route) throw std::runtime_error("Null pointer");
      route->evaluate();
    }

    if (conditions) run_conditions();
  }

  if (g_pending_drop.pending) widget_run_deferred_drop();
}

void ktv_widget::run_conditions() {
  // A fired condition that asks to go is erased and the scan starts over; a listener that cleared
  // (or replaced) the list ends the scan.
  size_t i = 0;
  while (conditions && i < conditions->size()) {
    // Kept only to compare addresses; it is never dereferenced after the callback, which may have
    // freed the list.
    const std::vector<t_widget_condition>* scanned = conditions.get();
    const bool remove = evaluate_conditional_callback((*conditions)[i]);
    if (conditions.get() != scanned) break;
    if (remove) {
      if (i < conditions->size()) conditions->erase(conditions->begin() + static_cast<std::ptrdiff_t>(i));
      // Conditions before the erased one are evaluated again in this same update, so a lasting one
      // that still holds notifies its listener a second time.
      i = 0;
    } else {
      ++i;
    }
  }
}

// ---- the pending drop ----

void widget_schedule_deferred_drop(const ktv_wptr<ktv_widget>& dragged, ktv_widget* onto, uint32_t index) {
  // There is a single slot: scheduling again before the drop has run replaces the earlier one.
  deferred_drop& d = g_pending_drop;
  d.dragged = dragged;
  d.target = ktv_wptr<ktv_widget>(onto);
  d.index = index;
  d.pending = true;
}

bool widget_deferred_drop_pending() { return g_pending_drop.pending; }

void widget_run_deferred_drop() {
  deferred_drop& d = g_pending_drop;
  if (!d.pending) return;
  // Cleared before the call, so a dragged widget that has gone fails this once and not in every
  // later update of every widget.
  const ktv_wptr<ktv_widget> dragged = d.dragged, target = d.target;
  const uint32_t index = d.index;
  d.pending = false;
  d.index = 0;
  d.dragged.reset();
  d.target.reset();
  dragged->drop_widget(target, index);
}
