/*
 * Keeps a scrolling selection over a borrowed list of texts: selected is the chosen index and
 * first the fractional index of the top row. Keys, IO, OSC and loading choose through
 * select_index, which checks the range, while clicks choose in on_child_event. While the list is
 * open, draw makes the rows and takes first from the scroll bar in each frame, so a new first has
 * to be written back to the bar with refresh_rows. Opening grabs the mouse and the keyboard, and
 * close gives them back.
 */
#include "controls/ktv_combo.h"

#include "controls/ktv_control_events.h"
#include "core/ktv_system.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "core/ktv_osc_reply.h"
#include "widgets/ktv_linksunten.h"
#include "widgets/ktv_widgetregistry.h"

#include <GL/glew.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <tinyxml.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {
// on_child_event tells the buttons apart by these: row i reports 44 + i, so row 2 arrives as 46.
constexpr int kMainIndex = 43, kFirstRowIndex = 44;
constexpr int kBack = 8, kDelete = 127, kTab = 9, kReturn = 13, kLeft = 314, kUp = 315, kRight = 316, kDown = 317;
constexpr int kMaxRows = 1000;  // far more than fits on any screen
}  // namespace

wxString ktv_combo::type_ahead;
int ktv_combo::keyboard_mode = 0;

std::set<ktv_combo*>& ktv_combo::all_combos() {
  static std::set<ktv_combo*> combos;
  return combos;
}

ktv_combo::ktv_combo() {
  reset();
  all_combos().insert(this);
  bbox.x2 = 8;
  // One unit narrower than the combo, which leaves room for the arrow at the right end;
  // set_bbox_x2 keeps the same gap.
  main_button.bbox.x2 = 7;
  set_visible_rows(0);
  bbox.y2 = 1;
  main_button.set_parent(this, kMainIndex);
  main_button.border_sides |= BORDER_RIGHT;
  match_cycle = 0;
  selected = 0;
}

ktv_combo::~ktv_combo() {
  elements = nullptr;
  remove_rows();
  // refresh_all walks this set, so a combo left in it would be called after its destruction.
  all_combos().erase(this);
}

void ktv_combo::close() {
  open = false;
  ktv_mouse_receiver::release();
  ktv_key_receiver::release();
  type_ahead.clear();
}

void ktv_combo::reset() {
  elements = nullptr;
  close();
  opens_upward = false;
  scroll_shown = false;
  first = 0;
  selected = 0;
  visible_rows = 0;
}

// A non-empty list starts again at element 0. scroll_shown is not worked out here but in
// set_visible_rows, from the count at that call.
void ktv_combo::set_elements(const wxArrayString* list) {
  elements = list;
  if (!list) {
    set_visible_rows(0);
    return;
  }
  if (!list->empty()) {
    first = 0;
    selected = 0;
    refresh_rows();
    refresh_text();
  }
  refresh_text();
  refresh_rows();
  // 1 is the top of the list: follow_scroll_bar turns it into first = 0.
  scroll_bar.setValue(1);
  scroll_bar.set_thumb_size(static_cast<int>(visible_rows), count());
}

// Each row leaves the vector before it is deleted. With a registry the deletion is deferred,
// because notify_parent can lead a parent back into set_visible_rows while a row's own event is
// still being handled.
void ktv_combo::remove_rows() {
  while (!rows.empty()) {
    ktv_wptr<ktv_textbutton> row = rows.back();
    rows.pop_back();
    if (!row) continue;
    if (g_widgetregistry) {
      g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(row.raw()));
    } else {
      delete row.raw();
    }
  }
}

void ktv_combo::set_visible_rows(int64_t n) {
  // reset also zeroes visible_rows, so it has to come before n is stored; this way a row count
  // given without a list is kept.
  if (!elements) reset();
  remove_rows();
  n = std::clamp<int64_t>(n, 0, kMaxRows);
  visible_rows = n;
  // With a list of 12 elements, 5 rows need the bar, while 12 rows or 0 rows do not.
  scroll_shown = !elements || (n != 0 && n < count());
  if (scroll_shown && elements) scroll_bar.set_thumb_size(static_cast<int>(visible_rows), count());
  if (elements) refresh_rows();
}

// The row buttons are made when the list is first drawn open or a row is asked for: most combos
// are never opened, and a bank of places holds thousands of them.
void ktv_combo::make_rows() {
  if (static_cast<int64_t>(rows.size()) == visible_rows) return;
  remove_rows();
  for (int64_t i = 0; i < visible_rows; ++i) {
    auto* row = new ktv_textbutton;
    row->set_parent(this, static_cast<int32_t>(kFirstRowIndex + i));
    row->bbox.x2 = bbox.x2 - 1;
    rows.emplace_back(row);
  }
  refresh_rows();
}

ktv_textbutton* ktv_combo::row(size_t i) {
  make_rows();
  return i < rows.size() ? rows[i].raw() : nullptr;
}

// Gives the same text before and after the rows are made. The cast drops the fraction of the sum:
// with first = 2.7, row 1 shows element 3.
wxString ktv_combo::row_label(size_t i) const {
  if (!rows.empty()) return i < rows.size() && rows[i] ? rows[i]->label : wxString();
  const int k = static_cast<int>(static_cast<float>(i) + first);
  return elements && k >= 0 && k < count() ? (*elements)[static_cast<size_t>(k)] : wxString();
}

void ktv_combo::refresh_rows() {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i]) continue;
    const int k = static_cast<int>(static_cast<float>(i) + first);
    rows[i]->label = elements && k >= 0 && k < count() ? (*elements)[static_cast<size_t>(k)] : wxString();
  }
  // The inverse of follow_scroll_bar: first = 3 of 12 gives 0.75, which reads back as 3. Without
  // this write the next open draw would undo a change of first.
  if (elements) scroll_bar.ktv_widget::setValue(count() > 0 ? 1 - first / static_cast<float>(count()) : 0);
}

void ktv_combo::refresh_text() {
  // An index outside the list leaves the old label standing.
  if (elements && selected >= 0 && selected < count()) main_button.label = (*elements)[static_cast<size_t>(selected)];
}

// For lists whose texts changed in place: the rows are relabelled, but a main button keeps its
// label until refresh_text.
void ktv_combo::refresh_all() {
  for (ktv_combo* combo : all_combos()) combo->refresh_rows();
}

// Also scrolls the chosen element to the top row. Near the end the next open draw limits that:
// index 10 of 12 with 5 rows sets first to 10, then follow_scroll_bar makes it 7. A bad index
// changes nothing.
bool ktv_combo::select_index(int index) {
  if (!elements || index < 0 || index >= count()) return false;
  selected = index;
  first = static_cast<float>(index);
  refresh_rows();
  refresh_text();
  return true;
}

void ktv_combo::set_selection(int index) { select_index(index); }

// Needs the whole text in the same case; of duplicates the first is chosen, and an unknown text
// keeps the selection.
void ktv_combo::set_selection_by_text(const wxString& text) {
  if (!elements) return;
  const int found = elements->Index(text, true);
  if (found != wxNOT_FOUND) set_selection(found);
}

void ktv_combo::notify_parent(t_widget_event_kind kind) { tell_parent(*this, 0, kind); }

void ktv_combo::set_bbox_x2(float x) {
  bbox.x2 = x;
  main_button.bbox.x2 = x - 1;
  // Drops the row buttons, so that make_rows builds them again at the new width.
  set_visible_rows(visible_rows);
}

// With 4 elements the last one reads 0.75, not 1.
float ktv_combo::getValue() const {
  const int n = count();
  return n > 0 ? static_cast<float>(selected) / static_cast<float>(n) : 0.0f;
}

void ktv_combo::set_value_from_io(const t_widget_io_value& v) {
  // The limit keeps the cast within the range of int, as converting a larger float is undefined.
  // The parent is told below even when the index was refused.
  if (std::isfinite(v.raw_value) && std::fabs(v.raw_value) < 2e9f) select_index(static_cast<int>(v.raw_value));
  ktv_widget::setValue(v.value);
  notify_parent(t_widget_event_kind::COMBO_SELECTED);
}

void ktv_combo::setValue(float v) {
  if (std::isnan(v)) v = 0;
  set_value_from_io(widget_index_value_from_float(count(), v));
}

void ktv_combo::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  if (event.code == 1) {
    list_rect = {};
    if (!enabled) return;
    if (!open) {
      selection_made = false;
      open = true;
      saved_first = static_cast<int32_t>(first);
      ktv_mouse_receiver::grab();
      ktv_key_receiver::grab();
    } else {
      // Toggling the list shut restores the scroll position it was opened with; selected is not
      // restored, so an element chosen with the arrow keys stays chosen.
      if (!selection_made) {
        first = static_cast<float>(saved_first);
        refresh_rows();
      }
      close();
    }
  } else if (event.code == 5 && open) {
    const auto [x, y] = mouse_position_gl_pixels();
    const bool inside = x >= list_rect.x1 && x <= list_rect.x2 && y >= list_rect.y1 && y <= list_rect.y2;
    if (!inside) close();
  }
}

void ktv_combo::on_child_event(const t_widget_event& event) {
  const int i = event.child();
  const t_widget_event_kind k = event.kind;
  if (i == kMainIndex && button_event_is_click(k) && open) {
    close();
    return;
  }
  int r = -1;
  // While the list is closed the main button stands for row 0, the element at first.
  if (i == kMainIndex) {
    r = 0;
  } else if (i >= kFirstRowIndex && i <= kFirstRowIndex + static_cast<int>(visible_rows)) {
    r = i - kFirstRowIndex;
  }
  if (r < 0 || r >= static_cast<int>(visible_rows)) return;
  // The index is in range because rows is either empty or visible_rows long: set_visible_rows
  // empties it and make_rows fills it to that number.
  if (!rows.empty() && !rows[static_cast<size_t>(r)]) return;
  if (row_label(static_cast<size_t>(r)).empty()) return;
  if (button_event_is_click(k)) {
    // Cut to an integer, the sum is the element the row shows: first = 2.7 and row 1 give 3.7, so
    // element 3 is selected.
    first += static_cast<float>(r);
    selected = static_cast<int32_t>(first);
    refresh_text();
    refresh_rows();
    selection_made = true;
    close();
  }
  notify_parent(k);
}

void ktv_combo::on_wheel(int rotation, bool over_combo) {
  keyboard_mode = 0;
  if (rotation == 0 || !over_combo) return;
  int d = rotation > 0 ? 1 : -1;
  if (is_mouse_wheel_reversed()) d = -d;
  if (scroll_shown) {
    // One step of the bar is one element, whatever the size of the rotation; first follows in the
    // next open draw.
    if (count() > 0) scroll_bar.setValue(scroll_bar.getValue() + static_cast<float>(d) / static_cast<float>(count()));
  } else {
    set_selection(selected - d);
  }
}

void ktv_combo::on_key(int k) {
  keyboard_mode = 1;
  switch (k) {
    case kBack:
    case kDelete:
      if (!type_ahead.empty()) type_ahead.RemoveLast();
      break;
    case kTab:
      ++match_cycle;
      break;
    case kReturn:
      notify_parent(t_widget_event_kind::COMBO_SELECTED);
      close();
      return;
    case kLeft:
    case kDown:
      // Past either end select_index refuses, so the arrows stop there and do not wrap. The parent
      // hears of the choice only on Return.
      set_selection(selected + 1);
      return;
    case kUp:
    case kRight:
      set_selection(selected - 1);
      return;
    default:
      if (k > 0 && k < 0x110000) type_ahead += wxUniChar(static_cast<wxUint32>(k));
      match_cycle = 0;
      break;
  }
  if (type_ahead.empty() || !elements) {
    // Selecting the same element again just scrolls it back to the top row.
    set_selection(selected);
    return;
  }
  std::vector<wxString> matches;
  for (const wxString& e : *elements) {
    if (e.Lower().Contains(type_ahead)) matches.push_back(e);
  }
  if (matches.empty()) {
    set_selection(selected);
    return;
  }
  // Tab steps through the matches and wraps: with 3 matches, match_cycle runs 0, 1, 2 and then 0
  // again.
  if (match_cycle > static_cast<int>(matches.size()) - 1) match_cycle = 0;
  set_selection_by_text(matches[static_cast<size_t>(match_cycle)]);
}

t_eventreceiver_event_result ktv_combo::handle_event(wxMouseEvent event) {
  if (event.GetEventType() == wxEVT_MOUSEWHEEL) {
    bool over = get_hover_frames() != 0 || main_button.get_hover_frames() != 0;
    for (const auto& row : rows) over = over || (row && row->get_hover_frames() != 0);
    on_wheel(event.GetWheelRotation(), over);
  } else {
    // Using the mouse brings back the hover highlight that draw turns off while keys are in use.
    keyboard_mode = 0;
  }
  return EVENT_PASSED_ON;
}

t_eventreceiver_event_result ktv_combo::handle_event(ktv_wxkeyevent event) {
  if (event.kind != ktv_wxkeyevent::KEY_CHAR) return EVENT_PASSED_ON;
  const int code = event.GetKeyCode();
  // Printable ASCII and keys without a code are taken as Unicode characters; the rest, such as
  // arrows, Tab and Return, keep the key code that on_key switches on.
  on_key(code == WXK_NONE || (code >= 32 && code < 127) ? static_cast<int>(event.GetUnicodeKey()) : code);
  return EVENT_CONSUMED;
}

void ktv_combo::follow_scroll_bar() {
  const float n = static_cast<float>(count());
  float f = (1 - scroll_bar.getValue()) * n;
  // Stops scrolling when the last element reaches the last row: with 12 elements and 5 rows, a bar
  // value of 0 gives 12, limited to 7.
  if (count() >= visible_rows) f = std::min(n - static_cast<float>(visible_rows), f);
  first = std::max(0.0f, f);
  refresh_rows();
}

void ktv_combo::draw() {
  gl_push_matrix();
  gl_translate(0, 0, 0.0001f);
  gl_set_color(0.45f, 0.45f, 0.45f, 1);
  ktv_widget::draw();
  gl_translate(0, 0, 0.0001f);
  const float h = bbox.height();
  if (visible_rows >= 2) {
    gl_push_matrix();
    gl_translate(bbox.width() - h / 2, h / 2, 0);
    if (open) gl_rotate(opens_upward ? -90.0f : 90.0f, 0, 0, 1);
    // Points left as given; the rotation by 90 degrees turns it down and by -90 up, towards the
    // side the list opens to.
    const float points[6] = {0.3f * h, 0.3f * h, -0.3f * h, 0, 0.3f * h, -0.3f * h};
    if (enabled) {
      gl_set_color(0.05f, 0.05f, 0.05f, 1);
    } else {
      gl_set_color(0.35f, 0.35f, 0.35f, 1);
    }
    glVertexPointer(2, GL_FLOAT, 0, points);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    gl_pop_matrix();
  }
  gl_translate(0, 0, 0.0001f);
  gl_set_color(0.45f, 0.45f, 0.45f, 1);
  main_button.set_enabled(enabled);
  main_button.draw();
  if (elements && open && enabled && visible_rows != 1) {
    make_rows();
    // Has to run before the rows are drawn, since it relabels them for the current bar position.
    follow_scroll_bar();
    gl_push_matrix();
    t_gl_matrix& m = gl_top_matrix(GL_MODELVIEW_MATRIX);
    t_gl_matrix flat = m;
    // Element 14 is the z translation of a column-major matrix. Clearing it drops the depth
    // collected from the enclosing widgets, so the list's own depth does not depend on nesting.
    flat[14] = 0;
    gl_load_matrix(flat);
    gl_translate(0, 0, 0.999f);
    // Grows by each drawn row below; on_mouse tests against it whether the pointer is outside the
    // list.
    list_rect = screen_rect;
    // Rows are stacked downwards in both cases, so 5 rows opening upward start 5.1 units higher.
    if (opens_upward) gl_translate(0, static_cast<float>(rows.size()) + 0.1f, 0);
    int drawn = 0;
    for (const auto& row : rows) {
      if (!row || row->label.empty()) continue;
      ++drawn;
      const float shade = (drawn % 2 == 1 ? 0.7f : 0.65f) * 0.45f;
      float c = shade;
      row->set_enabled(enabled);
      row->highlight = keyboard_mode != 1;
      // drawn counts from 1: with first = 4 and selected = 6 the third row is brightened.
      if ((!scroll_shown || keyboard_mode == 1) && drawn == selected - static_cast<int>(first) + 1) c += 0.2f;
      if (!scroll_shown) row->bbox.x2 = bbox.width();
      gl_set_color(c, c, c, 1);
      row->draw();
      list_rect.extend(row->screen_rect);
      gl_translate(0, -1, 0);
    }
    gl_pop_matrix();
    if (scroll_shown) {
      gl_push_matrix();
      // The bar is drawn over whatever is there, and the depth test comes back only if it was on
      // before.
      const bool depth = gl_is_enabled(GL_DEPTH_TEST);
      gl_disable(GL_DEPTH_TEST);
      const float n = static_cast<float>(rows.size());
      scroll_bar.bbox = {0, 0, 1, n - 1};
      if (opens_upward) {
        gl_translate(bbox.x2, bbox.y2, 0);
      } else {
        gl_translate(bbox.x2, bbox.y1 - n + 1, 0);
      }
      scroll_bar.draw();
      if (depth) gl_enable(GL_DEPTH_TEST);
      gl_pop_matrix();
    }
  }
  gl_pop_matrix();
}

bool ktv_combo::imgui_draw(const std::string& id, const ImVec2&) {
  const bool disabled = !enabled;
  if (disabled) {
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
  }
  bool result = false;
  if (visible_rows < 2) {
    result = ImGui::Button((main_button.label.utf8_string() + "##" + id).c_str(), ImVec2(ImGui::CalcItemWidth(), 0));
    ImGui::SameLine();
    ImGui::TextUnformatted(id.substr(0, id.find('#')).c_str());
  } else {
    const bool empty = count() == 0;
    if (empty) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    // The callback hands out pointers into these strings, so they have to live until ImGui::Combo
    // returns.
    std::vector<std::string> texts;
    for (int i = 0; i < count(); ++i) texts.push_back((*elements)[static_cast<size_t>(i)].utf8_string());
    int current = selected;
    result = ImGui::Combo(
        id.c_str(), &current,
        [](void* data, int i, const char** out) {
          *out = (*static_cast<std::vector<std::string>*>(data))[static_cast<size_t>(i)].c_str();
          return true;
        },
        &texts, static_cast<int>(texts.size()));
    if (empty) ImGui::PopItemFlag();
    if (result) set_value_from_io({0, static_cast<float>(current), 0, 0});
    if (ImGui::IsItemHovered() && g_status_panel) g_status_panel->set_status_text(get_name());
  }
  if (disabled) {
    ImGui::PopStyleVar();
    ImGui::PopItemFlag();
  }
  return result;
}

void ktv_combo::write_reply(osc::OutboundPacketStream& reply) {
  wxString all;
  for (int i = 0; i < count(); ++i) all += (*elements)[static_cast<size_t>(i)] + ",";
  // The index sent is counted from 0, whereas handle_command takes numbers counted from 1.
  const std::string text = main_button.label.utf8_string(), list = all.utf8_string();
  reply << static_cast<osc::int32>(selected) << text.c_str() << static_cast<osc::int32>(count()) << list.c_str();
}

bool ktv_combo::handle_command(const osc::ReceivedMessage& message, const std::string& id_string) {
  osc::ReceivedMessageArgumentIterator it = message.ArgumentsBegin();
  if (!id_string.empty() && it != message.ArgumentsEnd()) ++it;
  if (it != message.ArgumentsEnd() && it->IsString() && std::strcmp(it->AsStringUnchecked(), "select") == 0) {
    ++it;
    if (it != message.ArgumentsEnd() && it->IsString()) {
      set_selection_by_text(wxString::FromUTF8(it->AsStringUnchecked()));
      notify_parent(t_widget_event_kind::COMBO_SELECTED);
      return true;
    }
  }
  // Also reached by "select" followed by a number: "select" 3 chooses index 2, just as a plain 3
  // does. A 0 becomes -1 and is refused, yet the parent is still told.
  if (it != message.ArgumentsEnd() && osc_arg_is_number(*it)) {
    const double n = osc_arg_as_double(*it);
    if (std::isfinite(n) && std::fabs(n) < 2e9) select_index(static_cast<int>(n) - 1);
    notify_parent(t_widget_event_kind::COMBO_SELECTED);
    return true;
  }
  return ktv_widget::handle_command(message, id_string);
}

void ktv_combo::save_xml(TiXmlNode* parent_node) {
  save_widget_element(*this, parent_node, "Choice2",
                      [&](TiXmlElement& e) { xml_attr_write_int(e, "value", selected); });
}

void ktv_combo::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  int32_t n = 0;
  double fraction = 0;
  int32_t index = -1;
  // With "elements" the value is a fraction of that count, so 8 and 0.25 give index 2; without it
  // the value is the index itself.
  if (xml_attr_read_int(*element, "elements", n) && n > 0) {
    if (xml_attr_read_double(*element, "value", fraction) && std::isfinite(fraction) && std::fabs(fraction) < 1e6)
      index = static_cast<int32_t>(n * fraction);
  } else {
    xml_attr_read_int(*element, "value", index);
  }
  // Refused while no list is set, so set_elements has to come before loading. An unread value
  // stays -1 and keeps the selection.
  select_index(index);
  load_inner_widget(*this, element, load_tag);
}
