/*
 * Keeps one RGBA colour and seven sliders, for RGB, alpha and HSV, in step. Slider moves, the
 * colour dialog, a pixel picked from the wheel, the ImGui edit and loading all end in set_colour,
 * which writes the colour and then every slider. Picking takes two events: on_mouse records where
 * to look, draw reads that pixel once the frame is painted, and the next press or drag uses it.
 * The parent learns of clicks, picks, releases and loads through child events and then reads the
 * colour itself. Drawing has a folded form with the wheel and an unfolded one with all sliders.
 */
#include "controls/ktv_colorpicker.h"

#include "core/ktv_conversions.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_gl_object.h"
#include "gl/ktv_glstate.h"
#include "gl/ktv_pbo_readback.h"

#include <GL/glew.h>
#include <imgui.h>
#include <tinyxml.h>
#include <wx/app.h>
#include <wx/colour.h>
#include <wx/colordlg.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>

namespace {

// While these hooks are empty, the toolkit's dialog and the OpenGL read-back are used.
t_colour_dialog g_colour_dialog;
t_pixel_reader g_pixel_reader;
// Shared by all pickers: while it is set, on_child_event ignores whatever arrives, so sliders
// written by set_colour cannot start another round.
bool g_picker_guard = false;  // set while the sliders are brought in step

// The hue wheel: 120 flat-hued triangles from a white centre, hue 0 at the top, clockwise.
ktv_gl_buffer& g_wheel_buffer = *new ktv_gl_buffer;  // kept until the process ends, when GL is gone
// 120 segments of 3 degrees make the full circle. build_wheel also spells out the 3.0 and the
// 120.0, so all three have to change together.
constexpr int kWheelSegments = 120;

// Fills the buffer with a wheel of radius 1 around the origin; each vertex is x, y, r, g, b. Sine
// is used for x and cosine for y, which puts hue 0 at the top: segment 30 has hue 90 and starts at
// (1, 0), the right-hand side.
void build_wheel() {
  std::vector<float> v;
  v.reserve(kWheelSegments * 3 * 5);
  constexpr double two_pi = 6.283185307179586;
  for (int i = 0; i < kWheelSegments; ++i) {
    double r = 0, g = 0, b = 0;
    hsv_to_rgb(3.0 * i, 1, 1, r, g, b);
    const double a0 = i / 120.0 * two_pi, a1 = (i + 1) / 120.0 * two_pi;
    const float rim[3] = {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)};
    v.insert(v.end(), {0, 0, 1, 1, 1});
    v.insert(v.end(), {static_cast<float>(std::sin(a0)), static_cast<float>(std::cos(a0)), rim[0], rim[1], rim[2]});
    v.insert(v.end(), {static_cast<float>(std::sin(a1)), static_cast<float>(std::cos(a1)), rim[0], rim[1], rim[2]});
  }
  glBindBuffer(GL_ARRAY_BUFFER, g_wheel_buffer.create());
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
  // Unbound again, since a bound buffer would turn later client array pointers into offsets.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

std::optional<t_colour_bytes> toolkit_colour_dialog(const t_colour_bytes& start, const std::string& caption) {
  wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  const wxColour chosen =
      wxGetColourFromUser(parent, wxColour(start[0], start[1], start[2]), wxString::FromUTF8(caption));
  // wxWidgets returns an invalid colour when the user cancels, which becomes an empty result here.
  if (!chosen.IsOk()) return std::nullopt;
  return t_colour_bytes{chosen.Red(), chosen.Green(), chosen.Blue()};
}

// Truncates and clamps: 0.5 gives 127, and anything above 1 gives 255.
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(v * 255), 0, 255)); }

// The child drawn at (x, y) of the picker, sized w x h.
void draw_child_at(ktv_widget& child, float x, float y, float w, float h) {
  gl_push_matrix();
  gl_translate(x, y, 0);
  // The box starts at the origin because the translation already carries the position.
  child.set_bbox({0, 0, w, h});
  child.draw();
  gl_pop_matrix();
}

}  // namespace

void colorpicker_set_colour_dialog(t_colour_dialog dialog) { g_colour_dialog = std::move(dialog); }
void colorpicker_set_pixel_reader(t_pixel_reader reader) { g_pixel_reader = std::move(reader); }

// An empty buffer makes draw_wheel build the wheel again, so a picker created later still gets
// one.
void ktv_colorpicker::on_last_instance() { g_wheel_buffer.reset(); }

ktv_colorpicker::ktv_colorpicker() : readback(std::make_unique<ktv_pbo_readback>()) {
  set_bbox({0, 0, 13, 5});
  set_name(wxGetTranslation("Colorpicker").utf8_string());
  const ktv_wptr<ktv_widget> self(this);
  swatch.set_parent(self, INDEX_SWATCH);
  name_button.set_parent(self, INDEX_SWATCH);
  // The index is what on_child_event receives: 0 to 3 are RGBA and 4 to 6 are HSV. Entries must
  // stay in that order, because the handler tests the ranges.
  slider_entries = {{&red_slider, "Red", 0},     {&green_slider, "Green", 1}, {&blue_slider, "Blue", 2},
                    {&alpha_slider, "Alpha", 3}, {&hue_slider, "Hue", 4},     {&saturation_slider, "Saturation", 5},
                    {&value_slider, "Value", 6}};
  ktv_slider_ext* previous = nullptr;
  for (const slider_entry& e : slider_entries) {
    e.slider->set_label(e.name);
    e.slider->set_name(e.name);
    e.slider->set_parent(self, e.index);
    e.slider->set_bbox_x2(12.5f);
    // Links the sliders in a chain, each to the one after it, from Red to Value.
    if (previous) previous->link(e.slider);
    add_child(e.name, e.slider);
    previous = e.slider;
  }
  hue_slider.set_value_range(0, 360);
  // The range starts just above 0. At exactly 0 every hue is black, and converting the colour back
  // from RGB would lose hue and saturation.
  value_slider.set_value_range(0.001, 1);
  value_slider.set_default_value(1.0f);
  panel_choice.set_parent(self, 8);
}

ktv_colorpicker::~ktv_colorpicker() = default;

// Hue, saturation and value are derived from RGB, never stored apart: pure green sets them to 120,
// 1 and 1. A grey has no hue of its own, so the hue slider takes whatever rgb_to_hsv returns for
// it.
void ktv_colorpicker::set_colour(float r, float g, float b, float a) {
  colour = {r, g, b, a};
  red_slider.setValue(r);
  green_slider.setValue(g);
  blue_slider.setValue(b);
  alpha_slider.setValue(a);
  double h = 0, s = 0, v = 0;
  rgb_to_hsv(r, g, b, h, s, v);
  hue_slider.set_scaled_value(h, true);
  saturation_slider.set_scaled_value(s, true);
  value_slider.set_scaled_value(v, true);
}

// Alpha is reported as 1 whatever the slider holds; the real one stays in colour[3], which is what
// gets saved.
std::array<float, 4> ktv_colorpicker::get_colour() const { return {colour[0], colour[1], colour[2], 1.0f}; }

// Keys have the form prefix/name, such as "x/Red". The values are the sliders' plain ones, so hue
// is not in degrees here.
void ktv_colorpicker::collect_values(const std::string& prefix, std::map<std::string, float>& values) const {
  for (const slider_entry& e : slider_entries) values[prefix + "/" + e.slider->get_name()] = e.slider->getValue();
}

void ktv_colorpicker::set_name(const std::string& text) {
  name_button.set_label(text);
  ktv_widget::set_name(text);
}

void ktv_colorpicker::on_child_event(const t_widget_event& event) {
  if (g_picker_guard) return;
  const int32_t k = event.child();
  const t_widget_event_kind c = event.kind;
  if (k == INDEX_SWATCH && c == t_widget_event_kind::POINTER_DOUBLE_CLICK) {
    open_colour_dialog();
    return;
  }
  // A slider moved: dragged, released or set.
  if (k != INDEX_SWATCH && k >= 0 && k <= 6 &&
      (c == t_widget_event_kind::POINTER_DRAG || c == t_widget_event_kind::POINTER_RELEASE ||
       c == t_widget_event_kind::VALUE_CHANGED)) {
    g_picker_guard = true;
    double r = red_slider.getValue(), g = green_slider.getValue(), b = blue_slider.getValue();
    // A move of an HSV slider recomputes RGB from those three; for the others the RGB sliders
    // already hold the answer. Hue 120 with saturation and value 1 gives (0, 1, 0).
    if (k >= 4)
      hsv_to_rgb(hue_slider.get_scaled_value(), saturation_slider.getValue(), value_slider.get_scaled_value(), r, g, b);
    try {
      set_colour(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), alpha_slider.getValue());
    } catch (...) {
      // Without this a single exception would leave the guard set and every picker deaf to its
      // sliders.
      g_picker_guard = false;
      throw;
    }
    g_picker_guard = false;
  }
  // Comes after the slider branch, so the parent already finds the new colour when told. A double
  // click on the swatch has returned before this.
  if (button_event_is_click(c) && parent)
    parent->on_child_event({static_cast<float>(parent_index), 0, 0, t_widget_event_kind::COLOR_RELEASED});
}

void ktv_colorpicker::open_colour_dialog() {
  const t_colour_bytes start{to_byte(colour[0]), to_byte(colour[1]), to_byte(colour[2])};
  const std::string caption = wxGetTranslation("New colour").utf8_string();
  const std::optional<t_colour_bytes> chosen =
      g_colour_dialog ? g_colour_dialog(start, caption) : toolkit_colour_dialog(start, caption);
  // A cancelled dialog changes nothing. Accepting sets alpha to 1 and puts the colour on byte
  // steps: 0.5 is offered as 127 and comes back as about 0.498.
  if (chosen) set_colour((*chosen)[0] / 255.0f, (*chosen)[1] / 255.0f, (*chosen)[2] / 255.0f, 1);
}

// The wheel's area: a square at the left end, as wide as the picker is high, less 5 pixels on each
// side. A rectangle of x 100..300 and y 50..150 gives x 105..195 and y 55..145. Taking minimum and
// maximum makes it work whichever way y runs.
t_bbox ktv_colorpicker::sampling_square() const {
  t_bbox r = screen_rect;
  r.x2 = r.x1 + std::fabs(r.y2 - r.y1);
  return {std::min(r.x1, r.x2) + 5, std::min(r.y1, r.y2) + 5, std::max(r.x1, r.x2) - 5, std::max(r.y1, r.y2) - 5};
}

void ktv_colorpicker::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  if (event.code == 0 || event.code == -1) {
    // The pixel read for the previous press or drag; this one is read while the frame is drawn.
    const std::optional<std::array<uint8_t, 4>> sample = last_sample;
    // Replaces any request still waiting, so only the newest point is read.
    pending_sample = std::make_pair(static_cast<int>(event.x), static_cast<int>(event.y));
    const t_bbox square = sampling_square();
    const bool inside = event.x >= square.x1 && event.x <= square.x2 && event.y >= square.y1 && event.y <= square.y2;
    if (sample && inside) {
      // The bytes are in BGRA order, so red is the third.
      const float r = (*sample)[2] / 255.0f, g = (*sample)[1] / 255.0f, b = (*sample)[0] / 255.0f;
      // 0.45 is the grey that draw paints behind the wheel. A red byte of 114 or 115 lies within
      // 1/256 of it and is taken as background, leaving the colour alone.
      if (std::fabs(r - 0.45f) >= 1.0f / 256) set_colour(r, g, b, 1);
    }
    // Sent even when no colour was taken, for instance on a first press with no sample yet.
    if (parent) parent->on_child_event({static_cast<float>(parent_index), 0, 0, t_widget_event_kind::COLOR_SAMPLED});
  } else if (event.code == 1) {
    if (parent) parent->on_child_event({static_cast<float>(parent_index), 0, 0, t_widget_event_kind::COLOR_RELEASED});
  } else if (event.code == 2) {
    open_colour_dialog();
  }
}

void ktv_colorpicker::sample_pending() {
  if (!pending_sample) return;
  const auto [x, y] = *pending_sample;
  // Cleared before reading, so a failed read is not tried again in the next frame.
  pending_sample.reset();
  std::array<uint8_t, 4> bgra{};
  bool ok = false;
  if (g_pixel_reader) {
    ok = g_pixel_reader(x, y, bgra);
  } else if (glReadBuffer) {
    ktv_gl_2d_scope scope;
    glReadBuffer(GL_BACK);
    readback->resize(1, 1, GL_BGRA);
    if (const uint8_t* p = readback->read(x, y)) {
      // Copied before unmap, after which the mapped memory may no longer be used.
      std::copy(p, p + 4, bgra.begin());
      ok = true;
    }
    readback->unmap();
  }
  // A failed read keeps the earlier sample.
  if (ok) last_sample = bgra;
}

bool ktv_colorpicker::imgui_draw(const std::string& label, const ImVec2&) {
  // ImGui writes straight into colour. The text after ## only forms the id and is not shown, so
  // the name is drawn separately beside the field.
  const bool edited = ImGui::ColorEdit4(("colorpicker##" + label).c_str(), colour.data(), 0x202A8);
  // The sliders follow the edit, so that IO, routes and the slider panel read the colour shown.
  if (edited) set_colour(colour[0], colour[1], colour[2], colour[3]);
  ImGui::SameLine();
  ImGui::TextUnformatted(name_button.label.utf8_string().c_str());
  return edited;
}

// ---- drawing ----

void ktv_colorpicker::draw_wheel(float radius_px) {
  if (!g_wheel_buffer) build_wheel();
  // Converts pixels to widget units: 13 units over 260 pixels give 0.05, so a radius of 45 pixels
  // becomes 2.25. A picker without screen width gets 0 and the wheel shrinks to nothing.
  const float units_per_px = screen_rect.width() != 0 ? bbox.width() / std::fabs(screen_rect.width()) : 0;
  const float r = radius_px * units_per_px;
  gl_push_matrix();
  gl_translate(0.1f + (radius_px + 2) * units_per_px, 0.1f + (radius_px + 2) * units_per_px, 0.0003f);
  gl_scale(r, r, 1);
  glBindBuffer(GL_ARRAY_BUFFER, g_wheel_buffer.get());
  glEnableClientState(GL_COLOR_ARRAY);
  // With the buffer bound, the pointers are byte offsets: 20 bytes per vertex, with the colour
  // after the two position floats. Only the colour array is enabled here; the vertex array has to
  // be on already.
  glVertexPointer(2, GL_FLOAT, 20, nullptr);
  glColorPointer(3, GL_FLOAT, 20, reinterpret_cast<const void*>(8));
  glDrawArrays(GL_TRIANGLES, 0, kWheelSegments * 3);
  glDisableClientState(GL_COLOR_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // A colour array leaves the current colour undefined; give GL back the one the state cache holds.
  const t_gl_color c = gl_get_color();
  glColor4f(c.r, c.g, c.b, c.a);
  gl_pop_matrix();
}

void ktv_colorpicker::draw_unfolded() {
  const float w = bbox.width(), h = bbox.height(), row = 0.9f;
  const float choice_w = 1.0f, name_w = w / 2;
  const float top = h - row - 0.1f;
  draw_child_at(panel_choice, w - choice_w - 0.1f, top, choice_w, row);
  draw_child_at(name_button, w - choice_w - 0.2f - name_w, top, name_w, row);
  gl_set_color(colour[0], colour[1], colour[2], 1);
  // With w 13 the swatch covers 0.1 to 5.2, the name 5.3 to 11.8 and the choice 11.9 to 12.9, with
  // gaps of 0.1 between them.
  draw_child_at(swatch, 0.1f, top, w - choice_w - name_w - 0.4f, row);
  float y = top;
  const float slider_w = w - 0.2f;
  for (int i = 0; i < 7; ++i) {
    y -= row + 0.1f;
    gl_set_color(0.45f, 0.45f, 0.45f, 1);
    draw_child_at(entry_slider(i), 0.1f, y, slider_w, row);
  }
}

void ktv_colorpicker::draw_folded() {
  const float w = bbox.width(), h = bbox.height(), row = 0.9f;
  const float sw = std::fabs(screen_rect.width()), sh = std::fabs(screen_rect.height());
  const float choice_w = 1.0f;
  // Leaves a square of the picker's height plus 15 pixels free for the wheel. With w 13, 260
  // pixels wide and 80 high, this is 11.8 x 165 / 260, about 7.5 units. A picker too narrow for
  // that gives a negative width, which is drawn as 0.
  const float name_w = sw > 0 ? (w - choice_w - 0.2f) * ((sw - sh - 15) / sw) : 0;
  const float top = h - row - 0.1f;
  draw_child_at(panel_choice, w - choice_w - 0.1f, top, choice_w, row);
  draw_child_at(name_button, w - choice_w - 0.2f - name_w, top, std::max(0.0f, name_w), row);
  const float swatch_w = choice_w + 0.1f + std::max(0.0f, name_w);
  gl_set_color(colour[0], colour[1], colour[2], 1);
  draw_child_at(swatch, w - swatch_w - 0.1f, top - row - 0.1f, swatch_w, row);
  gl_set_color(0.45f, 0.45f, 0.45f, 1);
  gl_push_matrix();
  gl_translate(w - swatch_w - 0.1f, top - 2 * (row + 0.1f), 0);
  // The box is set on each draw, because the unfolded form gives this same slider the full width.
  value_slider.set_bbox({0, 0, swatch_w, row});
  value_slider.ktv_slider::draw();  // a plain slider: no label, no number field
  gl_pop_matrix();
  // The same 5-pixel margin as in sampling_square, so the wheel and the area that accepts picks
  // have equal size.
  draw_wheel(sh / 2 - 5);
}

void ktv_colorpicker::draw() {
  const bool unfolded = panel_choice.getValue() > 0.5f;
  // Height is set before anything is drawn, since both layouts count their rows down from the top:
  // 9 units hold the header and seven sliders, 4 hold the folded rows.
  set_bbox_y2(bbox.y1 + (unfolded ? 9.0f : 4.0f));
  gl_push_matrix();
  gl_set_color(0.45f, 0.45f, 0.45f, 1);
  ktv_widget::draw();
  gl_translate(0, 0, 0.0001f);
  ktv_button::draw();
  // From here on, children are placed relative to the picker's own corner.
  gl_translate(bbox.x1, bbox.y1, 0.0001f);
  if (unfolded) {
    draw_unfolded();
  } else {
    draw_folded();
  }
  gl_pop_matrix();
  sample_pending();  // the frame holds the wheel now, before the buffers are swapped
}

// ---- persistence ----

void ktv_colorpicker::save_xml(TiXmlNode* parent_node) {
  if (!parent_node) return;
  TiXmlElement e("ColorPicker");
  // Written from colour rather than from the sliders, including the alpha that get_colour hides.
  xml_attr_write_double(e, "Red", colour[0]);
  xml_attr_write_double(e, "Green", colour[1]);
  xml_attr_write_double(e, "Blue", colour[2]);
  xml_attr_write_double(e, "Alpha", colour[3]);
  ktv_button::save_xml(&e);
  parent_node->InsertEndChild(e);
}

void ktv_colorpicker::load_xml(const TiXmlElement* element, uint32_t tag) {
  if (!element) return;
  double c[4] = {0, 0, 0, 0};
  const char* names[4] = {"Red", "Green", "Blue", "Alpha"};
  // A missing, unreadable or non-finite component becomes 0, so an element without Alpha loads
  // fully transparent.
  for (int i = 0; i < 4; ++i)
    if (!xml_attr_read_double(*element, names[i], c[i]) || !std::isfinite(c[i])) c[i] = 0;
  if (const TiXmlElement* button = element->FirstChildElement("Button")) ktv_button::load_xml(button, tag);
  set_colour(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), static_cast<float>(c[3]));
  // Loading reports the same event as a released pick, so the parent takes over the loaded colour
  // in the same way.
  if (parent) parent->on_child_event({static_cast<float>(parent_index), 0, 0, t_widget_event_kind::COLOR_RELEASED});
}
