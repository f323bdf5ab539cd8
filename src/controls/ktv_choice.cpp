/*
 * Keeps an on/off state in the widget's value and shows it as a skin cell, check box, triangle,
 * collapsing header or red text button. Pointer releases, GUI input and loaded values go through
 * setValue, which also reports to the parent. Drawing and pointer toggling take a value above 0.5
 * as on.
 */
#include "controls/ktv_choice.h"

#include "controls/ktv_control_events.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_glstate.h"
#include "widgets/ktv_linksunten.h"

#include <GL/glew.h>
#include <imgui.h>
#include <tinyxml.h>

#include <cmath>

ktv_choice::ktv_choice(int32_t x1, int32_t x2, int32_t y1, int32_t y2) : ktv_skinnedbutton(x1, x2, y1, y2, false) {}

void ktv_choice::on_mouse(const t_pointer_event& event) {
  // The value changes before the event is passed on, so the parent finds the new value when the
  // release is reported.
  if (event.code == 1) setValue(value > 0.5f ? 0.0f : 1.0f);
  ktv_skinnedbutton::on_mouse(event);
}

void ktv_choice::draw() {
  if (value > 0.5f) {
    ktv_skinnedbutton::draw();
  } else {
    ktv_button::draw();
  }
}

bool ktv_choice::imgui_draw(const std::string& label, const ImVec2&) {
  bool ticked = static_cast<int>(value) != 0;
  const bool changed = ImGui::Checkbox(label.c_str(), &ticked);
  if (changed) setValue(ticked ? 1.0f : 0.0f);
  if (ImGui::IsItemHovered() && g_status_panel) g_status_panel->set_status_text(get_name());
  return changed;
}

void ktv_choice::save_xml(TiXmlNode* parent_node) {
  save_widget_element(*this, parent_node, "Choice", [&](TiXmlElement& e) { xml_attr_write_double(e, "value", value); });
}

void ktv_choice::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  double v = 0;
  // A missing or non-finite value leaves the current one in place.
  if (xml_attr_read_double(*element, "value", v) && std::isfinite(v)) setValue(static_cast<float>(v));
  load_inner_widget(*this, element, load_tag);
}

// ---- disclosure choice ----

ktv_openpanelchoice::ktv_openpanelchoice() : ktv_choice(0, 0, 0, 0) {}

void ktv_openpanelchoice::draw() {
  ktv_widget::draw();
  const bool depth = gl_is_enabled(GL_DEPTH_TEST);
  gl_disable(GL_DEPTH_TEST);
  bbox.draw_filled();
  const float w = bbox.width(), h = bbox.height();
  gl_push_matrix();
  if (value > 0.5f) {
    gl_translate(0, w, 0);
    // The points are rotated first and then shifted by w. With w = h = 10 the tip (8, 5) turns to
    // (5, -8) and ends at (5, 2), so the triangle points down.
    gl_rotate(-90, 0, 0, 1);
  }
  const float points[6] = {0.2f * w, 0.2f * h, 0.2f * w, 0.8f * h, 0.8f * w, 0.5f * h};
  glVertexPointer(2, GL_FLOAT, 0, points);
  gl_set_color(0.05f, 0.05f, 0.05f, 1);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  gl_set_color(0.75f, 0.75f, 0.75f, 1);
  glDrawArrays(GL_LINE_LOOP, 0, 3);
  gl_pop_matrix();
  if (depth) gl_enable(GL_DEPTH_TEST);
}

bool ktv_openpanelchoice::imgui_draw(const std::string& label, const ImVec2&) {
  // Imposes the stored value on ImGui's own open state each frame. A click then shows as a
  // difference below, and setValue runs only on a change.
  ImGui::SetNextItemOpen(value > 0.5f, ImGuiCond_Always);
  const bool is_open = ImGui::CollapsingHeader(label.c_str());
  if (is_open && !(value > 0.5f)) setValue(1);
  if (!is_open && value > 0.5f) setValue(0);
  return is_open;
}

// ---- toggleable text button ----

ktv_toggleabletextbutton::ktv_toggleabletextbutton() : ktv_choice(308, 371, 0, 64) {}

void ktv_toggleabletextbutton::on_mouse(const t_pointer_event& event) {
  // The parent sees each event once, from the text button, the release already toggled.
  const ktv_wptr<ktv_widget> kept = parent;
  // Both bases share one ktv_widget and so one parent; clearing it also silences the report of
  // setValue. Each base has its own ktv_button part with its own hover and press state, so both
  // handlers run.
  parent = {};
  ktv_choice::on_mouse(event);
  parent = kept;
  ktv_textbutton::on_mouse(event);
}

void ktv_toggleabletextbutton::draw() {
  if (value > 0.5f) {
    const t_gl_color c = gl_get_color();
    gl_set_color(c.r, 0, 0, c.a);
  }
  ktv_textbutton::draw();
}

bool ktv_toggleabletextbutton::imgui_draw(const std::string& label, const ImVec2& size) {
  // Remembered because a click changes the value before the colours are popped.
  const bool on = value > 0.5f;
  if (on) {
    for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
      ImGui::PushStyleColor(c, ImVec4(0.3f, 0, 0, 1));
  }
  const bool clicked = ktv_textbutton::imgui_draw(label, size);
  if (clicked) setValue(value > 0.5f ? 0.0f : 1.0f);
  if (on) ImGui::PopStyleColor(3);
  return clicked;
}
