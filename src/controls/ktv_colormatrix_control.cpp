/*
 * Turns RGBA frames into colour-corrected, time-smoothed ones. set_size allocates a zeroed state
 * of four doubles per pixel; until then process does nothing. Each process call looks up a target
 * for every input byte and moves the state towards it by an amount set by the elapsed time, and
 * get_output converts the state back to bytes. Curve factors are kept in a table by byte value,
 * which is emptied when a curve's change counter moves. The remaining code shows the selected page
 * and stores the settings.
 */
#include "controls/ktv_colormatrix_control.h"

#include "core/ktv_frame_clock.h"
#include "gl/ktv_glstate.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>

namespace {

// These numbers are the combo's selection indices, so they must follow the order of the texts in
// page_texts.
enum : int { PAGE_DAMP_UP = 0, PAGE_DAMP_DOWN = 1, PAGE_BRIGHTNESS = 2, PAGE_RED = 3, PAGE_GREEN = 4, PAGE_BLUE = 5 };
// Indexed by the same k as the local curves arrays, brightness first. Changing one order alone
// would load curves into the wrong slots.
const char* const kCurveElements[4] = {"rgb_spline", "r_spline", "g_spline", "b_spline"};

// One list serves all controls. It is static, so the returned pointer stays valid, and its texts
// keep the language in force at the first call.
const wxArrayString* page_texts() {
  static wxArrayString texts;
  if (texts.empty()) {
    for (const char* t : {"Damp Up", "Damp Down", "Brightness", "Red Curve", "Green Curve", "Blue Curve"})
      texts.Add(wxGetTranslation(t));
  }
  return &texts;
}

// Nearer by one depth layer for the duration of fn.
template <class Fn>
void nearer(Fn&& fn) {
  gl_push_matrix();
  gl_translate(0, 0, 0.0001f);
  fn();
  gl_pop_matrix();
}

}  // namespace

ktv_colormatrix_control::ktv_colormatrix_control()
    : damp_up(ktv_intcontrol::MODE_PLAIN), damp_down(ktv_intcontrol::MODE_PLAIN) {
  page_combo.set_elements(page_texts());
  page_combo.set_visible_rows(3);
  for (ktv_intcontrol* field : {&damp_up, &damp_down}) {
    field->set_range(10, 50000, 100);
    field->set_value(1000);
  }
  for (ktv_splinecontrol* c : {&brightness_curve, &red_curve, &green_curve, &blue_curve}) {
    // The curves start level at y 0.5. The cache stores twice the y, so the factor is 1 and the
    // colours pass unchanged.
    c->set_curve({{0, 0.5}, {0.5, 0.5}, {0.95, 0.5}}, SPLINE_LOOP_KEEP);
    c->set_parent(ktv_wptr<ktv_widget>(this), 0);
  }
}

ktv_colormatrix_control::~ktv_colormatrix_control() = default;

ktv_splinecontrol* ktv_colormatrix_control::page_curve(int page) {
  switch (page) {
    case PAGE_BRIGHTNESS:
      return &brightness_curve;
    case PAGE_RED:
      return &red_curve;
    case PAGE_GREEN:
      return &green_curve;
    case PAGE_BLUE:
      return &blue_curve;
    default:
      return nullptr;
  }
}

// Restarts the smoothing: values begin at 0 and time is counted from now. A negative size becomes
// 0 and leaves the state empty.
void ktv_colormatrix_control::set_size(int w, int h) {
  state.clear();
  width = std::max(0, w);
  height = std::max(0, h);
  last_time = g_frame_clock.millis.load();
  // Widened before multiplying, so that a large size cannot overflow int.
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (n != 0) state.assign(n, 0.0);
}

void ktv_colormatrix_control::fill_cache(int b) {
  const double x = b / 256.0;
  ktv_splinecontrol* curves[4] = {&brightness_curve, &red_curve, &green_curve, &blue_curve};
  for (int k = 0; k < 4; ++k) curve_cache[k][b] = 2.0 * curves[k]->evaluate_y(x);
}

void ktv_colormatrix_control::drop_stale_cache() {
  const ktv_splinecontrol* curves[4] = {&brightness_curve, &red_curve, &green_curve, &blue_curve};
  bool stale = false;
  for (int k = 0; k < 4; ++k) {
    // The counter is stored for each curve even after a difference was found; otherwise the later
    // ones would look stale again on the next call.
    stale = stale || cached_changes_[k] != curves[k]->change_count;
    cached_changes_[k] = curves[k]->change_count;
  }
  if (stale) {
    for (auto& row : curve_cache) row.fill(0.0);
  }
}

void ktv_colormatrix_control::process(const uint8_t* rgba) {
  if (state.empty() || !rgba) return;
  drop_stale_cache();
  const int64_t now = g_frame_clock.millis.load();
  const double elapsed = static_cast<double>(now - last_time);
  last_time = now;
  // The largest change allowed in this step. With 40 ms elapsed and a damping of 1000 the step is
  // 0.04, so going from 0 to 1 takes 25 such frames. The lower bound of 1 prevents division by
  // zero.
  const double rise = elapsed / std::max(1, damp_up.get_value());
  const double fall = elapsed / std::max(1, damp_down.get_value());

  // The target of every byte value by channel for this step. A colour entry whose curves are not
  // in the cache yet is marked (-1) and worked out when the loop first meets its byte, so the cache
  // fills in the order the bytes come, as a byte by byte pass would fill it.
  constexpr double kUnknown = -1;
  auto target_of = [this](int channel, int b) {
    // Byte 128 with brightness factor 1 and channel factor 1.5 gives 0.5 x 1 x 1.5 = 0.75. The
    // clamp also keeps real targets from being negative, which lets -1 serve as the mark.
    return std::clamp(b / 256.0 * curve_cache[0][b] * curve_cache[1 + channel][b], 0.0, 1.0);
  };
  for (int b = 0; b < 256; ++b) {
    const bool cached = !(std::fabs(curve_cache[0][b]) < 0x1p-52);
    for (int channel = 0; channel < 3; ++channel) targets_[channel][b] = cached ? target_of(channel, b) : kUnknown;
    targets_[3][b] = b / 256.0;  // alpha: smoothed, not curved
  }
  auto slow_target = [&](int channel, int b) {
    fill_cache(b);
    // A brightness factor of zero looks the same as an empty entry. Such a byte stays marked and
    // is worked out again at each pixel that carries it.
    const bool cached = !(std::fabs(curve_cache[0][b]) < 0x1p-52);
    for (int c = 0; c < 3; ++c) targets_[c][b] = cached ? target_of(c, b) : kUnknown;
    return target_of(channel, b);
  };

  // s follows t by at most rise up or fall down; written with selects so that the loop has no
  // branches that depend on the pixels.
  auto follow = [rise, fall](double s, double t) {
    double up = std::min(t, s + rise);
    up = std::max(0.0, up);
    s = t > s ? up : s;
    double down = std::max(t, s - fall);
    down = std::min(1.0, down);
    // At most one select takes effect, because a rise never passes t. With rise 0.04, s 0.50 and t
    // 0.90 give 0.54, while t 0.52 gives exactly 0.52.
    return t < s ? down : s;
  };
  double* st = state.data();
  const size_t n = state.size();
  // The buffer must hold as many bytes as the state has values, width x height x 4; nothing here
  // can check it.
  for (size_t i = 0; i < n; i += 4) {
    for (int channel = 0; channel < 3; ++channel) {
      const int b = rgba[i + channel];
      double t = targets_[channel][b];
      if (t < 0) t = slow_target(channel, b);
      st[i + channel] = follow(st[i + channel], t);
    }
    st[i + 3] = follow(st[i + 3], targets_[3][rgba[i + 3]]);
  }
}

void ktv_colormatrix_control::get_output(uint8_t* rgba) const {
  if (!rgba) return;
  const double* st = state.data();
  const size_t n = state.size();
  // Undoes the division by 256: a settled 0.5 gives 128, and a full 1.0 gives 256, which is capped
  // to 255. An empty state leaves the buffer untouched.
  for (size_t i = 0; i < n; ++i) rgba[i] = static_cast<uint8_t>(std::min(255, static_cast<int>(st[i] * 256)));
}

void ktv_colormatrix_control::imgui_editor(const std::string& label) {
  page_combo.imgui_draw(label, ImVec2(-1, -1));
  // Read after the combo was drawn, so a new choice shows its editor in the same frame.
  const int page = page_combo.get_selection();
  if (page == PAGE_DAMP_UP || page == PAGE_DAMP_DOWN) {
    (page == PAGE_DAMP_UP ? damp_up : damp_down).imgui_draw("", ImVec2(-1, -1));
  } else if (ktv_splinecontrol* c = page_curve(page)) {
    c->set_rulers(true, true);
    c->imgui_editor(label, 0, 0, true, {});
  }
}

void ktv_colormatrix_control::set_bbox_x2(float x) {
  ktv_widget::set_bbox_x2(x);
  // Half the width less a gap of 0.1 goes to each side: x 10.1 gives 5 for the combo and the
  // curves, and 3 for the damping fields.
  const float w = (x - 0.1f) * 0.5f;
  page_combo.set_bbox_x2(w);
  damp_up.set_bbox_x2(w - 2);
  damp_down.set_bbox_x2(w - 2);
  for (ktv_splinecontrol* c : {&brightness_curve, &red_curve, &green_curve, &blue_curve}) c->set_bbox_x2(w);
}

void ktv_colormatrix_control::set_bbox_y2(float y) {
  ktv_widget::set_bbox_y2(y);
  for (ktv_splinecontrol* c : {&brightness_curve, &red_curve, &green_curve, &blue_curve}) c->set_bbox_y2(y);
}

void ktv_colormatrix_control::draw() {
  gl_push_matrix();
  ktv_widget::draw();
  nearer([&] {
    gl_set_color(0.45f, 0.45f, 0.45f, 1);
    page_combo.draw();
    gl_translate(page_combo.bbox.width() + 0.1f, 0, 0);
    const int page = page_combo.get_selection();
    if (page == PAGE_DAMP_UP || page == PAGE_DAMP_DOWN) {
      (page == PAGE_DAMP_UP ? damp_up : damp_down).draw();
    } else if (ktv_splinecontrol* c = page_curve(page)) {
      nearer([&] {
        // Lowers the curve so that a box starting at 0 has its top edge at 1, level with the combo
        // row: a height of 5 shifts it by -4.
        gl_translate(0, 1 - c->bbox.height(), 0);
        c->draw();
      });
    }
  });
  gl_pop_matrix();
}

void ktv_colormatrix_control::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement e("ColorMatrixControl");
  e.SetAttribute("damp_up", damp_up.get_value());
  e.SetAttribute("damp_down", damp_down.get_value());
  ktv_splinecontrol* curves[4] = {&brightness_curve, &red_curve, &green_curve, &blue_curve};
  for (int k = 0; k < 4; ++k) {
    TiXmlElement holder(kCurveElements[k]);
    curves[k]->save_xml(&holder);
    // TinyXML inserts a copy, so the local holder may go out of scope after this.
    e.InsertEndChild(holder);
  }
  parent->InsertEndChild(e);
}

void ktv_colormatrix_control::load_xml(const TiXmlElement* element, uint32_t tag) {
  if (!element) return;
  int v = 0;
  // An attribute that is missing or not a number leaves the current damping as it is.
  if (element->QueryIntAttribute("damp_up", &v) == TIXML_SUCCESS) damp_up.set_value(v);
  if (element->QueryIntAttribute("damp_down", &v) == TIXML_SUCCESS) damp_down.set_value(v);
  ktv_splinecontrol* curves[4] = {&brightness_curve, &red_curve, &green_curve, &blue_curve};
  for (int k = 0; k < 4; ++k)
    if (const TiXmlElement* child = element->FirstChildElement(kCurveElements[k])) curves[k]->load_xml(child, tag);
}
