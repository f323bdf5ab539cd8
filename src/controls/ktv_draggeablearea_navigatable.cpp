/*
 * Adds zooming, panning and a foldable panel to a draggable area. Pointer events go to the
 * navigator while pan_mode is on and to the base area otherwise, so one event never does both. A
 * pointer move also grabs the wheel and key receivers, through which zooming, Tab and Alt arrive
 * until they are released. The navigator holds the view; apply_view_to_matrix turns it into a
 * matrix for the owner's drawing, and the content scope clips that drawing and adds the overlays
 * when it is destroyed.
 */
#include "controls/ktv_draggeablearea_navigatable.h"

#include "core/ktv_configuration.h"
#include "core/ktv_globals.h"
#include "imgui/ktv_imgui_helpers.h"
#include "imgui/ktv_imgui_layout_report.h"
#include "imgui/ktv_imgui_sizer.h"
#include "widgets/ktv_widget_input.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>

namespace {

std::function<bool()> g_alt_source;

bool alt_down() { return g_alt_source ? g_alt_source() : wxGetKeyState(WXK_ALT); }

std::string translated(const wchar_t* text) { return wxGetTranslation(wxString(text)).utf8_string(); }
std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

constexpr int kKeyTab = 9;
constexpr int kKeyAlt = 307;

// out := a x b, 4 x 4 column-major.
std::array<float, 16> multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
  std::array<float, 16> out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float s = 0;
      // Row r of column c sits at index c * 4 + r, so the x translation (row 0, column 3) is
      // element 12. A point multiplied by the result goes through b first and then a.
      for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = s;
    }
  return out;
}

std::array<float, 16> scale_translate(float sx, float sy, float tx, float ty) {
  return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, tx, ty, 0, 1};
}

}  // namespace

void set_navigatable_alt_source(std::function<bool()> source) { g_alt_source = std::move(source); }
bool navigatable_alt_down() { return alt_down(); }

// title is set in the initialiser list because settings_section already needs it in the body.
// Areas with equal titles share one section, and each destructor overwrites the values stored
// there.
ktv_draggeablearea_navigatable::ktv_draggeablearea_navigatable(const std::wstring& t) : title(t) {
  ktv_singleton_ref<ktv_configuration> config;
  const std::string section = settings_section();
  show_navigator = config->get_bool(section, "show_navigator", true);
  hide_dialog = config->get_bool(section, "hide_dialog", false);
  navigator.undo_enabled = config->get_bool(section, "enable_navigator_undo", false);
}

ktv_draggeablearea_navigatable::~ktv_draggeablearea_navigatable() {
  ktv_singleton_ref<ktv_configuration> config;
  const std::string section = settings_section();
  config->set_bool(section, "show_navigator", show_navigator);
  config->set_bool(section, "hide_dialog", hide_dialog);
  // The cursor is set on the main window, so the hand would outlive the area if it were not put
  // back here.
  if (pan_mode) widget_set_main_window_cursor(wxCURSOR_ARROW);
}

std::string ktv_draggeablearea_navigatable::settings_section() const {
  return "/windows/misc/draggeablearea_navigatable/" +
         ktv_configuration::config_key_from_text(wxString(title).utf8_string()) + "/";
}

void ktv_draggeablearea_navigatable::set_pan_mode(bool on) {
  pan_mode = on;
  widget_set_main_window_cursor(on ? wxCURSOR_HAND : wxCURSOR_ARROW);
}

bool ktv_draggeablearea_navigatable::is_other_widget(const ktv_wptr<ktv_widget>& other) const {
  // During a panning drag the answer is false for whichever widget is asked about, without
  // consulting the base class.
  if (pan_mode && ImGui::GetCurrentContext() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) return false;
  return ktv_draggeablearea::is_other_widget(other);
}

void ktv_draggeablearea_navigatable::on_mouse(const t_pointer_event& event) {
  if (pan_mode) {
    // Replaces the base handling completely, so a pan cannot also move an edge or stretch the
    // rubber band.
    navigator.pan(event, navigator.zoom, screen_rect, bbox, -1, -1);
  } else {
    ktv_draggeablearea::on_mouse(event);
  }
  switch (event.code) {
    case POINTER_MOVE: {
      ktv_mutual_exclusive_eventreceiver<wxMouseEvent>::grab();
      ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>::grab();
      // While an edge is armed the mode stays as it is, so pressing Alt does not turn a resize
      // into a pan. A change made here counts from the next event on, because this one was already
      // dispatched above.
      const bool armed = option_bits[OPTION_ARMED_X1] || option_bits[OPTION_ARMED_X2] || option_bits[OPTION_ARMED_Y2] ||
                         option_bits[OPTION_ARMED_Y1];
      if (!armed) set_pan_mode(alt_down());
      break;
    }
    case POINTER_DOUBLE_CLICK:
      navigator.reset_view();
      break;
    case POINTER_LEFT:
      ktv_mutual_exclusive_eventreceiver<wxMouseEvent>::release();
      ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>::release();
      // With a hover count above zero pan mode survives this event, although both receivers have
      // been released.
      if (get_hover_frames() == 0) {
        pan_mode = false;
        widget_set_main_window_cursor(wxCURSOR_ARROW);
      }
      break;
    default:
      break;
  }
}

t_eventreceiver_event_result ktv_draggeablearea_navigatable::handle_event(wxMouseEvent event) {
  // The navigator is called through its receiver base class, which selects the event overload;
  // zoom and translation change there and not in this class.
  return static_cast<ktv_mouse_receiver&>(navigator).handle_event(event);
}

t_eventreceiver_event_result ktv_draggeablearea_navigatable::handle_event(ktv_wxkeyevent event) {
  // A filter that returns false swallows the key: neither Tab nor Alt below sees it, and it is not
  // passed on.
  if (key_filter && !key_filter(event)) return EVENT_CONSUMED;
  if (event.kind == ktv_wxkeyevent::KEY_CHAR) return EVENT_PASSED_ON;
  const int code = event.GetKeyCode();
  if (code == kKeyTab) {
    // Only the press toggles. The release is consumed as well, so it does not reach another
    // receiver without its press.
    if (event.kind == ktv_wxkeyevent::KEY_DOWN) show_navigator = !show_navigator;
    return EVENT_CONSUMED;
  }
  if (code == kKeyAlt) {
    set_pan_mode(event.kind == ktv_wxkeyevent::KEY_DOWN);
    return EVENT_CONSUMED;
  }
  return EVENT_PASSED_ON;
}

// The translation is a fraction of the area's size. With w = 400, zoom 2 and translate_x 0.1, x
// becomes x * 2 / 400 + 0.1, then times 400, which is 2x + 40. An empty area leaves m unchanged,
// since the last step divides by w and h.
void ktv_draggeablearea_navigatable::apply_view_to_matrix(std::array<float, 16>& m) const {
  const float w = bbox.width(), h = bbox.height();
  if (w == 0 || h == 0) return;
  const float z = navigator.zoom;
  m = multiply(m, scale_translate(w, h, 0, 0));
  m = multiply(
      m, scale_translate(1, 1, static_cast<float>(navigator.translate_x), static_cast<float>(navigator.translate_y)));
  m = multiply(m, scale_translate(z / w, z / h, 0, 0));
}

bool ktv_draggeablearea_navigatable::is_tall_enough() const {
  // The height may be negative when the rectangle's y edges are swapped, hence the absolute value.
  return std::fabs(screen_rect.height()) > 100 * main_window_scale_factor();
}

float ktv_draggeablearea_navigatable::get_panel_width() const {
  return hide_dialog ? 0 : 180 * main_window_scale_factor();
}

float ktv_draggeablearea_navigatable::get_border_thickness() const { return 10 * main_window_scale_factor(); }

void ktv_draggeablearea_navigatable::draw_area(bool show_band) {
  ktv_draggeablearea::draw_area(show_band);
  if (!is_tall_enough() || !ImGui::GetCurrentContext()) return;
  const float s = main_window_scale_factor();
  // As wide as its widest label needs, from 180 pixels up to half the view; the view's content stays
  // centred beside the 180 pixels (get_panel_width), so opening a wide section moves nothing.
  const float w = std::min(std::max(panel_width_px, 180 * s), std::max(180 * s, std::fabs(screen_rect.width()) / 2));
  // Leaves a strip of 10 scaled pixels free when the y1 edge can be resized, so the panel does not
  // cover it.
  const float h = std::fabs(screen_rect.height()) - (option_bits[OPTION_RESIZE_Y1] ? 10 * s : 0);
  const bool folded_before = hide_dialog;
  if (!hide_dialog) ImGui::SetNextWindowSizeConstraints(ImVec2(w, h), ImVec2(w, h));
  // Where the main canvas lies in the GUI's space, not the GUI's own work area: a panel placed
  // outside the canvas would get a window of its own and leave the canvas unseen.
  const ImVec2 work = imgui_viewport_work_pos();
  // screen_rect counts y upwards and the GUI counts it downwards. With a canvas 800 high and y2 at
  // 780, the panel starts 20 pixels below the top.
  ImGui::SetNextWindowPos(
      ImVec2(screen_rect.x1 + work.x, static_cast<float>(g_canvas_height.load()) - screen_rect.y2 + work.y),
      ImGuiCond_Always, ImVec2(0, 0));
  const std::string name = wxString(title).utf8_string();
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                           ImGuiWindowFlags_NoSavedSettings;
  flags |= folded_before ? ImGuiWindowFlags_NoScrollbar : ImGuiWindowFlags_NoResize;
  if (ImGui::Begin(name.c_str(), nullptr, flags)) {
    // The click may flip hide_dialog in the middle of the frame, so it is tested again before the
    // content is drawn and before it is measured. Text after "##" is not displayed and only adds
    // to the button's id.
    if (ImGui::Button((translated(title.c_str()) + "##213").c_str())) hide_dialog = !hide_dialog;
    ImGui::SameLine();
    std::string help = translated("Alt: Pan\nDoubleclick: Reset\nMousewheel: Zoom\nTab: toggle navigator");
    if (!help_addition.empty()) help += "\n" + help_addition;
    imgui_help_marker(help.c_str());
    if (!hide_dialog) {
      if (ImGui::CollapsingHeader(translated("Navigation").c_str())) {
        if (ImGui::SmallButton((translated("Reset") + "##224").c_str())) navigator.reset_view();
        ImGui::SameLine();
        ImGui::Checkbox(translated("Navigator").c_str(), &show_navigator);
      }
      if (panel_content) panel_content();
    }
    if (!hide_dialog) {
      // What the content needs (with the window's padding), as the GUI measured it the frame before.
      const ImGuiWindow* window = ImGui::GetCurrentWindow();
      const float needed = window->ContentSizeIdeal.x + 2 * ImGui::GetStyle().WindowPadding.x;
      imgui_layout_note("panel of " + name, needed, w);
      // Takes effect in the next frame. At scale 1, a needed width of 300 in a view 500 wide is
      // stored as 300 but drawn as 250, the half-view limit.
      panel_width_px = std::max(180 * s, needed);
    }
  }
  // ImGui requires End after every Begin, even when Begin returned false.
  ImGui::End();
}

// ---- content scope ----

ktv_navigatable_content_scope::ktv_navigatable_content_scope(ktv_draggeablearea_navigatable& area) : area_(area) {
  const float m = 15 * main_window_scale_factor();
  const t_bbox& r = area.screen_rect;
  // The corners are sorted first, so the margin shrinks the box inwards even if the rectangle is
  // flipped.
  scissor_ = std::make_unique<ktv_gl_scissor_scope>(
      t_bbox{std::min(r.x1, r.x2) + m, std::min(r.y1, r.y2) + m, std::max(r.x1, r.x2) - m, std::max(r.y1, r.y2) - m});
}

// Drawing happens here, when the scope ends, so the owner's content has to be finished by then and
// the area must still exist. The z offset of 0.5 lifts the overlays above the content.
ktv_navigatable_content_scope::~ktv_navigatable_content_scope() {
  gl_push_matrix();
  gl_translate(0, 0, 0.5f);
  const bool edge_armed = area_.option_bits[OPTION_ARMED_X1] || area_.option_bits[OPTION_ARMED_X2] ||
                          area_.option_bits[OPTION_ARMED_Y2] || area_.option_bits[OPTION_ARMED_Y1];
  if (area_.is_pressed() && !edge_armed) {
    // The fill and the outline each get a small z step, so the outline lies over the fill; the
    // last translation takes both steps back.
    gl_translate(0, 0, 0.0001f);
    gl_set_color(0.3f, 0.3f, 0.3f, 0.3f);
    area_.drag_rect.draw_filled();
    gl_translate(0, 0, 0.0001f);
    gl_set_color(0.75f, 0.75f, 0.75f, 1.0f);
    area_.drag_rect.draw_outline();
    gl_translate(0, 0, -0.0002f);
  }
  gl_push_matrix();
  gl_translate(area_.bbox.x2, area_.bbox.y2, 0);
  if (area_.show_navigator) {
    gl_push_matrix();
    // Maps the unit square to a box 6 wide and 4 high whose upper right corner is the area's
    // corner. The pixel shift then moves it inwards past the scissor margin, by 17 pixels at scale
    // 1.
    gl_translate(-6, -4, 0);
    gl_scale(6, 4, 1);
    const double m = 15 * main_window_scale_factor();
    area_.navigator.translate_pixels(-m - 2, -m - 2);
    area_.navigator.draw();
    gl_pop_matrix();
  }
  gl_pop_matrix();
  gl_pop_matrix();
  // Released last, so the rubber band and the navigator are clipped like the content.
  scissor_.reset();
}
