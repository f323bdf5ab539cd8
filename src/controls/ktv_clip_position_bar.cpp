/*
 * Lays out, hit-tests and draws one transport bar inside the current ImGui window. Values come in
 * as pointers to 0..1 floats and are edited in place. A press makes one id active, either the
 * track's or a marker's. Slider behaviour is then run for the position and the markers present,
 * and only the active one moves. The picture and route connectors are drawn last, so they show
 * this frame's values. Hit test, drawing and slider behaviour agree because clip_position_bar_x
 * repeats ImGui's own grab geometry.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "controls/ktv_clip_position_bar.h"

#include "controls/ktv_slider.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSliderGrabPadding = 2;  // the GUI's own padding at both ends of a slider

// One draggable mark beside the track. A null value means the mark is absent, and loops over the
// marks skip it before using its id.
struct clip_bar_marker {
  float* value;
  ImGuiID id;
  bool above;    // a key flag above the track, else a red marker below
  bool leftish;  // the flag points right (the first of its pair)
};

}  // namespace

// The result is the centre of a 14-unit grab, as ImGui places it within the track. With width 300
// and u 1 the track is 290 wide, so value 0 gives 14, 0.5 gives 150 and 1 gives 286. The 5, 10 and
// 14 must match the track rectangle and GrabMinSize set in imgui_clip_position_bar, or marks drift
// away from the pointer.
float clip_position_bar_x(float value, float width, float u) {
  const float track = width - 10 * u, grab = 14 * u;
  return 5 * u + kSliderGrabPadding + grab * 0.5f +
         std::clamp(value, 0.0f, 1.0f) * (track - 2 * kSliderGrabPadding - grab);
}

bool imgui_clip_position_bar(const char* label, float* position, const ktv_wptr<ktv_slider>& position_slider,
                             bool playing, float* key_in, const ktv_wptr<ktv_slider>& key_in_slider, float* key_out,
                             const ktv_wptr<ktv_slider>& key_out_slider, float* lower_left, float* lower_right) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  // Dereferenced before PushID and PushStyleVar, so an exception here leaves neither stack
  // unbalanced.
  ktv_slider& position_widget = *position_slider;  // "Null pointer" when empty
  ktv_slider* key_in_widget = key_in ? key_in_slider.get() : nullptr;
  ktv_slider* key_out_widget = key_out ? key_out_slider.get() : nullptr;
  ImGuiContext& g = *GImGui;
  ImGuiIO& io = g.IO;
  const ImGuiStyle& style = g.Style;
  // Sizes scale with the frame height. At height 18, u is 1: the bar is 26 high and the track
  // covers y 8 to 18, leaving 8 above for flags and 8 below for red markers.
  const float u = ImGui::GetFrameHeight() / 18;
  const float w = ImGui::CalcItemWidth();
  const ImVec2 at = window->DC.CursorPos;
  const ImRect bar(at, at + ImVec2(w, 26 * u));
  const ImRect track(at + ImVec2(5 * u, 8 * u), at + ImVec2(w - 5 * u, 18 * u));
  const ImGuiID position_id = window->GetID(label);
  ImGui::PushID(label);  // id 0 is the track's
  // Partners sit next to each other, 0 with 1 and 2 with 3, so that i ^ 1 finds the other one of a
  // pair.
  clip_bar_marker markers[4] = {{key_in, key_in ? window->GetID(1) : position_id, true, true},
                                {key_out, key_out ? window->GetID(2) : position_id, true, false},
                                {lower_left, lower_left ? window->GetID(3) : position_id, false, true},
                                {lower_right, lower_right ? window->GetID(4) : position_id, false, false}};
  ImGui::PopID();
  // Space is reserved before the clipping test, so a bar scrolled out of view still takes its
  // place in the layout.
  ImGui::ItemSize(bar, style.FramePadding.y);
  if (!ImGui::ItemAdd(bar, position_id)) return false;

  // What the pointer is over: a marker beside the track (the nearer of its pair), else the position.
  const bool bar_hovered = ImGui::ItemHoverable(bar, position_id);
  ImGuiID hovered_id = 0;
  if (bar_hovered) {
    hovered_id = position_id;
    const float mx = io.MousePos.x - at.x;
    const bool above = io.MousePos.y<track.Min.y, below = io.MousePos.y> track.Max.y;
    float nearest = 1e30f;
    for (const clip_bar_marker& m : markers) {
      if (!m.value || (m.above ? !above : !below)) continue;
      const float d = std::fabs(clip_position_bar_x(*m.value, w, u) - mx);
      // Strictly less, so when both marks of a pair are equally near, the first one is picked.
      // With no mark on that side the position stays hovered.
      if (d < nearest) {
        nearest = d;
        hovered_id = m.id;
      }
    }
  }
  // The id is claimed before the behave calls, because SliderBehavior handles input for the active
  // id alone. The press therefore counts in this same frame.
  if (hovered_id && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    ImGui::SetActiveID(hovered_id, window);
    ImGui::SetFocusID(hovered_id, window);
    ImGui::FocusWindow(window);
  }

  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 14 * u);
  const float zero = 0, one = 1;
  bool changed = false;
  auto behave = [&](ImGuiID id, float* value) {
    ImRect grab;
    return ImGui::SliderBehavior(track, id, ImGuiDataType_Float, value, &zero, &one, "%.3f", 0, &grab);
  };
  if (behave(position_id, position)) changed = true;
  for (int i = 0; i < 4; ++i) {
    clip_bar_marker& m = markers[i];
    if (!m.value || !behave(m.id, m.value)) continue;
    changed = true;
    // Snapping comes before the partner check, so the partner is compared with the final value.
    // With the position at 0.50, a marker dragged to 0.57 lands on 0.50, while one at 0.59 stays.
    if (io.KeyCtrl && std::fabs(*m.value - *position) < 0.08f) *m.value = *position;
    float* other = markers[i ^ 1].value;
    // The moved marker pushes its partner along instead of stopping at it: key in dragged to 0.6
    // past a key out at 0.5 makes both 0.6.
    if (other && (m.leftish ? *m.value > *other : *m.value < *other)) *other = *m.value;
  }
  ImGui::PopStyleVar();
  // Shift holds back only the report and the edited mark; the floats have been written by now.
  if (io.KeyShift) changed = false;
  // ImGui expects the active id here while there is one; the track's id serves once the button is
  // up.
  if (changed) ImGui::MarkItemEdited(g.ActiveId ? g.ActiveId : position_id);

  // Drawing.
  ImDrawList* list = window->DrawList;
  const bool position_active = g.ActiveId == position_id, position_hovered = hovered_id == position_id;
  list->AddRectFilled(track.Min, track.Max,
                      ImGui::GetColorU32(position_active    ? ImGuiCol_FrameBgActive
                                         : position_hovered ? ImGuiCol_FrameBgHovered
                                                            : ImGuiCol_FrameBg),
                      12 * u);
  const float knob_x = at.x + clip_position_bar_x(*position, w, u), mid_y = track.GetCenter().y;
  const ImU32 played = position_active    ? IM_COL32(255, 230, 20, 255)
                       : position_hovered ? IM_COL32(255, 225, 0, 255)
                                          : IM_COL32(255, 190, 0, 255);
  // Only the left corners are rounded; the knob drawn later covers the square right end.
  list->AddRectFilled(track.Min, ImVec2(knob_x, track.Max.y), played, 12 * u, ImDrawFlags_RoundCornersLeft);
  for (const clip_bar_marker& m : markers) {
    if (!m.value) continue;
    const bool lit = g.ActiveId == m.id || hovered_id == m.id;
    const float x = at.x + clip_position_bar_x(*m.value, w, u), dir = m.leftish ? 1.0f : -1.0f;
    if (m.above) {
      const ImU32 grey = lit ? IM_COL32(179, 179, 179, 255) : IM_COL32(116, 116, 116, 255);
      list->AddLine(ImVec2(x, bar.Min.y), ImVec2(x, track.Max.y), grey, 1.5f * u);
      list->AddTriangleFilled(ImVec2(x, bar.Min.y), ImVec2(x + dir * 6 * u, bar.Min.y + 3.5f * u),
                              ImVec2(x, bar.Min.y + 7 * u), grey);
    } else {
      const ImU32 red = lit ? IM_COL32(255, 9, 0, 255) : IM_COL32(171, 0, 0, 255);
      list->AddTriangleFilled(ImVec2(x, track.Max.y), ImVec2(x, bar.Max.y), ImVec2(x + dir * 6 * u, bar.Max.y), red);
    }
  }
  list->AddRect(track.Min, track.Max, ImGui::GetColorU32(ImGuiCol_Border), 12 * u);
  const int knob_grey = position_active ? 130 : position_hovered ? 125 : 120;
  const ImVec2 knob(knob_x, mid_y);
  list->AddCircleFilled(knob, 8 * u, IM_COL32(knob_grey, knob_grey, knob_grey, 255));
  list->AddCircleFilled(knob, 7 * u, IM_COL32(180, 180, 180, 255));
  list->AddCircleFilled(knob + ImVec2(-2.5f * u, -2.5f * u), 2 * u, IM_COL32(230, 230, 230, 255));
  if (playing) list->AddCircleFilled(knob, 2.3f * u, IM_COL32(0, 220, 0, 255));

  // Route connectors: the position's at the track's end, the keys' at their flags.
  position_widget.draw_route_connector(track.Max.x, mid_y);
  if (key_in_widget) key_in_widget->draw_route_connector(at.x + clip_position_bar_x(*key_in, w, u), bar.Min.y);
  if (key_out_widget) key_out_widget->draw_route_connector(at.x + clip_position_bar_x(*key_out, w, u), bar.Min.y);
  return changed;
}
