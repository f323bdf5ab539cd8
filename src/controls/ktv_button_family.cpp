/*
 * Turns pointer events, IO values and GUI clicks into label edits, file choices and toggled
 * states, and draws the transport glyphs as lists of filled shapes. A glyph class supplies its
 * shapes twice, glyph() in GL coordinates with y upward and gui_glyph() in screen coordinates with
 * y downward, and ktv_glyphbutton paints them over the plain button. The toggling buttons keep a
 * flag that input flips and that picks the shape or its colour. A changed label is stored first
 * and reported to the parent afterwards.
 */
#include "controls/ktv_button_family.h"

#include "controls/ktv_control_dialogs.h"
#include "controls/ktv_control_events.h"
#include "core/ktv_dialog_provider.h"
#include "gl/ktv_glstate.h"
#include "widgets/ktv_linksunten.h"

#include <GL/glew.h>
#include <imgui.h>
#include <wx/intl.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Values of t_pointer_event::code: the double click opens the dialogs, the release flips the
// toggles.
constexpr int32_t kCodeDoubleClick = 2, kCodeRelease = 1;

wxString glyph_label(const char* utf8) { return wxString::FromUTF8(utf8); }

t_glyph_shape triangle(float ax, float ay, float bx, float by, float cx, float cy) {
  t_glyph_shape s;
  s.x[0] = ax, s.y[0] = ay, s.x[1] = bx, s.y[1] = by, s.x[2] = cx, s.y[2] = cy;
  return s;
}

// The two corners go into the first two points; the third stays zero and is not read for a
// rectangle.
t_glyph_shape rect(float x1, float y1, float x2, float y2, bool dark_red = false) {
  t_glyph_shape s;
  s.rect = true;
  s.x[0] = x1, s.y[0] = y1, s.x[1] = x2, s.y[1] = y2;
  s.dark_red = dark_red;
  return s;
}

void draw_gl_shape(const t_glyph_shape& s, float ox, float oy) {
  if (s.rect) {
    t_bbox(ox + s.x[0], oy + s.y[0], ox + s.x[1], oy + s.y[1]).draw_filled();
    return;
  }
  // glVertexPointer keeps the address, not the values, so the array has to live until the draw
  // call. The vertex array must already be enabled, with no array buffer bound, or the pointer
  // would be taken as an offset.
  const float points[6] = {ox + s.x[0], oy + s.y[0], ox + s.x[1], oy + s.y[1], ox + s.x[2], oy + s.y[2]};
  glVertexPointer(2, GL_FLOAT, 0, points);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

// FLT_EPSILON is about 1.2e-7, so 0.001 does not count as zero. Neither does NaN, whose comparison
// is false.
bool is_zero(float v) { return std::fabs(v) <= FLT_EPSILON; }

}  // namespace

// ---- icon buttons ----

ktv_triggerbutton::ktv_triggerbutton() { label = glyph_label("\xef\x83\xa7"); }    // U+F0E7
ktv_addbutton::ktv_addbutton() { label = glyph_label("\xef\x81\xa7"); }            // U+F067
ktv_oncebutton::ktv_oncebutton() { label = glyph_label("\xef\x80\x9e"); }          // U+F01E
ktv_minimizebutton::ktv_minimizebutton() { label = glyph_label("\xef\x8b\x91"); }  // U+F2D1
ktv_deletebutton::ktv_deletebutton() { label = glyph_label("\xef\x80\x8d"); }      // U+F00D
ktv_subtractbutton::ktv_subtractbutton() { label = glyph_label("\xef\x81\xa8"); }  // U+F068

// ---- editable and file-name buttons ----

ktv_editabletextbutton::ktv_editabletextbutton()
    : dialog_message(wxGetTranslation("Change Text")), dialog_caption(wxGetTranslation("Enter text")) {}

void ktv_editabletextbutton::set_dialog_texts(const wxString& message, const wxString& caption) {
  dialog_message = message;
  dialog_caption = caption;
}

// A double click ends here and does not reach the base class, so the parent gets no pointer report
// for it.
void ktv_editabletextbutton::on_mouse(const t_pointer_event& event) {
  if (event.code != kCodeDoubleClick) {
    ktv_textbutton::on_mouse(event);
    return;
  }
  tell_parent(*this, 0, t_widget_event_kind::LABEL_EDIT_OPENED);
  const std::optional<std::string> text =
      control_dialogs().enter_text(dialog_message.utf8_string(), dialog_caption.utf8_string(), label.utf8_string());
  // No value means cancelled and keeps the label; an empty string is a value and empties it.
  if (!text) return;
  label = wxString::FromUTF8(*text);
  tell_parent(*this, 0, t_widget_event_kind::LABEL_CHANGED);
}

ktv_filenamebutton::ktv_filenamebutton(const wxString& type)
    : file_type(type), selector_message(wxGetTranslation("Choose a file of type") + " " + type) {}

// Unlike the editable button, this one also hands the double click on to the base class, after the
// dialogs. A LABEL_CHANGED therefore reaches the parent before the pointer report of the same
// click.
void ktv_filenamebutton::on_mouse(const t_pointer_event& event) {
  if (event.code == kCodeDoubleClick) {
    t_file_dialog_request request;
    request.open = true;
    request.message = selector_message.utf8_string();
    request.folder = default_folder.utf8_string();
    request.file = default_file.utf8_string();
    request.wildcard = file_type.utf8_string();
    t_file_dialog_answer answer;
    if (ktv_dialog_provider* provider = get_dialog_provider()) answer = provider->show_file_dialog(request);
    // The list is tested before front(), which needs an element. A confirmed answer with an empty
    // first path is handled like a cancelled one; further paths are ignored.
    if (answer.confirmed && !answer.paths.empty() && !answer.paths.front().empty()) {
      label = wxString::FromUTF8(answer.paths.front());
      tell_parent(*this, 0, t_widget_event_kind::LABEL_CHANGED);
    } else {
      const std::string question = wxGetTranslation("Clear filename?").utf8_string();
      // Yes is the default (a run without message boxes clears the name): a file name can be
      // chosen again.
      if (control_dialogs().ask_yes_no(question, question)) {
        label.clear();
        tell_parent(*this, 0, t_widget_event_kind::LABEL_CHANGED);
      }
    }
  }
  ktv_textbutton::on_mouse(event);
}

// ---- glyph buttons ----

void ktv_glyphbutton::draw() {
  ktv_button::draw();
  const bool depth = gl_is_enabled(GL_DEPTH_TEST);
  // The glyph lies on the button's face, which could hide it at nearly equal depth. The test is
  // switched back on at the end only if it was on before.
  gl_disable(GL_DEPTH_TEST);
  gl_push_matrix();
  gl_translate(0, 0, 0.0001f);
  for (const t_glyph_shape& s : glyph(bbox.width(), bbox.height())) {
    if (s.dark_red) {
      gl_set_color(0.6f, 0, 0, 1);
    } else {
      gl_set_color(0.05f, 0.05f, 0.05f, 1);
    }
    draw_gl_shape(s, bbox.x1, bbox.y1);
  }
  gl_pop_matrix();
  if (depth) gl_enable(GL_DEPTH_TEST);
}

// The base draw reports nothing, so a click shows in the return value and through on_gui_click().
// That hook runs before gui_glyph(), so a toggled button shows its new glyph in the same frame.
// The hover and rectangle queries refer to the last item, so no other item may be submitted before
// them.
bool ktv_glyphbutton::imgui_draw(const std::string& id, const ImVec2& size) {
  ImVec2 wanted = size;
  // A glyph has no text to size the button by: a size left open is a square one frame high.
  if (size.x <= 0 || size.y <= 0) wanted = ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight());
  const bool clicked = ktv_button::imgui_draw("##" + id, wanted);
  if (ImGui::IsItemHovered() && g_status_panel) g_status_panel->set_status_text(get_name());
  if (clicked) on_gui_click();
  const ImVec2 lo = ImGui::GetItemRectMin(), item = ImGui::GetItemRectSize();
  // Leaves a margin of a fifth on each side: an item 100 wide at x = 10 gives x0 = 30 and iw = 60.
  const float x0 = lo.x + 0.2f * item.x, y0 = lo.y + 0.2f * item.y, iw = 0.6f * item.x, ih = 0.6f * item.y;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text), red = ImGui::GetColorU32(ImVec4(0.6f, 0, 0, 1));
  for (const t_glyph_shape& s : gui_glyph(x0, y0, iw, ih)) {
    const ImU32 c = s.dark_red ? red : text;
    if (s.rect) {
      list->AddRectFilled(ImVec2(s.x[0], s.y[0]), ImVec2(s.x[1], s.y[1]), c);
    } else {
      list->AddTriangleFilled(ImVec2(s.x[0], s.y[0]), ImVec2(s.x[1], s.y[1]), ImVec2(s.x[2], s.y[2]), c);
    }
  }
  return clicked;
}

void ktv_toggleable_playbutton_base::on_mouse(const t_pointer_event& event) {
  // Flipped before the base class reports the release, so the parent reads the new state while
  // handling it.
  if (event.code == kCodeRelease) toggled = !toggled;
  ktv_button::on_mouse(event);
}

void ktv_toggleable_playbutton_base::setValue(float v) {
  // Other values are dropped, neither stored nor reported. A mapped key thus does nothing on key
  // down and flips on key up.
  if (!is_zero(v)) return;
  toggled = !toggled;
  ktv_button::setValue(0);
}

// Goes straight to ktv_button, past the base class's rule for 0, so this button flips on a 1 and
// not on a 0. The report leaves before the flip.
void ktv_pausebutton::setValue(float v) {
  ktv_button::setValue(v);
  if (std::fabs(value - 1.0f) <= FLT_EPSILON) toggled = !toggled;
}

// toggled starts out true, so a new button shows the rectangle unless show_play_glyph is set. For
// w = h = 100 the triangle has the corners (29, 80), (79, 50) and (29, 20) and points right.
std::vector<t_glyph_shape> ktv_playbutton::glyph(float w, float h) const {
  if (toggled && !show_play_glyph) return {rect(0.25f * w, 0.2f * h, 0.75f * w, 0.8f * h)};
  return {triangle(0.29f * w, 0.8f * h, 0.79f * w, 0.5f * h, 0.29f * w, 0.2f * h)};
}

std::vector<t_glyph_shape> ktv_playbutton::gui_glyph(float x0, float y0, float iw, float ih) const {
  if (toggled && !show_play_glyph) return {rect(x0, y0, x0 + iw, y0 + ih)};
  return {triangle(x0, y0, x0 + iw, y0 + ih / 2, x0, y0 + ih)};
}

std::vector<t_glyph_shape> ktv_pausebutton::glyph(float w, float h) const {
  return {rect(0.2f * w, 0.2f * h, 0.4f * w, 0.8f * h, !toggled),
          rect(0.6f * w, 0.2f * h, 0.8f * w, 0.8f * h, !toggled)};
}

std::vector<t_glyph_shape> ktv_pausebutton::gui_glyph(float x0, float y0, float iw, float ih) const {
  // With iw = 60 the bars cover 0 to 20 and 40 to 60, counted from x0.
  return {rect(x0, y0, x0 + iw / 3, y0 + ih, !toggled), rect(x0 + iw * 2 / 3, y0, x0 + iw, y0 + ih, !toggled)};
}

// Both bases share one toggled through virtual inheritance. The bars appear only while it is
// false, so on this button they are always dark red.
std::vector<t_glyph_shape> ktv_playpausebutton::glyph(float w, float h) const {
  if (toggled) return {triangle(0.29f * w, 0.8f * h, 0.79f * w, 0.5f * h, 0.29f * w, 0.2f * h)};
  return ktv_pausebutton::glyph(w, h);
}

std::vector<t_glyph_shape> ktv_playpausebutton::gui_glyph(float x0, float y0, float iw, float ih) const {
  if (toggled) return {triangle(x0, y0, x0 + iw, y0 + ih / 2, x0, y0 + ih)};
  return ktv_pausebutton::gui_glyph(x0, y0, iw, ih);
}

// The first tip touches the second triangle's base: for w = 100 they span 15 to 50 and 50 to 85.
std::vector<t_glyph_shape> ktv_skiptonextbutton::glyph(float w, float h) const {
  return {triangle(0.15f * w, 0.8f * h, 0.5f * w, 0.5f * h, 0.15f * w, 0.2f * h),
          triangle(0.5f * w, 0.8f * h, 0.85f * w, 0.5f * h, 0.5f * w, 0.2f * h)};
}

std::vector<t_glyph_shape> ktv_skiptonextbutton::gui_glyph(float x0, float y0, float iw, float ih) const {
  return {triangle(x0, y0, x0 + iw / 2, y0 + ih / 2, x0, y0 + ih),
          triangle(x0 + iw / 2, y0, x0 + iw, y0 + ih / 2, x0 + iw / 2, y0 + ih)};
}

std::vector<t_glyph_shape> ktv_stepnextbutton::glyph(float w, float h) const {
  return {triangle(0.2f * w, 0.8f * h, 0.75f * w, 0.5f * h, 0.2f * w, 0.2f * h),
          rect(0.75f * w, 0.2f * h, 0.85f * w, 0.8f * h)};
}

// Leaves a gap between tip and bar (0.7 to 0.8 of iw), while in the GL form they touch at 0.75 w.
std::vector<t_glyph_shape> ktv_stepnextbutton::gui_glyph(float x0, float y0, float iw, float ih) const {
  return {triangle(x0, y0, x0 + 0.7f * iw, y0 + ih / 2, x0, y0 + ih), rect(x0 + 0.8f * iw, y0, x0 + iw, y0 + ih)};
}

std::vector<t_glyph_shape> ktv_stepprevbutton::glyph(float w, float h) const {
  return {triangle(0.75f * w, 0.8f * h, 0.2f * w, 0.5f * h, 0.75f * w, 0.2f * h),
          rect(0.1f * w, 0.2f * h, 0.2f * w, 0.8f * h)};
}

std::vector<t_glyph_shape> ktv_stepprevbutton::gui_glyph(float x0, float y0, float iw, float ih) const {
  return {triangle(x0 + 0.3f * iw, y0 + ih / 2, x0 + iw, y0 + ih, x0 + iw, y0), rect(x0, y0, x0 + 0.2f * iw, y0 + ih)};
}

std::vector<t_glyph_shape> ktv_stepfirstbutton::glyph(float w, float h) const {
  return {triangle(0.75f * w, 0.8f * h, 0.2f * w, 0.5f * h, 0.75f * w, 0.2f * h),
          rect(0.16f * w, 0.2f * h, 0.25f * w, 0.8f * h), rect(0.05f * w, 0.2f * h, 0.14f * w, 0.8f * h)};
}

// With iw = 100 the bars cover 0 to 14 and 21 to 35 and the tip is at 40. In the GL form the tip
// at 0.2 w reaches into the nearer bar.
std::vector<t_glyph_shape> ktv_stepfirstbutton::gui_glyph(float x0, float y0, float iw, float ih) const {
  return {triangle(x0 + 0.4f * iw, y0 + ih / 2, x0 + iw, y0 + ih, x0 + iw, y0), rect(x0, y0, x0 + 0.14f * iw, y0 + ih),
          rect(x0 + 0.21f * iw, y0, x0 + 0.35f * iw, y0 + ih)};
}

std::vector<t_glyph_shape> ktv_arrowbutton::glyph(float, float h) const {
  // With h = 1, direction 0 has its base at 0.2 and its tip at 0.7, which is upward in GL.
  switch (direction) {
    case 0:
      return {triangle(0.25f, 0.2f * h, 0.5f, 0.7f * h, 0.75f, 0.2f * h)};
    case 1:
      return {triangle(0.25f, 0.7f * h, 0.5f, 0.2f * h, 0.75f, 0.7f * h)};
    case 2:
      return {triangle(0.25f, 0.2f * h, 0.25f, 0.7f * h, 0.75f, 0.5f * h)};
    case 3:
      return {triangle(0.75f, 0.2f * h, 0.75f, 0.7f * h, 0.25f, 0.5f * h)};
    default:
      return {};
  }
}

// ---- forwarding button ----

void ktv_internalindexforwarding_textbutton::set_value_from_io(const t_widget_io_value& v) {
  // The class is named because an unqualified setValue would come back here through the override
  // and recurse without end. It also passes over ktv_button's press and click reports.
  ktv_widget::setValue(v.value);
  tell_parent(*this, v.raw_value, t_widget_event_kind::VALUE_CHANGED);
}

// ---- inline edit ----

std::string inline_edit_buffer_text(const wxString& label, size_t capacity) {
  std::string text = label.utf8_string();
  // Without this, capacity - 1 below would wrap around.
  if (capacity == 0) return {};
  if (text.size() + 1 <= capacity) return text;
  // text[cut] exists, since the text has at least capacity bytes here. Example: "abé" has 4 bytes;
  // with capacity 4, cut starts at 3, the second byte of é, and steps back to 2, leaving "ab".
  size_t cut = capacity - 1;
  // Back off to the start of a character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// While editing, the input field is drawn first and a transparent button without visible text is
// laid over it at the same place.
bool imgui_inline_text_edit(ktv_textbutton& button, const std::string& id, const ImVec2& size) {
  const std::string gui_label = button.editing ? "##" + id : button.label.utf8_string() + "##" + id;
  const ImVec2 at = ImGui::GetCursorPos();
  bool input_hovered = false;
  if (button.editing) {
    ImGui::SetCursorPos(at);
    ImGui::PushItemWidth(size.x);
    char buffer[2048];
    std::memset(buffer, 0, sizeof buffer);
    // Refilled from the label every frame: ImGui holds the typed text itself while the field is
    // active, and the label is written only on Enter.
    const std::string text = inline_edit_buffer_text(button.label, sizeof buffer);
    std::memcpy(buffer, text.data(), text.size());
    ImGui::SetKeyboardFocusHere();
    if (ImGui::InputText("##i", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue)) {
      button.label = wxString::FromUTF8(buffer);
      button.editing = false;
    }
    input_hovered = ImGui::IsItemHovered();
    ImGui::PopItemWidth();
  }
  ImGui::SetCursorPos(at);
  // Read after the field, so an Enter in this frame already counts, and kept in a local so that
  // the style pushes and pops match.
  const bool editing = button.editing;
  if (editing) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0, 0, 0));
  }
  // Bypasses ktv_textbutton's form, which reports the click itself; hence the report that follows.
  const bool clicked = button.ktv_button::imgui_draw(gui_label, size);
  if (clicked) tell_parent(button, button.value, t_widget_event_kind::BUTTON_CLICKED);
  if (editing) {
    ImGui::PopStyleColor(2);
    // The label has not been touched, so ending the edit this way discards what was typed.
    if (!input_hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) button.editing = false;
  }
  if (ImGui::IsItemActive() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) button.editing = true;
  return clicked;
}
