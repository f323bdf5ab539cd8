// The curve editor's commands: the context menu, inserting and removing pivots, the value entry,
// the curve type, the selection and ruler labels and the pointer on the curve's own area.

#include "controls/ktv_control_dialogs.h"
#include "controls/ktv_splinecontrol.h"

#include "core/ktv_conversions.h"
#include "core/ktv_host.h"
#include "controls/ktv_pivot.h"

#include <wx/intl.h>
#include <wx/menu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// The position of each name is its curve type number: build_popup_menu pairs entry i with label i,
// with menu id SPLINE_MENU_TYPE_AKIMA + i and with the test curvetype == i, so a change of order
// has to be made in all of them.
const char* const kTypeNames[] = {"akima", "bezier", "catmull", "linear", "flat"};

double unit(double v) { return std::clamp(v, 0.0, 1.0); }

// Formats with the C locale, as strtod in read_real does, so a number prefilled in the value
// dialog reads back with the same decimal sign. The result is cut to 63 characters.
std::string printf_text(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// The whole text as a real number, or nothing.
std::optional<double> read_real(const std::string& text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // An entry too large for a double, such as 1e999, comes back from strtod as infinity; it is
  // refused here together with "inf" and "nan", so the pivots are never moved to such a value.
  if (end == text.c_str() || (end && *end) || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

}  // namespace

void ktv_splinecontrol::init_editor() {
  zoompan.set_parent(ktv_wptr<ktv_widget>(this), SPLINE_ZOOMPAN_INDEX);
  Bind(wxEVT_MENU, &ktv_splinecontrol::on_menu, this, SPLINE_MENU_REMOVE_SELECTED, SPLINE_MENU_INSERT);
}

// Empty slots in the list are left out. The pointers carry no ownership, so take a fresh result
// after pivots have been released.
std::vector<ktv_pivot*> ktv_splinecontrol::selected_pivots() const {
  std::vector<ktv_pivot*> out;
  for (const auto& p : pivots)
    if (p && p->is_selected()) out.push_back(p.raw());
  return out;
}

std::pair<double, double> ktv_splinecontrol::selected_mean() const {
  const std::vector<ktv_pivot*> selected = selected_pivots();
  // Guards the division below. Callers can't tell this pair from a real mean of 0, 0, which is why
  // move_selected_to checks for an empty selection itself.
  if (selected.empty()) return {0, 0};
  double mx = 0, my = 0;
  for (const ktv_pivot* p : selected) {
    mx += p->x;
    my += p->y;
  }
  return {mx / static_cast<double>(selected.size()), my / static_cast<double>(selected.size())};
}

// The caller owns the returned menu; the submenu of types passes to it in AppendSubMenu and is
// deleted with it.
wxMenu* ktv_splinecontrol::build_popup_menu() const {
  auto* menu = new wxMenu;
  menu->Append(SPLINE_MENU_INSERT, wxGetTranslation("Insert pivot here"),
               wxGetTranslation("Use this to insert a pivot"));
  menu->Append(SPLINE_MENU_REMOVE_SELECTED, wxGetTranslation("Remove selected pivots"),
               wxGetTranslation("Use this to remove selected pivots"));
  menu->Append(SPLINE_MENU_SET_VALUES, wxGetTranslation("Set pivot values"),
               wxGetTranslation("Use this to set pivot values"));
  menu->Append(SPLINE_MENU_RESET, wxGetTranslation("Reset curve"), wxGetTranslation("Reset curve to original state"));
  auto* types = new wxMenu;
  const char* const labels[] = {"Set akima", "Set bezier", "Set catmull", "Set linear", "Set flat"};
  for (int i = 0; i < 5; ++i) {
    types->AppendCheckItem(SPLINE_MENU_TYPE_AKIMA + i, wxGetTranslation(labels[i]),
                           wxGetTranslation("Use this for the curve type") + kTypeNames[i]);
    types->Check(SPLINE_MENU_TYPE_AKIMA + i, curvetype == i);
  }
  menu->AppendSubMenu(types, wxGetTranslation("Curve type"), wxGetTranslation("Select different curve types"));
  return menu;
}

void ktv_splinecontrol::popup_menu() {
  std::unique_ptr<wxMenu> menu(build_popup_menu());
  show_popup_menu_at_mouse(this, menu.get());
}

void ktv_splinecontrol::run_menu_command(int32_t id) {
  switch (id) {
    case SPLINE_MENU_REMOVE_SELECTED:
      remove_selected_pivots();
      break;
    case SPLINE_MENU_RESET:
      reset_curve();
      // The event is sent here for the reset, whereas insert_pivot, remove_selected_pivots and
      // choose_curvetype send their own.
      send_to_parent(t_widget_event_kind::SPLINE_EDITED);
      break;
    case SPLINE_MENU_SET_VALUES:
      set_values_dialog();
      break;
    case SPLINE_MENU_INSERT:
      insert_pivot();
      break;
    default:
      // The type ids lie in a row, so the distance from the first one is the curve type:
      // SPLINE_MENU_TYPE_AKIMA + 3 gives 3, linear. Other ids are ignored.
      if (id >= SPLINE_MENU_TYPE_AKIMA && id <= SPLINE_MENU_TYPE_FLAT)
        choose_curvetype(static_cast<t_spline_curvetype>(id - SPLINE_MENU_TYPE_AKIMA));
      break;
  }
}

// The type is set and the change marked before the event goes out, so a parent that reads the
// curve in response finds the new type.
void ktv_splinecontrol::choose_curvetype(t_spline_curvetype type) {
  set_curvetype(type);
  mark_changed();
  send_to_parent(t_widget_event_kind::SPLINE_TYPE_CHANGED);
}

void ktv_splinecontrol::insert_pivot() {
  const auto x = static_cast<float>(popup_position.first);
  // Looks for the first pair of neighbours that encloses x, in either direction, and puts the new
  // pivot between them, which keeps the list in order along x. With pivots at 0, 0.5 and 1, x =
  // 0.5 already matches the first pair, so the new one goes to index 1, ahead of the old pivot at
  // 0.5. If no pair encloses x, nothing is inserted.
  for (size_t i = 0; i + 1 < pivots.size(); ++i) {
    const float a = pivots[i]->x, b = pivots[i + 1]->x;
    if (!((a <= x && x <= b) || (b <= x && x <= a))) continue;
    ktv_pivot* p = create_pivot();
    p->set_xy(x, static_cast<float>(popup_position.second));
    pivots.insert(pivots.begin() + static_cast<std::ptrdiff_t>(i) + 1, ktv_wptr<ktv_pivot>(p));
    mark_changed();
    break;
  }
  send_to_parent(t_widget_event_kind::SPLINE_EDITED);
}

void ktv_splinecontrol::remove_selected_pivots() {
  if (pivots.size() >= 2) {
    std::vector<ktv_wptr<ktv_pivot>> kept, removed;
    for (size_t i = 0; i < pivots.size(); ++i) {
      // The first and last pivot stay even when selected, since they hold the ends of the curve; a
      // list of two therefore loses nothing.
      const bool end = i == 0 || i + 1 == pivots.size();
      if (!end && pivots[i] && pivots[i]->is_selected()) {
        pivots[i]->set_selected(false);
        removed.push_back(pivots[i]);
      } else {
        kept.push_back(pivots[i]);
      }
    }
    pivots = std::move(kept);
    release_pivots(removed);
  }
  mark_changed();
  send_to_parent(t_widget_event_kind::SPLINE_EDITED);
}

// Takes a target in units of x_range and y_range and moves the selection so that its mean lands
// there, each pivot keeping its offset from the mean. An axis whose range has no width stays where
// it is.
void ktv_splinecontrol::move_selected_to(double x, double y) {
  const std::vector<ktv_pivot*> selected = selected_pivots();
  if (selected.empty()) return;
  const auto [mx, my] = selected_mean();
  const double xw = x_range.second - x_range.first, yw = y_range.second - y_range.first;
  // With x_range 0..10 and pivots at 0.2 and 0.4, the mean is 0.3; x = 5 gives ux = 0.5 and moves
  // them to 0.4 and 0.6. For x = 10 they would go to 0.9 and 1.1, and the second is clamped to 1,
  // so spacing can shrink at the border.
  const double ux = xw != 0 ? (x - x_range.first) / xw : mx, uy = yw != 0 ? (y - y_range.first) / yw : my;
  for (ktv_pivot* p : selected)
    p->set_xy(static_cast<float>(unit(p->x - mx + ux)), static_cast<float>(unit(p->y - my + uy)));
  sync_flat_ends();
  mark_changed();
}

void ktv_splinecontrol::set_values_dialog() {
  if (pivots.empty()) return;
  const auto [mx, my] = selected_mean();
  const double x = x_range.first + mx * (x_range.second - x_range.first);
  const double y = y_range.first + my * (y_range.second - y_range.first);
  t_value_pair_request request;
  request.title = tr("Enter new value pair");
  request.first_value = printf_text("%f", x);
  request.second_value = printf_text("%f", y);
  request.first_label = "X [" + printf_text("%g", x_range.first) + ".." + printf_text("%g", x_range.second) + "]:";
  request.second_label = "Y [" + printf_text("%g", y_range.first) + ".." + printf_text("%g", y_range.second) + "]:";
  if (const auto answer = control_dialogs().enter_value_pair(request)) {
    // A field that doesn't read as a number falls back to the mean shown at the start, which
    // leaves that axis unmoved while the other still takes its entry.
    move_selected_to(read_real(answer->first).value_or(x), read_real(answer->second).value_or(y));
    sync_flat_ends();
    mark_changed();
  }
  send_to_parent(t_widget_event_kind::SPLINE_EDITED);
}

void ktv_splinecontrol::update_selection_labels() {
  const std::vector<ktv_pivot*> selected = selected_pivots();
  // The selected value labels are drawn only while exactly one pivot is selected, so for none or
  // several the old values can stay and the label texts need no rebuild.
  single_selection = selected.size() == 1;
  if (!single_selection) return;
  selected_y = y_range.first + (y_range.second - y_range.first) * selected[0]->y;
  selected_x = x_range.first + (x_range.second - x_range.first) * selected[0]->x;
  labels_dirty = true;
}

// Fewer decimals are kept as the size grows, and the sign takes a column of its own so that digits
// line up: 5 gives " 5.00" and -12.34 gives "-12.3".
std::string ktv_splinecontrol::format_ruler_value(double v) {
  const double a = std::fabs(v);
  const char* format = a >= 1000 ? "%4.0f" : a >= 100 ? "%3.0f" : a >= 10 ? "%2.1f" : "%1.2f";
  return std::string(v < 0 ? "-" : " ") + printf_text(format, a).substr(0, 5);
}

void ktv_splinecontrol::update_ruler_labels() {
  labels_dirty = false;
  const auto ms = [](double v) { return format_time_ms(static_cast<int64_t>(v), 2); };
  // Both faces read these by index: 0 to 2 are the low, selected and high y value, 3 to 5 the same
  // for x, which is shown as time.
  ruler_labels = {format_ruler_value(y_range.first),
                  format_ruler_value(selected_y),
                  format_ruler_value(y_range.second),
                  ms(x_range.first),
                  ms(selected_x),
                  ms(x_range.second)};
}

void ktv_splinecontrol::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  send_to_parent(widget_event_kind_of_pointer(event.code), getValue());
  const t_bbox& s = screen_rect;
  switch (event.code) {
    case POINTER_DRAG:
      if (s.width() > 0) play_position = static_cast<float>(unit((event.x - s.x1) / s.width()));
      break;
    case POINTER_RELEASE:
      ktv_pivot::clear_selection();
      break;
    case POINTER_DOUBLE_CLICK:
      zoompan.reset(0);
      break;
    case POINTER_RIGHT_RELEASE: {
      const double w = s.width() - 24, h = s.height() - 12;
      // Leaves a margin of 24 pixels at the left and 12 at the low y side, then scales to 0..1 for
      // insert_pivot. In a control 224 pixels wide, a click 124 pixels from the left gives (124 -
      // 24) / 200 = 0.5. A control no larger than its margin gives 0 instead of dividing by zero.
      popup_position = {unit(w > 0 ? (event.x - s.x1 - 24) / w : 0), unit(h > 0 ? (event.y - s.y1 - 12) / h : 0)};
      popup_menu();
      break;
    }
    default:
      break;
  }
}
