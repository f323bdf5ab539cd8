/*
 * Turns a row of draggable pivots into a curve height for a position and keeps the sample arrays
 * that the drawing code uses. Edits arrive as child events from the pivots or through the setters,
 * and end in mark_changed, which empties both result caches and raises the dirty flags. The next
 * evaluation then misses its cache, folds the position into the pivots' span according to the loop
 * behaviour and asks the shared evaluator for the height. The sample rebuilds first put the pivots
 * in order, then run the same evaluation across the unit interval. Code that alters a pivot
 * directly must call mark_changed afterwards, or cached heights stay in use.
 */
#include "controls/ktv_splinecontrol.h"

#include "core/ktv_values.h"
#include "controls/ktv_pivot.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Serves both as the distance within which move_pivot_x picks an existing pivot and as the spacing
// order_pivots keeps around a pressed one.
constexpr double kPivotGap = 0.01;

// The evaluator mode of each curve type; -1 for a type outside the list.
int evaluator_mode(int32_t type) {
  switch (type) {
    case SPLINE_AKIMA:
      return t_curve_points::akima;
    case SPLINE_BEZIER:
      return t_curve_points::bezier;
    case SPLINE_CATMULL:
      return t_curve_points::catmull_rom;
    case SPLINE_LINEAR:
      return t_curve_points::linear;
    case SPLINE_FLAT:
      return t_curve_points::step;
    default:
      return -1;
  }
}

const std::vector<t_spline_point>& diagonal() {
  static const std::vector<t_spline_point> points{{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};
  return points;
}

// Both ends count as inside, and a and b may come in either order.
bool encloses(double a, double b, double x) { return (a <= x && x <= b) || (b <= x && x <= a); }

}  // namespace

ktv_splinecontrol::ktv_splinecontrol() : ktv_splinecontrol(diagonal()) {}

ktv_splinecontrol::ktv_splinecontrol(const std::vector<t_spline_point>& points) {
  init_editor();
  set_curve(points, SPLINE_LOOP_KEEP);
}

ktv_splinecontrol::~ktv_splinecontrol() { clear_pivots(); }

void ktv_splinecontrol::send_to_parent(t_widget_event_kind kind, float v) const {
  if (!parent) return;
  t_widget_event e;
  e.index = static_cast<float>(parent_index);
  e.value = v;
  e.kind = kind;
  parent->on_child_event(e);
}

// Every child event is passed on under this control's own index, without the child's value. Only
// pivot drags, clicks and moves are translated: a drag becomes SPLINE_DRAGGED, the others
// SPLINE_EDITED.
void ktv_splinecontrol::on_child_event(const t_widget_event& event) {
  t_widget_event_kind kind = event.kind;
  const int32_t index = event.child();
  if (index == SPLINE_ZOOMPAN_INDEX) labels_dirty = true;
  if (index == SPLINE_PIVOT_INDEX && kind == t_widget_event_kind::POINTER_RIGHT_RELEASE) popup_menu();
  if (index == SPLINE_PIVOT_INDEX && (kind == t_widget_event_kind::POINTER_DRAG || button_event_is_click(kind) ||
                                      kind == t_widget_event_kind::PIVOT_MOVED)) {
    update_selection_labels();
    sync_flat_ends();
    mark_changed();
    kind = kind == t_widget_event_kind::POINTER_DRAG ? t_widget_event_kind::SPLINE_DRAGGED
                                                     : t_widget_event_kind::SPLINE_EDITED;
  }
  send_to_parent(kind);
}

// ---- pivots ----

ktv_pivot* ktv_splinecontrol::create_pivot() {
  auto* p = new ktv_pivot(false);
  p->set_bbox(t_bbox(0, 0, 0.04f, 0.04f));
  p->clamp_to_unit = true;
  p->set_parent(ktv_wptr<ktv_widget>(this), SPLINE_PIVOT_INDEX);
  return p;
}

// The swap empties the member list first, so code that runs while the old pivots are deselected
// and queued sees no half-released entries.
void ktv_splinecontrol::clear_pivots() {
  std::vector<ktv_wptr<ktv_pivot>> doomed;
  doomed.swap(pivots);
  release_pivots(doomed);
}

void ktv_splinecontrol::release_pivots(std::vector<ktv_wptr<ktv_pivot>>& list) {
  for (auto& p : list) {
    if (!p) continue;
    // Deletion is deferred, so the pivot outlives this call; deselecting it now keeps it from
    // counting as selected in the meantime.
    p->set_selected(false);
    if (g_widgetregistry) g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(p));
  }
  list.clear();
}

std::vector<t_spline_point> ktv_splinecontrol::get_points() const {
  std::vector<t_spline_point> out;
  out.reserve(pivots.size());
  for (const auto& p : pivots) out.push_back({p->x, p->y});
  return out;
}

void ktv_splinecontrol::mark_changed() {
  ++change_count;
  gl_samples_dirty = imgui_samples_dirty = true;
  eval_cache.clear();
  eval_y_cache.clear();
  labels_dirty = true;
}

// Replaces the pivots, resets the type to Catmull and makes the new curve the one reset_curve
// returns to. change_count rises more than once here, so compare it for inequality rather than
// counting edits.
void ktv_splinecontrol::set_curve(const std::vector<t_spline_point>& points, t_spline_loop_behaviour loop) {
  clear_pivots();
  loop_behaviour = loop;
  mark_changed();
  play_position = SPLINE_PLAY_UNSET;
  for (const t_spline_point& point : points) {
    ktv_pivot* p = create_pivot();
    pivots.emplace_back(p);
    p->move_to_point({point.x, point.y});
  }
  curvetype = SPLINE_CATMULL;
  mark_changed();
  rebuild_curve();
  mark_changed();
}

void ktv_splinecontrol::set_curvetype(t_spline_curvetype type) {
  curvetype = type;
  mark_changed();
}

void ktv_splinecontrol::set_loop_behaviour(t_spline_loop_behaviour loop) {
  loop_behaviour = loop;
  mark_changed();
}

// Takes a snapshot for reset_curve and leaves the pivots alone. The curve type is not part of it,
// so a reset ends in Catmull.
void ktv_splinecontrol::rebuild_curve() {
  remembered_curve = get_points();
  remembered_loop_behaviour = loop_behaviour;
}

void ktv_splinecontrol::reset_curve() {
  // A copy, because set_curve takes its points by reference and overwrites remembered_curve before
  // it returns.
  const std::vector<t_spline_point> points = remembered_curve;
  set_curve(points, remembered_loop_behaviour);
}

void ktv_splinecontrol::set_x_range(double min, double max) {
  x_range = {min, max};
  labels_dirty = true;
}

void ktv_splinecontrol::set_y_range(double min, double max) {
  y_range = {min, max};
  labels_dirty = true;
}

// Moves the pivots within 0.01 of x, or inserts one if there are none. On the default diagonal, x
// = 0.505 moves the pivot at 0.5, while x = 0.6 inserts a new one between 0.5 and 0.75. Outside
// the pivots' span nothing is inserted, yet the parent still gets SPLINE_EDITED.
void ktv_splinecontrol::move_pivot_x(float x, float y) {
  bool found = false;
  for (auto& p : pivots) {
    p->set_selected(false);
    if (std::fabs(x - p->x) < kPivotGap) {
      p->set_selected(true);
      found = true;
    }
  }
  if (found) {
    for (auto& p : pivots) {
      if (!p->is_selected()) continue;
      p->set_x(x);
      p->set_y(y);
    }
    // Relies on the selection made above to tell which end was moved.
    sync_flat_ends();
    mark_changed();
  } else {
    for (size_t i = 0; i + 1 < pivots.size(); ++i) {
      if (!encloses(pivots[i]->x, pivots[i + 1]->x, x)) continue;
      ktv_pivot* p = create_pivot();
      p->set_xy(x, y);
      pivots.insert(pivots.begin() + static_cast<std::ptrdiff_t>(i) + 1, ktv_wptr<ktv_pivot>(p));
      mark_changed();
      // The insertion has changed the list being walked, and a position on a shared pivot would
      // match the next pair too.
      break;
    }
  }
  send_to_parent(t_widget_event_kind::SPLINE_EDITED);
}

// With no pivot on that side the position itself comes back, so a jump there stays where it is.
float ktv_splinecontrol::get_previous_pivot_x(float x) const {
  // Larger than any distance in the unit interval, so any pivot strictly left of x beats it. A
  // pivot at x itself is passed over: on the diagonal, 0.6 gives 0.5 and 0.5 gives 0.25.
  double best = 1.1;
  float result = x;
  for (const auto& p : pivots) {
    const double d = static_cast<double>(x) - p->x;
    if (d > 0 && d < best) {
      best = d;
      result = p->x;
    }
  }
  return result;
}

float ktv_splinecontrol::get_next_pivot_x(float x) const {
  double best = 1.1;
  float result = x;
  for (const auto& p : pivots) {
    const double d = static_cast<double>(p->x) - x;
    if (d > 0 && d < best) {
      best = d;
      result = p->x;
    }
  }
  return result;
}

// Copies the height of the selected pivot to its partner, so exactly one of the two must be
// selected; with both or neither, nothing changes. Repeat pairs the first and last pivots, bounce
// the last two.
void ktv_splinecontrol::sync_flat_ends() {
  if (curvetype != SPLINE_FLAT || pivots.size() < 2) return;
  auto sync = [](ktv_pivot& a, ktv_pivot& b) {
    const bool sa = a.is_selected(), sb = b.is_selected();
    if (sa == sb) return;
    if (sa)
      b.set_y(a.y);
    else
      a.set_y(b.y);
  };
  if (loop_behaviour == SPLINE_LOOP_REPEAT) {
    sync(*pivots.front().get(), *pivots.back().get());
  } else if (loop_behaviour == SPLINE_LOOP_BOUNCE) {
    sync(*pivots[pivots.size() - 2].get(), *pivots.back().get());
  }
}

// ---- evaluation ----

double ktv_splinecontrol::map_position(double x) const {
  if (pivots.empty()) return 0;
  const ktv_pivot& first = *pivots.front().get();
  const ktv_pivot& last = *pivots.back().get();
  const double xc = std::clamp(x, 0.0, 1.0);
  // The negated comparison also catches NaN coordinates. A zero span, as with a single pivot,
  // would make the fmod below return NaN.
  if (!(last.x > first.x)) {
    double sum = 0;
    for (const auto& p : pivots) sum += p->y;
    return sum / static_cast<double>(pivots.size());
  }
  const double span = static_cast<double>(last.x) - first.x;
  // Adding a million spans keeps the fmod result from going negative left of the first pivot, and
  // the even count preserves the parity that bounce tests. With pivots from 0.25 to 0.75, x = 0.9
  // leaves f = 0.15: repeat gives 0.4, and bounce, in an odd span, mirrors it to 0.6.
  const double c = xc - first.x + span * 1000000.0;
  double f = std::fmod(c, span);
  switch (loop_behaviour) {
    case SPLINE_LOOP_REPEAT:
      return first.x + f;
    case SPLINE_LOOP_BOUNCE:
      if (static_cast<int64_t>(std::floor(c / span)) % 2 != 0) f = span - f;
      return first.x + f;
    default:
      return xc;
  }
}

// Needs at least one pivot, which both callers check. With loop behaviour keep, positions at or
// beyond the end pivots take those pivots' heights without reaching the evaluator.
double ktv_splinecontrol::curve_y(double x) {
  const double t = map_position(x);
  if (loop_behaviour == SPLINE_LOOP_KEEP) {
    if (x <= pivots.front()->x) return pivots.front()->y;
    if (x >= pivots.back()->x) return pivots.back()->y;
  }
  const int mode = evaluator_mode(curvetype);
  if (mode < 0) return 0;
  eval_flat_.clear();
  for (const auto& p : pivots) {
    eval_flat_.push_back(p->x);
    eval_flat_.push_back(p->y);
    eval_flat_.push_back(0);
  }
  eval_points_.assign(3, pivots.size(), eval_flat_.data());
  t_curve_point out;
  eval_points_.evaluate(static_cast<float>(t), out, mode);
  // A smooth curve can overshoot its pivots, so the height is limited to the unit range.
  return std::clamp(static_cast<double>(out.y), 0.0, 1.0);
}

t_spline_point ktv_splinecontrol::evaluate(double x) {
  // NaN never compares equal to itself, so it could not work as a cache key.
  if (std::isnan(x)) x = 0;
  if (const t_spline_point* hit = eval_cache.peek(x)) return *hit;
  if (pivots.empty()) return {0, 0};
  const t_spline_point result{x, curve_y(x)};
  eval_cache.put(x, result);
  return result;
}

float ktv_splinecontrol::evaluate_y(double x) {
  if (std::isnan(x)) x = 0;
  if (const float* hit = eval_y_cache.peek(x)) return *hit;
  if (pivots.empty()) return 0;
  const auto y = static_cast<float>(curve_y(x));
  eval_y_cache.put(x, y);
  return y;
}

// ---- sampling ----

int ktv_splinecontrol::sample_count(double width_px) {
  const double half = std::floor(width_px / 2);
  const int d = static_cast<int>(std::clamp(half, 5.0, 1e6));
  return 15 * (d / 15);
}

// Only pressed pivots after the first are moved, so closely spaced ones that nobody holds stay
// put. A pivot dragged to 0.8 between 0.5 and 0.75 ends at 0.74. The upper limit is applied last
// and wins when the neighbours leave too little room.
void ktv_splinecontrol::order_pivots() {
  const size_t n = pivots.size();
  for (size_t i = 0; i < n; ++i) {
    ktv_pivot& p = *pivots[i].get();
    if (i == 0) {
      if (n > 1 && p.x > pivots[1]->x)
        p.x = pivots[1]->x;
      else if (p.x < 0)
        p.x = 0;
      continue;
    }
    if (!p.is_pressed()) continue;
    p.x = std::max(p.x, static_cast<float>(pivots[i - 1]->x + kPivotGap));
    if (i + 1 < n) p.x = std::min(p.x, static_cast<float>(pivots[i + 1]->x - kPivotGap));
  }
}

// Does not test the dirty flag itself, unlike the ImGui variant.
void ktv_splinecontrol::rebuild_gl_samples(double width_px) {
  if (pivots.size() < 2) return;
  gl_samples_dirty = false;
  eval_cache.clear();
  order_pivots();
  const int n = sample_count(width_px);
  const float first = pivots.front()->x, last = pivots.back()->x;
  gl_vertices.clear();
  gl_vertices.reserve(static_cast<size_t>(n) * 5);
  float s = 0;
  for (int i = 0; i < n; ++i) {
    // Vertices within the pivots' span come out yellow, those outside it white.
    const bool inside = encloses(first, last, s);
    gl_vertices.insert(gl_vertices.end(), {s, static_cast<float>(evaluate(s).y), 1.0f, 1.0f, inside ? 0.0f : 1.0f});
    s += 1.0f / static_cast<float>(n);
  }
}

void ktv_splinecontrol::rebuild_imgui_samples(double width_px) {
  // Stored before the early return, so get_samples can fall back on the latest width; a new width
  // alone does not trigger resampling.
  imgui_width_px = width_px;
  if (!imgui_samples_dirty || pivots.size() < 2) return;
  imgui_samples_dirty = false;
  eval_cache.clear();
  order_pivots();
  const int n = sample_count(width_px);
  imgui_samples.clear();
  imgui_samples.reserve(static_cast<size_t>(n));
  float s = 0;
  for (int i = 0; i < n; ++i) {
    imgui_samples.push_back(evaluate_y(s));
    s += 1.0f / static_cast<float>(n);
  }
}

std::vector<float> ktv_splinecontrol::get_samples() {
  double width = imgui_width_px;
  // The window width can only be asked for inside an ImGui frame; elsewhere the last known width
  // is used.
  if (const ImGuiContext* context = ImGui::GetCurrentContext(); context && context->WithinFrameScope)
    width = ImGui::GetWindowWidth();
  rebuild_imgui_samples(width);
  return imgui_samples;
}
