/*
 * Keeps a zoom and an origin for a square grid and changes them by pointer input or by a timed
 * animation. draw is called once per frame: it stores position and size, which the conversions and
 * limits depend on, advances a running animation or else reads the pointer, and then paints the
 * grid. User input, set_origin and animation steps pass through clamp_origin, which keeps the grid
 * in view. Animation targets live in each canvas, while progress and start values are shared.
 */
#include "controls/ktv_imgui_render_canvas.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace {

// A progress of 0 means that no start has been captured yet; step_animation then copies the
// current view before it moves anything.
struct t_animation_start {
  float progress = 0;
  t_canvas_pair zoom{1, 1};
  t_canvas_pair origin{0, 0};
};

t_animation_start& animation() {
  static t_animation_start a;
  return a;
}

// One axis of clamp_origin.
float clamp_axis(float origin, float zoom, float view, float extent) {
  // With extent 1200, zoom 1 and a view of 800, origins from -400 to 1200 are kept: 1500 becomes
  // 1200 and -600 becomes -400. At zoom 0.25 the grid is 600 wide, less than the view, so the
  // origin is fixed at 400.
  if (2 * extent * zoom > view) {
    if (-origin / zoom < -extent) return extent * zoom;
    if ((view - origin) / zoom > extent) return view - extent * zoom;
    return origin;
  }
  return view / 2;
}

}  // namespace

float smoothstep(float a) { return (3 - 2 * a) * a * a; }
// Maps 0 to 0, 0.5 to 0.5 and 1 to 1, slow at both ends: 0.2 gives about 0.06. The argument is not
// clamped.
float ease_in_out(float t) { return t * t / (2 * (t * t - t) + 1); }

float& ktv_imgui_render_canvas::animation_progress() { return animation().progress; }

t_canvas_pair ktv_imgui_render_canvas::to_canvas(t_canvas_pair p) const {
  return {(p.first - origin.first) / zoom.first, (p.second - origin.second) / zoom.second};
}

t_canvas_pair ktv_imgui_render_canvas::mouse_position() const {
  if (!ImGui::GetCurrentContext() || !ImGui::IsMousePosValid()) return {0, 0};
  const ImVec2 m = ImGui::GetIO().MousePos;
  const t_canvas_pair c = to_canvas({m.x - position.first, m.y - position.second});
  const float f = extent();
  return {std::clamp(c.first, -f, f), std::clamp(c.second, -f, f)};
}

void ktv_imgui_render_canvas::clamp_rect(t_canvas_pair& p, t_canvas_pair rect) const {
  const float f = extent();
  if (p.first < -f) {
    p.first = -f;
  } else if (p.first + rect.first > f) {
    // For a half size of 1200, a rectangle 100 wide at 1150 would end at 1250 and is moved back to
    // 1100.
    p.first = f - rect.first;
  }
  if (p.second < -f) {
    p.second = -f;
  } else if (p.second + rect.second > f) {
    p.second = f - rect.second;
  }
}

void ktv_imgui_render_canvas::zoom_to(t_canvas_pair c, float z) {
  target_zoom = {z, z};
  // Puts c in the middle of the view: with size 800, c = 100 and z = 1 the origin is 300, and 300
  // + 100 = 400. Called during an animation, this replaces the target but keeps the start and
  // progress.
  target_origin = {size.first / 2 - c.first * z, size.second / 2 - c.second * z};
  animating = true;
}

void ktv_imgui_render_canvas::animate_to(t_canvas_pair o, float z) {
  target_origin = o;
  target_zoom = {z, z};
  animating = true;
}

void ktv_imgui_render_canvas::set_origin(t_canvas_pair o) {
  origin = o;
  clamp_origin();
}

void ktv_imgui_render_canvas::pan_by(t_canvas_pair d) {
  origin.first += d.first;
  origin.second += d.second;
  clamp_origin();
}

// A view of 800 x 600 gives 600 / 2400 - 0.01 = 0.24, where the grid is 576 pixels wide; the
// subtraction leaves a small border around it.
float ktv_imgui_render_canvas::min_zoom() const { return std::min(size.first, size.second) / (2 * extent()) - 0.01f; }

void ktv_imgui_render_canvas::clamp_origin() {
  const float f = extent();
  origin.first = clamp_axis(origin.first, zoom.first, size.first, f);
  origin.second = clamp_axis(origin.second, zoom.second, size.second, f);
}

void ktv_imgui_render_canvas::zoom_step_at(t_canvas_pair m, bool zoom_in) {
  // The canvas point under m is taken before the zoom changes, and the origin is then solved to
  // keep it there. With origin 300 and m 400 the point is 100; at zoom 1.1 the origin becomes 290,
  // and 290 + 110 = 400. Clamping may still shift it.
  const t_canvas_pair c = to_canvas(m);
  float z = zoom_in ? zoom.first * zoom_step : zoom.first / zoom_step;
  if (z > max_zoom) z = max_zoom;
  if (min_zoom() > z) z = min_zoom();  // applied last: it wins when it exceeds the maximum
  zoom = {z, z};
  origin = {m.first - c.first * z, m.second - c.second * z};
  clamp_origin();
}

bool ktv_imgui_render_canvas::step_animation() {
  if (!animating) return false;
  t_animation_start& a = animation();
  if (a.progress == 0) {
    a.zoom = zoom;
    a.origin = origin;
  }
  // The easing uses the progress from before the increment, so the first step leaves the view at
  // its start. Steps interpolate from the stored start, so clamping one of them does not affect
  // the next.
  const float s = ease_in_out(a.progress);
  a.progress += 0.1f;
  zoom = {a.zoom.first - (a.zoom.first - target_zoom.first) * s,
          a.zoom.second - (a.zoom.second - target_zoom.second) * s};
  origin = {a.origin.first - (a.origin.first - target_origin.first) * s,
            a.origin.second - (a.origin.second - target_origin.second) * s};
  clamp_origin();
  // Ten additions of 0.1f need not give exactly 1, hence the tolerance. The tenth step jumps to
  // the exact target and returns false, so draw already handles input in that frame.
  if (a.progress >= 1.0f - 1e-6f) {
    a.progress = 0;
    zoom = target_zoom;
    origin = target_origin;
    clamp_origin();
    animating = false;
  }
  return animating;
}

bool ktv_imgui_render_canvas::handle_input() {
  ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsWindowHovered(ImGuiHoveredFlags_RootWindow)) {
    if (io.MouseWheel != 0)
      zoom_step_at({io.MousePos.x - position.first, io.MousePos.y - position.second}, io.MouseWheel > 0);
    if (ImGui::IsMouseDragging(ImGuiMouseButton_Right, 1)) {
      // The delta counts from the press and is not reset, so it is added again in every frame:
      // holding 20 pixels to the right for three frames pans by 60.
      const ImVec2 d = ImGui::GetMouseDragDelta(ImGuiMouseButton_Right);
      pan_by({d.x, d.y});
    }
  }
  // Refers to the last submitted item, so no other item may come between the invisible button in
  // draw and this call.
  if (ImGui::IsItemActive()) {
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      const t_canvas_pair c = mouse_position();
      const float z = zoom.first == 1.0f ? 0.5f : 1.0f;
      target_zoom = {z, z};
      target_origin = {size.first / 2 - c.first * z, size.second / 2 - c.second * z};
      animating = true;
    }
    if (ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0)) {
      const ImVec2 d = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left);
      // The delta stays zero until the pointer passes ImGui's drag threshold, and until then the
      // start is captured anew. After that the origin is start plus delta, so nothing accumulates.
      if (d.x == 0 && d.y == 0) drag_start_origin = origin;
      origin = {drag_start_origin.first + d.x, drag_start_origin.second + d.y};
      clamp_origin();
      return true;
    }
  }
  return false;
}

void ktv_imgui_render_canvas::draw_grid() const {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 w = ImGui::GetWindowPos();
  const float ox = w.x + origin.first, oy = w.y + origin.second;
  const float f = extent();
  const int n = static_cast<int>(grid_extent);
  for (int i = -n; i <= n; ++i) {
    // d serves as half width, corner rounding and opacity, and the width is scaled by zoom once
    // more. At zoom 0.5 a normal line is 0.5 pixels wide with alpha 127; the middle and border
    // lines are 1.5 wide and opaque.
    float d = zoom.first;
    if (i == 0 || i == n || i == -n) d *= 3;
    const int alpha = std::min(static_cast<int>(std::floor(255 * d)), 255);
    const ImU32 colour = IM_COL32(0x1C, 0x1C, 0x1E, std::max(alpha, 0));
    const float c = static_cast<float>(i) * cell_size;
    list->AddRectFilled(ImVec2(ox + (c - d) * zoom.first, oy - f * zoom.second),
                        ImVec2(ox + (c + d) * zoom.first, oy + f * zoom.second), colour, d);
    list->AddRectFilled(ImVec2(ox - f * zoom.first, oy + (c - d) * zoom.second),
                        ImVec2(ox + f * zoom.first, oy + (c + d) * zoom.second), colour, d);
  }
}

bool ktv_imgui_render_canvas::draw(t_canvas_pair p, t_canvas_pair s) {
  position = p;
  size = s;
  // ImGui does not accept an item of zero size, hence the minimum of 1. The cursor then returns to
  // the window's corner so that later items can lie over the canvas.
  ImGui::InvisibleButton("##render_canvas", ImVec2(std::max(1.0f, s.first), std::max(1.0f, s.second)));
  ImGui::SetCursorPos(ImVec2(0, 0));
  bool changed = step_animation();
  if (!changed) changed = handle_input();
  draw_grid();
  return changed;
}
