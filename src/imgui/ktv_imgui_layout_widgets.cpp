#define IMGUI_DEFINE_MATH_OPERATORS
#include "imgui/ktv_imgui_layout_widgets.h"

#include "core/ktv_configuration.h"
#include "core/ktv_host.h"

#include <imgui_internal.h>
#include <wx/cursor.h>
#include <wx/window.h>

#include <cmath>

namespace {

constexpr float kBarThickness = 6;

void set_main_window_cursor(wxStockCursor cursor) {
  static wxStockCursor shown = wxCURSOR_ARROW;
  if (shown == cursor) return;
  shown = cursor;
  if (wxWindow* w = ktv_host_main_window()) w->SetCursor(wxCursor(cursor));
}

float along(const ImVec2& v, bool vertical) { return vertical ? v.y : v.x; }

ImVec2 moved_along(const ImVec2& v, float d, bool vertical) { return vertical ? ImVec2(v.x, v.y + d) : ImVec2(v.x + d, v.y); }

}  // namespace

bool imgui_divider(imgui_divider_state& state, const ImVec2& limits, const char* child_id, float base, bool vertical,
                   bool child_border, ImGuiWindowFlags child_flags) {
  const ImVec2 cursor = ImGui::GetCursorPos();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float half_gap = (along(style.ItemSpacing, vertical) - kBarThickness) * 0.5f;
  const float rounded_base = std::round(base);
  const float min = limits.x, max = limits.y;
  float pos = rounded_base + state.offset;
  bool corrected = false;
  if (pos >= max) {
    state.offset -= pos - max;
    corrected = true;
  } else if (pos <= min) {
    state.offset += min - pos;
    corrected = true;
  }
  pos = rounded_base + state.offset;
  const ImVec2 available = ImGui::GetContentRegionAvail();
  const ImVec2 bar_size = vertical ? ImVec2(available.x, kBarThickness) : ImVec2(kBarThickness, available.y);
  if (corrected && pos <= 0) {
    ImGui::SetCursorPos(cursor);
    imgui_flat_button("##dummyButton", bar_size, 2);
    ImGui::SetCursorPos(cursor);
    return ImGui::BeginChild(child_id, vertical ? ImVec2(0, 1) : ImVec2(1, 0), child_border, child_flags);
  }
  ImGui::SetCursorPos(moved_along(cursor, pos + half_gap, vertical));
  ImGui::InvisibleButton("##activeButton", bar_size);
  const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
  if (!hovered && !active) {
    if (state.dragging) {
      set_main_window_cursor(wxCURSOR_ARROW);
      state.dragging = false;
      state.offset += state.drag;
      state.drag = 0;
    }
  } else {
    state.dragging = true;
    state.drag = along(ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f), vertical);
    if (pos + state.drag < min) {
      state.drag = min - pos;
    } else if (max != 0 && pos + state.drag > max) {
      state.drag = max - pos;
    }
    set_main_window_cursor(vertical ? wxCURSOR_SIZENS : wxCURSOR_SIZEWE);
  }
  ImGui::SetCursorPos(moved_along(cursor, rounded_base + state.offset + state.drag + half_gap, vertical));
  ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 12);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_Button, hovered ? style.Colors[ImGuiCol_SeparatorHovered]
                                         : active ? style.Colors[ImGuiCol_SeparatorActive]
                                                  : ImVec4(0, 0, 0, 0.6f));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.15f, 0.15f, 0.15f, 1));
  imgui_flat_button("##dummyButton", bar_size, 2);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);
  ImGui::PopItemFlag();
  ImGui::SetCursorPos(cursor);
  const float extent = rounded_base + state.offset + state.drag;
  return ImGui::BeginChild(child_id, vertical ? ImVec2(0, extent) : ImVec2(extent, 0), child_border, child_flags);
}

void imgui_divider_restore(imgui_divider_state& state) {
  ktv_singleton_ref<ktv_configuration> config;
  state.offset = static_cast<float>(config->get_double("/dividers/" + state.name, "delta", 0));
  if (!std::isfinite(state.offset)) state.offset = 0;
}

void imgui_divider_store(const imgui_divider_state& state) {
  ktv_singleton_ref<ktv_configuration> config;
  config->set_double("/dividers/" + state.name, "delta", state.offset);
}

bool imgui_flat_button(const char* label, const ImVec2& size_arg, float checker_step) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiID id = window->GetID(label);
  const float fh = ImGui::GetFrameHeight();
  const ImVec2 size(size_arg.x == 0 ? fh : size_arg.x, size_arg.y == 0 ? fh : size_arg.y);
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(size, style.FramePadding.y);
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  const ImGuiCol state_colour = held && hovered ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button;
  const ImVec4 colour = style.Colors[state_colour];
  const ImRect inner(bb.Min + ImVec2(0.75f, 0.75f), bb.Max - ImVec2(0.75f, 0.75f));
  if (colour.w > 0 && colour.w < 1) {
    ImGui::RenderColorRectWithAlphaCheckerboard(window->DrawList, inner.Min, inner.Max, ImGui::GetColorU32(colour),
                                                checker_step, ImVec2(-0.75f, -0.75f), style.FrameRounding);
  } else {
    window->DrawList->AddRectFilled(inner.Min, inner.Max, ImGui::GetColorU32(colour), style.FrameRounding);
  }
  ImGui::RenderNavHighlight(bb, id);
  if (style.FrameBorderSize > 0)
    window->DrawList->AddRect(inner.Min, inner.Max, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0,
                              style.FrameBorderSize);
  return pressed;
}

void imgui_draw_connection(ImDrawList* list, const ImVec2& from, const ImVec2& to, ImU32 colour) {
  const float dx = from.x - to.x;
  const float e = (std::fabs(dx) + dx) / 4, g = (std::fabs(dx) - dx) / 10, f = std::fabs(from.y - to.y) / 10 + 10;
  list->AddBezierCubic(from, ImVec2(from.x - e - g - f, from.y), ImVec2(to.x + e + g + f, to.y), to, colour, 2);
}

void imgui_same_line_right(float item_width) {
  ImGui::SameLine();
  const float remaining = ImGui::GetContentRegionAvail().x;
  if (remaining > item_width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + remaining - item_width);
}
