#pragma once
// Layout widgets of the program's GUI panels: a draggable divider that sizes the panel before it
// (and may remember its place), a flat button, and drawing helpers for links and right alignment.
//
// GUI thread, inside a GUI window.

#include <imgui.h>

#include <string>

struct imgui_divider_state {
  float offset = 0;       // committed displacement from the base position, pixels
  float drag = 0;         // displacement of the drag in progress, within the limits
  bool dragging = false;  // hovered or held
  std::string name;       // key of the stored position
};

// Begins the child window of the panel before the divider (the caller ends it); the divider sits at
// the child's far edge, pos = base + offset kept within min..max (max 0: no upper limit while
// dragging). Vertical: panels stacked top to bottom.
bool imgui_divider(imgui_divider_state& state, const ImVec2& limits, const char* child_id, float base, bool vertical,
                   bool child_border, ImGuiWindowFlags child_flags);
// "/dividers/" + name, key "delta".
void imgui_divider_restore(imgui_divider_state& state);
void imgui_divider_store(const imgui_divider_state& state);

// A button drawn as a flat rectangle in its state's colour (over a checkerboard when translucent).
bool imgui_flat_button(const char* label, const ImVec2& size, float checker_step);
// A link that leaves from towards the left and enters to from the right.
void imgui_draw_connection(ImDrawList* list, const ImVec2& from, const ImVec2& to, ImU32 colour);
// Continues the line so that an item of that width ends at the right edge of the content region.
void imgui_same_line_right(float item_width);

// A list whose rows the operator reorders by drag and drop, with an animated gap where the row will
// land. The caller owns the indexes (-33: none) and the gap heights, and draws each row.
#include <wx/arrstr.h>

#include <functional>
#include <vector>

struct imgui_dynamic_list_result {
  int step = 5;  // pixels per frame the gaps open and close by
  bool changed = false;
};
enum : int {
  DYNAMIC_LIST_DRAG_ICON = 1,     // a drag icon after each row
  DYNAMIC_LIST_KEEP_SOURCE = 2,   // the dragged row stays visible in place
  DYNAMIC_LIST_ALIGN_BOTTOM = 4,  // the list sits at the bottom of the free space
};
using t_dynamic_list_row = std::function<bool(const wxString& item)>;
imgui_dynamic_list_result imgui_dynamic_list(wxArrayString& items, const t_dynamic_list_row& draw_row, ImVec2& row_size,
                                             int& target_index, int& source_index, std::vector<int>& gap_heights,
                                             int flags);
