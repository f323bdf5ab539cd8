/*
 * Draws a draggable divider, a flat button, connection curves and a list whose rows can be dragged
 * into a new order. ImGui rebuilds these each frame, so what must last is held by the caller: the
 * divider's offset and drag, and the list's row size, source, target and gap heights. The drawing
 * functions pass control through the ImGui cursor, moving it back to lay invisible buttons over
 * drawn content, so the order of the calls matters. The define must come before the ImGui headers
 * to provide the ImVec2 operators.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "imgui/ktv_imgui_layout_widgets.h"

#include "core/ktv_configuration.h"
#include "core/ktv_host.h"

#include <imgui_internal.h>
#include <wx/cursor.h>
#include <wx/window.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kBarThickness = 6;

void set_main_window_cursor(wxStockCursor cursor) {
  // Remembers the last cursor set, so that the window is called only on a change and not in every
  // frame.
  static wxStockCursor shown = wxCURSOR_ARROW;
  if (shown == cursor) return;
  shown = cursor;
  if (wxWindow* w = ktv_host_main_window()) w->SetCursor(wxCursor(cursor));
}

float along(const ImVec2& v, bool vertical) { return vertical ? v.y : v.x; }

ImVec2 moved_along(const ImVec2& v, float d, bool vertical) {
  return vertical ? ImVec2(v.x, v.y + d) : ImVec2(v.x + d, v.y);
}

}  // namespace

// The position is the rounded base plus the user's offset, plus the drag while one is under way.
// Both ways out end in BeginChild, so the caller must call ImGui::EndChild whatever is returned.
bool imgui_divider(imgui_divider_state& state, const ImVec2& limits, const char* child_id, float base, bool vertical,
                   bool child_border, ImGuiWindowFlags child_flags) {
  const ImVec2 cursor = ImGui::GetCursorPos();
  const ImGuiStyle& style = ImGui::GetStyle();
  // Centres the bar in the space ImGui leaves between the child and the next item: a spacing of 8
  // leaves 1 pixel on either side of the 6.
  const float half_gap = (along(style.ItemSpacing, vertical) - kBarThickness) * 0.5f;
  const float rounded_base = std::round(base);
  const float min = limits.x, max = limits.y;
  float pos = rounded_base + state.offset;
  bool corrected = false;
  // Limits are applied to the stored offset, so it follows when the base or the limits change.
  // With base 300, offset 150 and limits 100 to 400, the position 450 is over by 50 and the offset
  // becomes 100.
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
    // The child gets 1 pixel because BeginChild takes 0 as all the room that is left.
    return ImGui::BeginChild(child_id, vertical ? ImVec2(0, 1) : ImVec2(1, 0), child_border, child_flags);
  }
  ImGui::SetCursorPos(moved_along(cursor, pos + half_gap, vertical));
  ImGui::InvisibleButton("##activeButton", bar_size);
  const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
  if (!hovered && !active) {
    // The drag is added to the offset once the bar is neither hovered nor active. Until then the
    // offset stays put, because the mouse delta counts from where the button was pressed and would
    // otherwise be added again in each frame.
    if (state.dragging) {
      set_main_window_cursor(wxCURSOR_ARROW);
      state.dragging = false;
      state.offset += state.drag;
      state.drag = 0;
    }
  } else {
    state.dragging = true;
    state.drag = along(ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f), vertical);
    // Limits the drag itself, so the bar stops at the edge while the mouse goes on: at position
    // 300 with minimum 100, a drag of -250 becomes -200.
    if (pos + state.drag < min) {
      state.drag = min - pos;
    } else if (max != 0 && pos + state.drag > max) {
      state.drag = max - pos;
    }
    set_main_window_cursor(vertical ? wxCURSOR_SIZENS : wxCURSOR_SIZEWE);
  }
  ImGui::SetCursorPos(moved_along(cursor, rounded_base + state.offset + state.drag + half_gap, vertical));
  // The visible bar is disabled, so it takes no mouse input from the invisible button. It is drawn
  // after the drag is known and so follows the mouse in the same frame.
  ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 12);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_Button, hovered  ? style.Colors[ImGuiCol_SeparatorHovered]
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
  // A NaN would pass both limit tests in imgui_divider, since comparisons with it are false, and
  // spoil every position.
  if (!std::isfinite(state.offset)) state.offset = 0;
}

// Saves only the settled offset; a drag still under way is not part of it.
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
  // A size of 0 on an axis means the frame height.
  const ImVec2 size(size_arg.x == 0 ? fh : size_arg.x, size_arg.y == 0 ? fh : size_arg.y);
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(size, style.FramePadding.y);
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  const ImGuiCol state_colour = held && hovered ? ImGuiCol_ButtonActive
                                : hovered       ? ImGuiCol_ButtonHovered
                                                : ImGuiCol_Button;
  const ImVec4 colour = style.Colors[state_colour];
  const ImRect inner(bb.Min + ImVec2(0.75f, 0.75f), bb.Max - ImVec2(0.75f, 0.75f));
  // Only a partly transparent colour gets the checkerboard. Its grid is shifted by -0.75 to start
  // at the corner of the full button rather than of the shrunk rectangle.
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
  // e is half the distance when from lies to the right of to, g a fifth of it when it lies to the
  // left; the other one is 0. The curve leaves from to the left and reaches to from the right.
  // From (300, 100) to (100, 150), e = 100, g = 0 and f = 15, so the control points are at x 185
  // and 215.
  const float e = (std::fabs(dx) + dx) / 4, g = (std::fabs(dx) - dx) / 10, f = std::fabs(from.y - to.y) / 10 + 10;
  list->AddBezierCubic(from, ImVec2(from.x - e - g - f, from.y), ImVec2(to.x + e + g + f, to.y), to, colour, 2);
}

void imgui_same_line_right(float item_width) {
  ImGui::SameLine();
  const float remaining = ImGui::GetContentRegionAvail().x;
  // With 300 pixels left and an item of 80, the cursor moves on by 220. Without enough room the
  // item simply follows the previous one.
  if (remaining > item_width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + remaining - item_width);
}

namespace {

// Marks that no row is the source or target; being negative, it never equals a row index.
constexpr int kNone = -33;
constexpr const char* kPayload = "DynamicListPayload";

// One frame's working state. The reference members belong to the caller and carry the list from
// frame to frame; the others are set anew on each call.
struct dynamic_list_frame {
  wxArrayString& items;
  const t_dynamic_list_row& draw_row;
  ImVec2& row_size;
  int& target;
  int& source;
  std::vector<int>& gaps;
  int flags;
  float spacing;  // the saved vertical item spacing
  float extra;    // room of the drag icon
  bool dragging;
  imgui_dynamic_list_result result;
};

void draw_list_row(dynamic_list_frame& f, int i) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + f.spacing);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + style.ItemSpacing.x);
  ImGui::BeginGroup();
  if (f.draw_row(f.items[static_cast<size_t>(i)])) f.result.changed = true;
  if ((f.flags & DYNAMIC_LIST_DRAG_ICON) && i != f.source) {
    ImGui::SameLine();
    ImGui::TextDisabled("\xef\x81\xbd");  // U+F07D
  }
  ImGui::EndGroup();
  const ImVec2 content = ImGui::GetItemRectSize();
  // Measures the row with its margins, then puts the cursor back at the row's top so that
  // draw_source_part can lay its button over it. Content 20 high with spacing 4 gives 28, and the
  // cursor moves 4 + 20 + 4 - 28 = 0 in all. Gaps and buttons of other rows use this size too.
  f.row_size = ImVec2(content.x + 2 * style.ItemSpacing.x, content.y + 2 * f.spacing);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + f.spacing - f.row_size.y);
}

void draw_source_part(dynamic_list_frame& f, int i) {
  ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0, 0.4f, 1, 0.01f));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0);
  char id[32];
  std::snprintf(id, sizeof id, "##SourceAt%d", i);
  if (!(i == f.source && !(f.flags & DYNAMIC_LIST_KEEP_SOURCE))) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0.4f, 1, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.8f, 0.9f, 1, 0.1f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(1, 1, 0.5f, 0.1f));
    if (ImGui::Button(id, ImVec2(f.extra + f.row_size.x, f.row_size.y))) {
      f.target = i;
      f.result.changed = true;
    }
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
  } else {
    // A lifted row is not drawn in the list, but an item with the same id must still be submitted,
    // or ImGui would drop the active item and with it the drag. The pixel it takes is given back
    // below.
    ImGui::InvisibleButton(id, ImVec2(1, 1));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 1);
  }
  if (ImGui::GetIO().WantCaptureKeyboard && ImGui::BeginDragDropSource()) {
    f.source = i;
    if (f.target < 0) f.target = i;
    // ImGui copies the payload, so the address of a parameter will do. The row drawn next goes
    // into the drag tooltip and follows the mouse.
    ImGui::SetDragDropPayload(kPayload, &i, sizeof i);
    draw_list_row(f, i);
    ImGui::EndDragDropSource();
  }
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

void draw_gap(dynamic_list_frame& f, int i) {
  const int row_height = static_cast<int>(f.row_size.y);
  // The target opens to two rows, and a lifted source shrinks by half. With rows of 28, the target
  // wants 56, a lifted source 14, and a lifted source that is also the target 28.
  int wanted = row_height;
  if (i == f.target && !f.result.changed) wanted = 2 * row_height;
  const bool source_row = i == f.source;
  if (source_row) wanted = (f.flags & DYNAMIC_LIST_KEEP_SOURCE) ? row_height : wanted / 2;
  int& gap = f.gaps[static_cast<size_t>(i)];
  // Moves towards the wanted height by one step a frame; the last, shorter step lands on it
  // exactly, so the gap cannot swing around it.
  if (std::abs(gap - wanted) <= f.result.step) {
    gap = wanted;
  } else {
    gap += gap < wanted ? f.result.step : -f.result.step;
  }
  ImGui::PushStyleColor(ImGuiCol_DragDropTarget, ImVec4(0, 0, 0, 0));
  // At least 1 pixel, because ImGui does not accept an invisible button of size 0.
  const ImVec2 size(f.extra + f.row_size.x, static_cast<float>(std::max(gap, 1)));
  if (source_row && (f.flags & DYNAMIC_LIST_KEEP_SOURCE)) {
    ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    bg.w = 0.7f;
    ImGui::PushStyleColor(ImGuiCol_Button, bg);
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::Button("##dummy", size);
    ImGui::PopStyleColor(2);
  } else {
    ImGui::InvisibleButton("##dummy", size);
  }
  const bool half_up = source_row && !(f.flags & DYNAMIC_LIST_KEEP_SOURCE);
  if (half_up) ImGui::SetCursorPosY(ImGui::GetCursorPosY() - f.row_size.y / 2);
  if (ImGui::BeginDragDropTarget()) {
    if (f.source >= 0) f.target = i;
    if (half_up) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + f.row_size.y / 2);
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kPayload)) {
      int from = -1;
      if (payload->DataSize == sizeof from) std::memcpy(&from, payload->Data, sizeof from);
      // Both rows must exist in the list. Removing first and then inserting at i makes the moved
      // item end up at index i: moving 0 to 2 in A, B, C, D gives B, C, A, D.
      if (from >= 0 && from < static_cast<int>(f.items.size()) && i < static_cast<int>(f.items.size())) {
        const wxString moved = f.items[static_cast<size_t>(from)];
        f.items.RemoveAt(static_cast<size_t>(from));
        f.items.Insert(moved, static_cast<size_t>(i));
        f.result.changed = true;
      }
    }
    ImGui::EndDragDropTarget();
  }
  ImGui::PopStyleColor();
}

}  // namespace

imgui_dynamic_list_result imgui_dynamic_list(wxArrayString& items, const t_dynamic_list_row& draw_row, ImVec2& row_size,
                                             int& target_index, int& source_index, std::vector<int>& gap_heights,
                                             int flags) {
  ImGuiStyle& style = ImGui::GetStyle();
  const float spacing = style.ItemSpacing.y;
  // ImGui wants the keyboard while an item is active, as a held row button is, and this is what
  // counts as dragging here.
  dynamic_list_frame f{items,
                       draw_row,
                       row_size,
                       target_index,
                       source_index,
                       gap_heights,
                       flags,
                       spacing,
                       (flags & DYNAMIC_LIST_DRAG_ICON) ? (row_size.y - 2 * spacing) * 0.5f : 0.0f,
                       ImGui::GetIO().WantCaptureKeyboard,
                       {}};
  // Rows and gaps must stack without ImGui's own spacing. The style is shared by the whole GUI, so
  // every way out has to pass the line that restores it.
  style.ItemSpacing.y = 0;
  const int count = static_cast<int>(items.size());
  if (static_cast<int>(gap_heights.size()) != count)
    gap_heights.assign(static_cast<size_t>(count), static_cast<int>(row_size.y));
  // Three rows of 28 in 200 free pixels start 116 lower. A list that fills the room starts at the
  // top.
  if ((flags & DYNAMIC_LIST_ALIGN_BOTTOM) && count * row_size.y < ImGui::GetContentRegionAvail().y)
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ImGui::GetContentRegionAvail().y - count * row_size.y);
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    ImGui::PushID(i);
    // Above the source the gap comes before the row, so the opening shows above it; from the
    // source on it comes after, so it shows below. This matches the drop: an item dragged down
    // lands after the target row, one dragged up before it.
    if (i < f.source && f.dragging) {
      draw_gap(f, i);
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() - f.row_size.y);
    }
    if (!(i == f.source && !(flags & DYNAMIC_LIST_KEEP_SOURCE))) draw_list_row(f, i);
    draw_source_part(f, i);
    if (i >= f.source && f.dragging) {
      if (!(i == f.source && !(flags & DYNAMIC_LIST_KEEP_SOURCE)))
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - f.row_size.y);
      draw_gap(f, i);
    }
    ImGui::PopID();
  }
  // The first frame without a drag resets the rows and gaps, so a caller must use the source and
  // target indices before then.
  if (!f.dragging) {
    target_index = kNone;
    source_index = kNone;
    gap_heights.assign(gap_heights.size(), static_cast<int>(row_size.y));
  }
  style.ItemSpacing.y = spacing;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + spacing);
  return f.result;
}
