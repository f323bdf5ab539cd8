/*
 * Edits a number or a frame timecode as text and writes it to a target widget's scaled value.
 * Pointer events place the cursor and the selection, and keys go through handle_key, which edits a
 * copy of the text and keeps it just if it still reads as a valid or begun entry. Typing changes
 * the text alone; Enter, the Up and Down keys and the wheel write to the target, after which the
 * parent is notified. Outside editing, drawing refreshes the text from the target, so the field
 * follows changes made elsewhere. Fields can be chained through tab_field and shift_tab_field,
 * which pass the input grabs along.
 */
#include "controls/ktv_spinctrl.h"

#include "controls/ktv_control_events.h"
#include "core/ktv_conversions.h"
#include "core/ktv_system.h"
#include "gl/ktv_glfont.h"
#include "gl/ktv_glstate.h"

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

namespace {

constexpr int kTab = 9, kBack = 8, kDelete = 127, kEnter = 13, kPadEnter = 370;
constexpr int kLeft = 314, kUp = 315, kRight = 316, kDown = 317;
// The number pad digits are consecutive, so handle_key gets the digit from the offset: 327 is '3'.
constexpr int kPad0 = 324, kPad9 = 333, kPadDecimal = 391;
constexpr float kSmallBelowPixels = 17;

// The whole text as a floating-point number (C notation).
bool read_number(const wxString& text, double& out) {
  const std::string s = text.utf8_string();
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The number must use up the whole text: "1.5x" fails, and so do an out-of-range value, an
  // infinity and "nan". On failure out keeps its old value.
  if (end == s.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Estimated glyph widths for finding the character under the pointer; "12.5" counts as 9 + 9 + 3 +
// 9 = 30 pixels.
int char_pixels(wxUniChar c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' ? 9 : 3; }

// snprintf cuts the result at 63 characters, so a huge value printed with "%f" loses its end but
// cannot overrun the buffer.
wxString printf_value(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return wxString::FromUTF8(buffer);
}

}  // namespace

ktv_spinctrl::ktv_spinctrl() { bbox.x2 = 4; }

ktv_spinctrl::~ktv_spinctrl() {
  tab_field = {};
  shift_tab_field = {};
  target = {};
}

void ktv_spinctrl::set_target(const ktv_wptr<ktv_widget>& new_target, int32_t new_mode, float new_frame_ms) {
  if (!new_target) {
    target = {};
    text.clear();
    return;
  }
  // The same target with the same frame time changes nothing, so a repeated call does not disturb
  // text or cursor during an edit.
  if (new_target == target && std::fabs(new_frame_ms - frame_ms) <= 1e-6f) return;
  mode = new_mode;
  frame_ms = new_frame_ms;
  const int type = static_cast<int>(new_target->get_type());
  // A widget of another type is not taken and an earlier target stays in place.
  if (type == WIDGET_TYPE_BUTTON || type == WIDGET_TYPE_SLIDER) target = new_target;
  if (!target) return;
  const double v = target->get_scaled_value();
  if (mode == 0) {
    max_chars = 8;
    text = printf_value("%f", v);
  } else {
    max_chars = 15;
    text = wxString::FromUTF8(format_frame_timecode(static_cast<int32_t>(v), frame_ms));
  }
  const int point = text.Find('.');
  // The cursor starts behind the first decimal: in "0.500000" it is 3, so the Up key steps by 0.1.
  // A text without a point puts it at the end.
  cursor = point == wxNOT_FOUND ? static_cast<int>(text.length()) : std::min<int>(point + 2, text.length());
}

// Converts screen pixels into bbox units for the highlight: with a bbox 4 wide drawn over 100
// pixels, 25 pixels are 1 unit. Before the first drawing the width is 0 and so is the result.
float ktv_spinctrl::pixels_to_units(float pixels) const {
  const float w = screen_rect.width();
  return w > 0 ? pixels * bbox.width() / w : 0.0f;
}

// Subtracts character widths until the distance is used up. In "12.5" a pointer 20 pixels in
// leaves 11, 2, then -1, so the index is 2, the point. Left of the field gives 0, and past the
// last character gives the text length.
int ktv_spinctrl::char_index_at(int32_t pointer_x) const {
  float d = static_cast<float>(pointer_x) - screen_rect.x1;
  int index = 0;
  size_t i = 0;
  while (d > 0 && i < text.length()) {
    d -= static_cast<float>(char_pixels(text[i]));
    index = static_cast<int>(i);
    ++i;
  }
  if (d > 0) return static_cast<int>(text.length());
  return index;
}

void ktv_spinctrl::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  const float from_left = static_cast<float>(event.x) - screen_rect.x1;
  // The selection is kept twice, as character indices for editing (sel_) and in bbox units for
  // drawing (hl_), so each case sets both. Code 0 places the cursor and collapses the selection,
  // -1 moves its end and leaves the anchor, and 2 selects the whole text.
  switch (event.code) {
    case -2:
      activate();
      break;
    case 3:
      ktv_mouse_receiver::release();
      ktv_key_receiver::release();
      break;
    case 0:
      cursor = sel_anchor = sel_end = std::min<int>(char_index_at(event.x), text.length());
      hl_anchor = hl_end = pixels_to_units(from_left);
      break;
    case -1:
      sel_end = cursor = std::min<int>(char_index_at(event.x), text.length());
      hl_end = std::clamp(pixels_to_units(from_left), 0.0f, bbox.width());
      break;
    case 2:
      sel_anchor = 0;
      sel_end = static_cast<int>(text.length());
      hl_anchor = 0;
      hl_end = pixels_to_units(static_cast<float>((static_cast<int>(text.length()) - 1) * 9 + 6));
      break;
    default:
      break;
  }
}

void ktv_spinctrl::activate() {
  ktv_mouse_receiver::grab();
  ktv_key_receiver::grab();
}

// Reads the text as typed, not the target, so it can differ from the target until Enter. Timecode
// mode and a begun entry such as "-" give 0.
float ktv_spinctrl::getValue() const {
  double v = 0;
  if (mode != 0 || !read_number(text, v)) return 0;
  return static_cast<float>(v);
}

// The event carries 0 instead of the number. The cursor is restored afterwards because a parent's
// handler may call set_target, which moves it.
void ktv_spinctrl::notify_parent() {
  const int32_t kept = cursor;
  tell_parent(*this, 0, t_widget_event_kind::SPIN_EDITED);
  cursor = kept;
}

void ktv_spinctrl::move_to_other_field(bool shift) {
  if (shift && shift_tab_field) {
    shift_tab_field->activate();
    return;
  }
  // Also reached by Shift+Tab on a field without a predecessor, which then moves forward.
  if (tab_field) {
    tab_field->activate();
    return;
  }
  // The start of the Shift+Tab chain; a ring of fields ends where it closes.
  ktv_spinctrl* field = this;
  std::set<const ktv_spinctrl*> seen{field};
  while (field->shift_tab_field && seen.insert(field->shift_tab_field.raw()).second)
    field = field->shift_tab_field.raw();
  // A field with no neighbours has nowhere to go, so Tab ends the editing.
  if (field == this) {
    ktv_mouse_receiver::release();
    ktv_key_receiver::release();
  } else {
    field->activate();
  }
}

// Steps the digit left of the cursor: in "123.4" a cursor of 3 steps by 1, 2 by 10 and 1 by 100.
// At 0 there is no digit to the left, so the first one is stepped, again by 100. Behind the point
// the exponent is raised by one, since the point itself takes a place. The caller must have
// checked that there is a target.
bool ktv_spinctrl::step_number(bool up, bool shift, wxString& candidate, int& candidate_cursor) {
  const int found = text.Find('.');
  const int p = found == wxNOT_FOUND ? static_cast<int>(text.length()) : found;
  const int c = cursor;
  int e = p - c;
  if (c == 0) e -= 1;
  if (e < 0) e += 1;
  float step = e == 2 ? 100.0f : std::pow(10.0f, static_cast<float>(e));
  if (shift) step *= 10;
  const double now = target->get_scaled_value();
  target->set_scaled_value(up ? now + step : now - step, true);
  const int decimals = found == wxNOT_FOUND ? 0 : static_cast<int>(text.length()) - p;
  char format[16];
  std::snprintf(format, sizeof format, "%%.%df", decimals);
  // Read back from the target instead of computed here, so any limit the target applies shows up
  // in the text.
  candidate = printf_value(format, target->get_scaled_value());
  const int new_found = candidate.Find('.');
  const int new_p = new_found == wxNOT_FOUND ? static_cast<int>(candidate.length()) : new_found;
  // The cursor keeps its distance to the point: when 9 becomes 10 in front of it, the cursor moves
  // from 1 to 2 and the next step still has the same size.
  candidate_cursor = std::max(0, new_p + c - p);
  return true;
}

// Finds the step from what lies right of the cursor: s separators and, up to the nearest one, n
// digits. From the right the parts are frames, seconds, minutes and hours. In "00:01:05:12" at 25
// frames a second, a cursor behind "05" has s = 1 and n = 0, so the step is 25 frames; one place
// further left n is 1 and it is 250.
bool ktv_spinctrl::step_timecode(bool up, wxString& candidate, int& candidate_cursor) {
  int s = 0, n = 0;
  for (int i = static_cast<int>(text.length()) - 1; i >= cursor && i >= 0; --i) {
    if (text[static_cast<size_t>(i)] >= '0' && text[static_cast<size_t>(i)] <= '9') {
      ++n;
    } else {
      ++s;
      n = 0;
    }
  }
  const double u = n == 2 ? 100.0 : std::pow(10.0, n);
  const double fps = frame_ms > 0 ? 1000.0 / frame_ms : 0.0;
  double step = 0;
  switch (s) {
    case 0:
      step = u;
      break;
    case 1:
      step = u * fps;
      break;
    case 2:
      step = u * fps * 60;
      break;
    case 3:
      step = u * fps * 3600;
      break;
    default:
      break;
  }
  if (!up) step = -step;
  frames = static_cast<float>(parse_frame_timecode(text.utf8_string(), frame_ms));
  // Refuses a step that would go below frame 0, and a step of 0, which results from a missing
  // frame time or too many separators. The target is then left alone.
  if (step == 0 || frames + step < 0) return false;
  frames = static_cast<float>(frames + step);
  target->set_scaled_value(frames, true);
  candidate = wxString::FromUTF8(format_frame_timecode(static_cast<int32_t>(frames), frame_ms));
  int count = s;
  candidate_cursor = 0;
  for (int i = static_cast<int>(candidate.length()) - 1; i >= 0; --i) {
    if (candidate[static_cast<size_t>(i)] == ':') --count;
    if (count == 0) {
      candidate_cursor = std::max(0, i + 1 - n);
      break;
    }
  }
  return true;
}

void ktv_spinctrl::handle_key(int k, bool shift) {
  if (k == kTab) {
    move_to_other_field(shift);
    return;
  }
  wxString work = text;
  int at = std::clamp<int>(cursor, 0, work.length());
  // A selection is cut out before any key except Tab is handled, arrows and Enter included. The
  // cut is made in the copy, so the text itself stays until the result is accepted.
  if (sel_anchor != sel_end) {
    const int from = std::clamp<int>(std::min(sel_anchor, sel_end), 0, work.length());
    const int to = std::clamp<int>(std::max(sel_anchor, sel_end), 0, work.length());
    work.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    at = from;
    sel_anchor = sel_end = 0;
    hl_anchor = hl_end = 0;
  }
  wxString candidate = work;
  int candidate_cursor = at;
  bool notify = false;
  switch (k) {
    case kBack:
      if (at > 0) {
        candidate.erase(static_cast<size_t>(at - 1), 1);
        candidate_cursor = at - 1;
      }
      notify = true;
      break;
    case kDelete:
      if (at < static_cast<int>(candidate.length())) candidate.erase(static_cast<size_t>(at), 1);
      notify = true;
      break;
    // Text that cannot be read as a number, or a timecode whose frame count comes back negative,
    // leaves the target unchanged and sends no notification.
    case kEnter:
    case kPadEnter:
      if (mode == 0) {
        double v = 0;
        if (target && read_number(work, v)) {
          target->set_scaled_value(v, true);
          notify = true;
        }
      } else {
        const int32_t count = parse_frame_timecode(work.utf8_string(), frame_ms);
        if (count >= 0 && target) {
          target->set_scaled_value(count, true);
          notify = true;
        }
      }
      break;
    case kLeft:
      if (at > 0) candidate_cursor = at - 1;
      break;
    case kRight:
      if (at < static_cast<int>(candidate.length())) candidate_cursor = at + 1;
      break;
    case kUp:
    case kDown: {
      if (!target) break;
      // Both step functions work on the members and not on the copy, so the text without its
      // selection has to be stored first.
      text = work;
      cursor = at;
      const bool stepped = mode == 0 ? step_number(k == kUp, shift, candidate, candidate_cursor)
                                     : step_timecode(k == kUp, candidate, candidate_cursor);
      if (!stepped) candidate = work;
      notify = stepped;
      break;
    }
    default: {
      wxUniChar c = static_cast<wxChar>(k);
      if (k >= kPad0 && k <= kPad9) c = static_cast<wxChar>('0' + (k - kPad0));
      if (k == kPadDecimal) c = '.';
      if (c == '.' && shift) c = ':';
      // In timecode mode any key that is not a digit stands for the separator; the parser below
      // decides whether it fits there.
      if (mode == 1 && !(c >= '0' && c <= '9')) c = ':';
      candidate.insert(static_cast<size_t>(at), wxString(c));
      candidate_cursor = at + 1;
      break;
    }
  }

  bool accepted = false;
  if (mode == 0) {
    if (candidate == ".") {
      candidate = "0.";
      candidate_cursor = 2;
    }
    double v = 0;
    // "-", "-." and the empty text are not numbers yet, but refusing them would make it impossible
    // to begin a negative number or to clear the field.
    accepted = read_number(candidate, v) || candidate == "-" || candidate == "-." || candidate.empty();
  } else {
    accepted = parse_frame_timecode(candidate.utf8_string(), frame_ms) >= 0;
  }
  if (accepted) {
    // One character less than max_chars, which leaves room for the cursor bar that shown_text
    // inserts: 7 characters in number mode, 14 for a timecode.
    const size_t keep = static_cast<size_t>(std::max(0, max_chars - 1));
    text = candidate.Left(keep);
    cursor = std::min<int>(candidate_cursor, text.length());
  }
  // Comes after the text is stored, so a parent that calls getValue from its handler reads the new
  // entry.
  if (notify) notify_parent();
}

void ktv_spinctrl::wheel(int rotation) {
  if (rotation == 0) return;
  bool up = rotation > 0;
  if (is_mouse_wheel_reversed()) up = !up;
  // A wheel turn is an arrow key press at the cursor, so the cursor's place decides the step size
  // here too.
  handle_key(up ? kUp : kDown, false);
}

t_eventreceiver_event_result ktv_spinctrl::handle_event(wxMouseEvent event) {
  if (event.GetEventType() != wxEVT_MOUSEWHEEL) return EVENT_PASSED_ON;
  wheel(event.GetWheelRotation());
  return EVENT_CONSUMED;
}

t_eventreceiver_event_result ktv_spinctrl::handle_event(ktv_wxkeyevent event) {
  if (event.kind == ktv_wxkeyevent::KEY_CHAR) {
    const int code = event.GetKeyCode();
    handle_key(code, event.ShiftDown());
  }
  // Every key event is consumed, typed or not, so keys meant for the field do not reach other
  // receivers.
  return EVENT_CONSUMED;
}

// While editing, the cursor bar goes into a copy and the text stays clean for parsing. Otherwise
// the text is overwritten from the target, so an entry not confirmed with Enter is gone once
// editing ends.
wxString ktv_spinctrl::shown_text() {
  if (is_editing()) {
    wxString shown = text;
    shown.insert(static_cast<size_t>(std::clamp<int>(cursor, 0, shown.length())), "|");
    return shown;
  }
  if (target) {
    const double v = target->get_scaled_value();
    if (mode == 0) {
      // Small values get more decimals: 0.5 shows as "0.5000" and 12.5 as "12.50".
      text = printf_value(std::fabs(v) > 5 ? "%.2f" : "%.4f", v);
    } else {
      text = wxString::FromUTF8(format_frame_timecode(static_cast<int32_t>(v), frame_ms));
    }
  }
  return text;
}

void ktv_spinctrl::draw() {
  const bool editing = is_editing();
  if (editing) {
    gl_set_color(0.6f, 0, 0, 1);
  } else {
    gl_set_color(0.45f, 0.45f, 0.45f, 1);
  }
  ktv_widget::draw();
  gl_push_matrix();
  gl_translate(0, 0, 0.0001f);
  if (editing) {
    gl_set_color(0.15f, 0.15f, 0.15f, 1);
    // The end lies left of the anchor after a drag to the left, so the two are ordered before
    // drawing.
    t_bbox(std::min(hl_anchor, hl_end), 0, std::max(hl_anchor, hl_end), bbox.y2).draw_filled();
  }
  gl_translate(0, 0, 0.0001f);
  const wxString shown = shown_text().Left(static_cast<size_t>(std::max(0, max_chars)));
  if (g_glfont) {
    const std::array<float, 4> scissor = glstate_get_scissor();
    const bool scissor_was_on = gl_is_enabled(GL_SCISSOR_TEST);
    gl_set_color(1, 1, 1, 1);
    gl_translate(0.1f, 0.1f, 0);
    scissor_to_visible_rect();
    const float scale = glfont_size_small() / 14.0f;
    const int size =
        static_cast<int>(screen_rect.height() < kSmallBelowPixels * scale ? glfont_size_small() : glfont_size_medium());
    g_glfont->draw_text(shown.utf8_string(), size);
    gl_set_scissor(scissor);
    if (!scissor_was_on) gl_disable_scissor();
  }
  gl_pop_matrix();
}

// Shows the text without any editing, and returns true on each call, so the result does not signal
// a change.
bool ktv_spinctrl::imgui_draw(const std::string&, const ImVec2&) {
  const std::string shown = shown_text().Left(static_cast<size_t>(std::max(0, max_chars))).utf8_string();
  ImGui::TextUnformatted(shown.c_str());
  return true;
}
