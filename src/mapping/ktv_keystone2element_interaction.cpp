// How the operator works on one element in the Keystone tab: which pointer events reach it in each
// construction mode, the double click that cycles the modes, the grabs that keep the views'
// navigation working while the pointer is over an element, stepping its pivot selection with the
// arrow keys, and renaming it.

#include <wx/intl.h>

#include <set>
#include <stdexcept>

#include "controls/ktv_control_dialogs.h"
#include "controls/ktv_draggeablearea_navigatable.h"
#include "imgui/ktv_imgui.h"
#include "mapping/ktv_keystone2.h"

namespace {

// Routes pointer and key input for one element and its UV base pivot. accepts_pointer_event
// decides by mode, is_input_enabled adds the surface's say, and on_mouse then acts: a double click
// moves the mode on, a right release asks for the popup, a move grabs both receivers. Events that
// arrive in the handle_event methods are passed on to the views through g_keystone2_surface.
// ktv_uvpivot follows the same pattern and asks its element for the mode rule.
constexpr int kKeyLeft = 314, kKeyUp = 315, kKeyRight = 316, kKeyDown = 317;

// Takes or gives back mouse and key events together. The casts name one base each, since a plain
// grab() on a receiver of both kinds would be ambiguous.
template <class R>
void grab_both(R& receiver, bool on) {
  auto& mouse = static_cast<ktv_mutual_exclusive_eventreceiver<wxMouseEvent>&>(receiver);
  auto& keys = static_cast<ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>&>(receiver);
  if (on) {
    mouse.grab();
    keys.grab();
  } else {
    mouse.release();
    keys.release();
  }
}

// Hands over a name and opens nothing itself. imgui_popup builds its popup name from the same id,
// and the two must stay equal.
void open_popup_of(const ktv_widget& element) {
  const std::string name = widget_id_text(element.id);
  imgui_pending_window_name(name.c_str());
}

}  // namespace

// The four codes at the top pass in every mode, so a locked element can still be double-clicked
// out of Lock or asked for its popup. In Lock and Pivot Mode the rest is refused, so a press there
// does not select or drag the whole element.
bool ktv_keystone2element::accepts_pointer_event(const t_pointer_event& event) const {
  switch (event.code) {
    case POINTER_MOVE:
    case POINTER_DOUBLE_CLICK:
    case POINTER_RIGHT_PRESS:
    case POINTER_RIGHT_RELEASE:
      return true;
    default:
      break;
  }
  switch (construction_mode) {
    case KEYSTONE2_MODE_ELEMENT:
      return !g_keystone2_surface || g_keystone2_surface->views_accept_pointer();
    case KEYSTONE2_MODE_LOCK:
    case KEYSTONE2_MODE_PIVOT:
      return false;
    default:
      return true;
  }
}

bool ktv_keystone2element::is_input_enabled(const t_pointer_event& event) const {
  if (!accepts_pointer_event(event)) return false;
  return g_keystone2_surface && g_keystone2_surface->element_takes_pointer(
                                    ktv_wptr<ktv_keystone2element>(const_cast<ktv_keystone2element*>(this)));
}

void ktv_keystone2element::on_mouse(const t_pointer_event& event) {
  switch (event.code) {
    case POINTER_PRESS:
      select(this, true);
      break;
    case POINTER_DOUBLE_CLICK:
      cycle_mode();
      break;
    case POINTER_LEFT:
      grab_both(*this, false);
      break;
    case POINTER_RIGHT_RELEASE:
      open_popup_of(*this);
      break;
    case POINTER_MOVE:
      if (!g_keystone2_surface || !g_keystone2_surface->is_unlisted_element(ktv_wptr<ktv_keystone2element>(this)))
        grab_both(*this, true);
      break;
    default:
      break;
  }
  // In Element Mode the element's own pivot drags the whole element.
  if (construction_mode == KEYSTONE2_MODE_ELEMENT) ktv_pivot::on_mouse(event);
}

t_eventreceiver_event_result ktv_keystone2element::handle_event(wxMouseEvent event) {
  if (g_keystone2_surface) g_keystone2_surface->forward_mouse_to_views(event);
  return EVENT_CONSUMED;
}

t_eventreceiver_event_result ktv_keystone2element::handle_event(ktv_wxkeyevent event) {
  if (g_keystone2_surface) g_keystone2_surface->forward_key_to_views(event);
  return EVENT_CONSUMED;
}

void ktv_keystone2element::cycle_mode() {
  set_construction_mode((construction_mode + 1) % 3);
  // The pivots first: every kind's selection change republishes the shared pivot selection.
  for (const auto& p : pivots) {
    if (!p) throw std::runtime_error("Null pointer");
    ktv_selectablepivot<ktv_keystone2pivot>::deselect(p.get());
  }
  if (construction_mode != KEYSTONE2_MODE_LOCK) {
    select(this, true);
  } else {
    deselect(this);
  }
}

// Takes the selected pivots out of the selection in a first pass and selects their neighbours in a
// second. In a single pass, stepping up from pivot 5 would select 6, which the loop would then
// meet and move again.
void ktv_keystone2element::step_pivot_selection(int key_code, bool uv_pivots) {
  std::set<size_t> kept;
  for (size_t i = 0; i < pivots.size(); ++i) {
    const auto& p = pivots[i];
    if (!p) throw std::runtime_error("Null pointer");
    if (uv_pivots ? ktv_selectablepivot<ktv_keystone2pivot_uv>::is_selected(&p->uv)
                  : ktv_selectablepivot<ktv_keystone2pivot>::is_selected(p.get())) {
      if (uv_pivots) {
        ktv_selectablepivot<ktv_keystone2pivot_uv>::deselect(&p->uv);
      } else {
        ktv_selectablepivot<ktv_keystone2pivot>::deselect(p.get());
      }
      kept.insert(i);
    }
  }
  // Signed, because a step can be negative. Pivots lie column by column, so 1 leads to the next
  // row and n to the next column.
  const auto n = static_cast<int64_t>(inumpivots);
  int64_t step = 0;
  switch (key_code) {
    case kKeyLeft:
      step = -n;
      break;
    case kKeyUp:
      step = 1;
      break;
    case kKeyRight:
      step = n;
      break;
    case kKeyDown:
      step = -1;
      break;
    default:
      break;
  }
  const auto count = static_cast<int64_t>(pivots.size());
  if (count == 0) return;
  for (const size_t i : kept) {
    // count + step stays positive: a step is at most one column (n <= count).
    const auto& p = pivots[static_cast<size_t>((count + step + static_cast<int64_t>(i)) % count)];
    if (uv_pivots) {
      ktv_selectablepivot<ktv_keystone2pivot_uv>::select(&p->uv, false);
    } else {
      ktv_selectablepivot<ktv_keystone2pivot>::select(p.get(), false);
    }
  }
}

void ktv_keystone2element::rename_dialog() {
  const std::optional<std::string> answer = control_dialogs().enter_text(
      wxGetTranslation("New Element Name").utf8_string(), "Input Text", keystone_element_name);
  // A cancelled dialog and an empty answer both keep the old name.
  if (answer && !answer->empty()) keystone_element_name = *answer;
}

// ---- the UV base pivot ----

bool ktv_uvpivot::is_input_enabled(const t_pointer_event& event) const {
  if (navigatable_alt_down()) return false;
  return element && element->accepts_pointer_event(event);
}

// Moves and POINTER_LEFT end here and do not reach ktv_pivot, unlike in the element's own on_mouse
// in Element Mode.
void ktv_uvpivot::on_mouse(const t_pointer_event& event) {
  switch (event.code) {
    case POINTER_MOVE:
      grab_both(*this, true);
      return;
    case POINTER_LEFT:
      grab_both(*this, false);
      return;
    case POINTER_RIGHT_RELEASE:
      if (element) open_popup_of(*element);
      break;
    default:
      break;
  }
  ktv_pivot::on_mouse(event);
}

t_eventreceiver_event_result ktv_uvpivot::handle_event(wxMouseEvent event) {
  if (g_keystone2_surface) g_keystone2_surface->forward_mouse_to_views(event);
  return EVENT_CONSUMED;
}

t_eventreceiver_event_result ktv_uvpivot::handle_event(ktv_wxkeyevent event) {
  if (g_keystone2_surface) g_keystone2_surface->forward_key_to_views(event);
  return EVENT_CONSUMED;
}
