/*
 * Turns pointer events into hover and press state, reports them to the parent widget and draws
 * buttons as plain areas, text or skin cells. The base on_mouse keeps the flags and the hover
 * start time; the draw methods read them later to shade, shift or scroll what they show. There are
 * two drawing paths: draw() works with GL and the widget's rectangles, while imgui_draw() lets
 * ImGui place the button and detect the click. The variants extend the base methods, so a change
 * there reaches text and skinned buttons too.
 */
#include "controls/ktv_button.h"

#include "controls/ktv_control_events.h"
#include "controls/ktv_skin.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_glfont.h"
#include "gl/ktv_glstate.h"
#include "widgets/ktv_linksunten.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>

namespace {

// While no connector is set, connect_io_key does nothing.
t_io_key_connector g_io_key_connector;

constexpr int32_t kCodePress = 0, kCodeRelease = 1, kCodeLeft = 3, kCodeDraggedOut = 14, kCodeOver = -2;

// One canvas pixel in canvas units (the canvas is 17 units wide).
float pixel_units() {
  // Gives 0 while the canvas has no width, which avoids a division by zero. At 1700 pixels one
  // pixel is 0.01 units.
  const int w = g_canvas_width.load();
  return w > 0 ? 17.0f / static_cast<float>(w) : 0.0f;
}

// A slight step in front of what the widget itself drew, for the duration of fn.
template <class Fn>
void in_front(Fn&& fn) {
  // fn has to leave the matrix stack as it found it, or the pop takes off the wrong matrix.
  gl_push_matrix();
  gl_translate(0, 0, 0.0001f);
  fn();
  gl_pop_matrix();
}

}  // namespace

void button_set_io_key_connector(t_io_key_connector connector) { g_io_key_connector = std::move(connector); }

void connect_io_key(ktv_widget& key, ktv_widget& target) {
  if (g_io_key_connector) g_io_key_connector(key, target);
}

// ---- ktv_button ----

ktv_button::ktv_button() {
  // A virtual call from a constructor does not reach derived classes; the qualified name makes
  // that plain.
  ktv_button::setValue(0);
  set_draggable(false);
}

void ktv_button::report_to_parent(t_widget_event_kind kind) { tell_parent(*this, value, kind); }

void ktv_button::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  // Sent before the switch, so at this point hovered and press_held still describe the state
  // before the event.
  report_to_parent(widget_event_kind_of_pointer(event.code));
  switch (event.code) {
    case kCodePress:
      press_held = true;
      break;
    case kCodeRelease:
      // Offers the registry's hover widget to this button as a drop. The base drop_widget refuses
      // an empty handle and the button itself, so a plain click connects nothing.
      if (g_widgetregistry) drop_widget(g_widgetregistry->hover_widget, 0);
      hovered = false;
      press_held = false;
      break;
    case kCodeLeft:
      // press_held is kept here, unlike when dragged out: the button still counts as pressed.
      hovered = false;
      break;
    case kCodeDraggedOut:
      hovered = false;
      press_held = false;
      break;
    case kCodeOver:
      // The time is taken only on entry. If repeated events restarted it, the elapsed time would
      // stay near 0 and the text button would not get to its full label.
      if (!hovered) {
        hovered = true;
        hover_begin = static_cast<uint32_t>(frame_clock_millis());
      }
      break;
    default:
      break;
  }
}

void ktv_button::setValue(float v) {
  ktv_widget::setValue(v);
  // Judged by the stored value, not by the argument. Values up to 0.001 count as off and report
  // BUTTON_CLICKED, higher ones BUTTON_SET.
  report_to_parent(value <= 0.001f ? t_widget_event_kind::BUTTON_CLICKED : t_widget_event_kind::BUTTON_SET);
}

bool ktv_button::drop_widget(const ktv_wptr<ktv_widget>& dropped, uint32_t) {
  if (!dropped || dropped.raw() == this) return false;
  // Only a map facet is connected, yet other widgets are accepted with true as well.
  if (dropped->get_type() == WIDGET_TYPE_MAPFACET) connect_io_key(*dropped, *this);
  return true;
}

void ktv_button::draw() {
  if (press_held && highlight) {
    const t_gl_color c = gl_get_color();
    gl_set_color(c.r - 0.15f, c.g - 0.15f, c.b - 0.15f, c.a);
  }
  ktv_widget::draw();
  if (border_sides) {
    in_front([&] {
      gl_set_color(0, 0, 0, 0.4f);
      draw_borders(1.0f);
    });
  }
}

bool ktv_button::imgui_draw(const std::string& label, const ImVec2& size) {
  // One negative side discards both; ImGui then sizes the button to its label.
  const ImVec2 wanted = (size.x < 0 || size.y < 0) ? ImVec2(0, 0) : size;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::Button(label.c_str(), wanted);
  const ImVec2 item = ImGui::GetItemRectSize();
  // The position is read before the button moves the ImGui cursor, the size after it, as it
  // belongs to the last item.
  bbox = {at.x, at.y, at.x + item.x, at.y + item.y};
  return clicked;
}

void ktv_button::save_xml(TiXmlNode* parent_node) {
  save_widget_element(*this, parent_node, "Button", [&](TiXmlElement& e) { xml_attr_write_double(e, "value", value); });
}

void ktv_button::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  double v = 0;
  // Non-finite numbers are caught here because clamp would let NaN through. A missing value gives
  // 0, and 1.7 becomes 1.
  if (!xml_attr_read_double(*element, "value", v) || !std::isfinite(v)) v = 0;
  // Assigned directly instead of through setValue, so this step sends the parent no report.
  value = static_cast<float>(std::clamp(v, 0.0, 1.0));
  load_inner_widget(*this, element, load_tag);
}

// ---- ktv_textbutton ----

wxString button_shown_label(const wxString& label, int capacity, bool show_full_label, int64_t hover_ms,
                            wxUniChar separator) {
  // At least 2, so that the shortened form keeps a character before its dots.
  const size_t n = static_cast<size_t>(std::max(2, capacity));
  wxString t = label;
  if (t.length() <= n) return t;
  if (!show_full_label) {
    // Searches from the end, so only the part after the last separator stays; the slash counts
    // only when there is no separator. With capacity 8, "clips/intro" becomes "intro", and
    // "clips/introduction" ends as "introdu..".
    const int at_separator = t.Find(separator, true);
    const int at_slash = t.Find('/', true);
    if (at_separator != wxNOT_FOUND) {
      t = t.Mid(static_cast<size_t>(at_separator) + 1);
    } else if (at_slash != wxNOT_FOUND) {
      t = t.Mid(static_cast<size_t>(at_slash) + 1);
    }
  }
  if (t.length() <= n) return t;
  if (show_full_label) {
    // Scrolls one character every 250 ms after the first second: 1750 ms gives an offset of 3. The
    // clamp holds the start before that and stops when the label's tail is visible.
    const int64_t steps = (hover_ms - 1000) / 250;
    const int64_t k = std::clamp<int64_t>(steps, 0, static_cast<int64_t>(t.length() - n));
    return t.Mid(static_cast<size_t>(k), n);
  }
  return t.Left(n - 1) + "..";
}

ktv_textbutton::ktv_textbutton() : font_size(static_cast<int32_t>(glfont_size_medium())) {}

void ktv_textbutton::on_mouse(const t_pointer_event& event) {
  ktv_button::on_mouse(event);
  if (event.code == kCodeOver && g_status_panel) g_status_panel->set_status_text(label.utf8_string());
}

void ktv_textbutton::draw() {
  if (get_hover_frames() && highlight) {
    const t_gl_color c = gl_get_color();
    // A button both hovered and pressed gets this 0.1 and then the base's -0.15, so 0.5 ends at
    // 0.45.
    gl_set_color(c.r + 0.1f, c.g + 0.1f, c.b + 0.1f, c.a);
  }
  ktv_button::draw();
  if (label.empty()) return;
  int s = font_size;
  const float small = glfont_size_small();
  if (screen_rect.height() <= small) s = static_cast<int>(small);
  // Takes 0.35 of the font size as the width of a character: 70 wide at size 10 holds 20.
  const int capacity = std::max(2, static_cast<int>(screen_rect.width() / (static_cast<float>(s) * 0.35f)));
  const int64_t elapsed = frame_clock_millis() - static_cast<int64_t>(hover_begin);
  // The full label appears after 500 ms of hover, and its scrolling begins later, at 1250 ms.
  show_full_label = hovered && highlight && elapsed > 500;
  const wxString shown = button_shown_label(label, capacity, show_full_label, elapsed);

  if (enabled) {
    gl_set_color(1, 1, 1, 1);
  } else {
    gl_set_color(0.35f, 0.35f, 0.35f, 1);
  }
  const float px = pixel_units();
  float dx = alignment == 0 ? 5 * px : 0, dy = 0;
  if (press_held && highlight) {
    dx += 2 * px;
    dy += 2 * px;
  }
  if (!g_glfont) return;
  // Both the rectangle and the enabled state are saved, since clipping to this button must not
  // change how the widgets drawn after it are clipped.
  const std::array<float, 4> scissor = glstate_get_scissor();
  const bool scissor_was_on = gl_is_enabled(GL_SCISSOR_TEST);
  gl_push_matrix();
  gl_translate(bbox.x1 + dx, bbox.y1 + dy, 0);
  scissor_to_visible_rect();
  g_glfont->draw_text_in_rect(shown.utf8_string(), s, screen_rect, static_cast<t_text_align>(alignment));
  gl_set_scissor(scissor);
  if (!scissor_was_on) gl_disable_scissor();
  gl_pop_matrix();
}

bool ktv_textbutton::imgui_draw(const std::string& id, const ImVec2& size) {
  // ImGui hides the text from "##" on but includes it in the item's identity, so buttons with
  // equal labels stay distinct.
  const bool clicked = ktv_button::imgui_draw(label.utf8_string() + "##" + id, size);
  // Only reports the click; the value stays as it is, unlike in the skinned button.
  if (clicked) report_to_parent(t_widget_event_kind::BUTTON_CLICKED);
  if (ImGui::IsItemHovered() && g_status_panel) g_status_panel->set_status_text(label.utf8_string());
  return clicked;
}

void ktv_textbutton::write_reply(osc::OutboundPacketStream& reply) {
  const std::string text = label.utf8_string();
  reply << text.c_str();
}

std::string ktv_textbutton::get_label() const { return label.utf8_string(); }
void ktv_textbutton::set_label(const std::string& text) { label = wxString::FromUTF8(text); }

// ---- ktv_singlechar_textbutton ----

ktv_singlechar_textbutton::ktv_singlechar_textbutton() {
  alignment = 1;
  font_size = static_cast<int32_t>(glfont_size_xlarge());
}

void ktv_singlechar_textbutton::fit_font_size() {
  const float m = std::min(screen_rect.width(), screen_rect.height());
  // Without an area yet, the current font size is kept.
  if (m == 0) return;
  font_size = static_cast<int32_t>(m < glfont_size_large() / 2 ? glfont_size_medium() : glfont_size_large());
}

void ktv_singlechar_textbutton::draw() {
  fit_font_size();
  ktv_textbutton::draw();
}

bool ktv_singlechar_textbutton::imgui_draw(const std::string&, const ImVec2& size) {
  fit_font_size();
  return ktv_textbutton::imgui_draw("test", size);
}

// ---- ktv_skinnedbutton ----

ktv_skinnedbutton::ktv_skinnedbutton(int32_t x1, int32_t x2, int32_t y1, int32_t y2, bool fade)
    : cell_x1(x1), cell_x2(x2), cell_y1(y1), cell_y2(y2), fade_out(fade) {}

void ktv_skinnedbutton::on_mouse(const t_pointer_event& event) {
  ktv_button::on_mouse(event);
  if (fade_out && event.code == kCodeOver) hover_stamp = g_frame_clock.millis_exact.load();
}

float ktv_skinnedbutton::fade_alpha(double now_ms) const {
  if (!fade_out) return 1.0f;
  // Opaque at the last hover event, 0.75 after 250 ms and gone after 1000 ms.
  return static_cast<float>(std::clamp((hover_stamp - (now_ms - 1000.0)) / 1000.0, 0.0, 1.0));
}

void ktv_skinnedbutton::draw() {
  ktv_button::draw();
  if (!g_skin) return;
  const float color[4] = {1, 1, 1, fade_alpha(g_frame_clock.millis_exact.load())};
  in_front([&] {
    g_skin->draw_cell(static_cast<unsigned>(cell_x1), static_cast<unsigned>(cell_x2), static_cast<unsigned>(cell_y1),
                      static_cast<unsigned>(cell_y2), color, bbox);
  });
}

bool ktv_skinnedbutton::imgui_draw(const std::string& label, const ImVec2& size) {
  const ImVec2 wanted = (size.x < 0 || size.y < 0) ? ImVec2(20, 20) : size;
  const t_bbox uv = g_skin ? g_skin->cell_texcoords(static_cast<unsigned>(cell_x1), static_cast<unsigned>(cell_x2),
                                                    static_cast<unsigned>(cell_y1), static_cast<unsigned>(cell_y2))
                           : t_bbox();
  const ImTextureID texture = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(g_skin ? g_skin->texture : 0));
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec4 tint = value > 0.5f ? style.Colors[ImGuiCol_Text] : style.Colors[ImGuiCol_TextDisabled];
  ImGui::PushID(label.c_str());
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  // The cell's y2 goes to the upper corner and y1 to the lower one, which turns the texture over
  // vertically.
  const bool clicked =
      ImGui::ImageButton(texture, wanted, ImVec2(uv.x1, uv.y2), ImVec2(uv.x2, uv.y1), 0, ImVec4(0, 0, 0, 0), tint);
  ImGui::PopStyleVar();
  ImGui::PopID();
  // Toggles through setValue, so the parent hears BUTTON_SET when it goes on and BUTTON_CLICKED
  // when it goes off.
  if (clicked) setValue(value > 0.5f ? 0.0f : 1.0f);
  return clicked;
}
