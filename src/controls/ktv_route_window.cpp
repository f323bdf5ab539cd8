// The route window "Wire": mode, expression field with presets and favourites, the linear form's
// Base and Range with its plot, the curve, delete, reset and hold, and the wires to both widgets.

#include "controls/ktv_route.h"

#include "core/ktv_globals.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_helpers.h"

#include <imgui.h>
#include <wx/intl.h>

#include <cstring>
#include <string>

namespace {

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

// The plotted linear form, read by the plot's value function.
float g_plot_base = 0, g_plot_range = 1;
// ImGui asks for i from 0 to 25, so x runs in steps of 1/26 and stops just short of 1: with base
// 0.2 and range 0.5, i = 13 gives 0.45.
float plot_value(void*, int i) { return g_plot_base + g_plot_range / 26.0f * static_cast<float>(i); }

// The favourites as the menu read them when it opened.
std::vector<std::string>& menu_favourites() {
  // One list serves the menus of all route windows, so each menu has to refill it when it opens.
  static std::vector<std::string> list;
  return list;
}

constexpr size_t kFieldBytes = 2048;
constexpr const char* kGlyphDelete = "\xef\x80\x8d";  // U+F00D
constexpr const char* kGlyphReset = "\xef\x83\xa2";   // U+F0E2
constexpr const char* kGlyphHold = "\xef\x81\x8c";    // U+F04C

// Both sides must have no extent; a rectangle with width but no height does not count as empty.
bool rect_is_empty(const t_bbox& r) { return r.x2 == r.x1 && r.y2 == r.y1; }

}  // namespace

void ktv_route::draw() {
  if (!route_window_condition() || !source || !target) return;
  if (!source->show_wire && !target->show_wire) return;
  if (rect_is_empty(source->get_screen_rect()) || rect_is_empty(target->get_screen_rect())) return;
  if (!ImGui::GetCurrentContext()) return;
  bool open = true;
  draw_window(open);
  if (!open) {
    // The delete button inside draw_window may have detached both ends, so they are tested again.
    // Both flags are cleared because one shown wire is enough to bring the window back on the next
    // frame.
    if (source) source->show_wire = false;
    if (target) target->show_wire = false;
  }
}

void ktv_route::draw_window(bool& open) {
  const float s = main_window_scale_factor();
  const ImGuiStyle& style = ImGui::GetStyle();
  // GUI positions: the canvas rectangles moved by the main viewport's work position.
  t_bbox a = source->get_screen_rect_topdown();
  t_bbox b = target->get_screen_rect_topdown();
  offset_by_viewport(a);
  offset_by_viewport(b);
  // Halfway between the x1, y1 corners of the two widgets: (100, 200) and (300, 400) give (200,
  // 300). The window's bottom centre goes there, and only when it appears, so the operator can
  // move it afterwards.
  const ImVec2 middle(static_cast<float>(a.x1 + b.x1) * 0.5f, static_cast<float>(a.y1 + b.y1) * 0.5f);
  ImGui::SetNextWindowPos(middle, ImGuiCond_Appearing, ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowSize(
      ImVec2(220 * s, 2 * style.WindowPadding.y + 6 * (ImGui::GetFrameHeight() + style.ItemSpacing.y)));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.15f, 0.15f, 0.15f, 1));
  // ImGui hides the text from "##" on but uses it as identity; the id keeps the windows of several
  // routes apart.
  const std::string title = "Wire##Wirewindow" + std::to_string(id);
  const bool expanded =
      ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings);
  if (expanded) {
    // Leaves 25 scaled units beside each item for its help marker: at scale 1 with a padding of 8,
    // 220 - 16 - 25 = 179.
    const float width = 220 * s - 2 * style.WindowPadding.x - 25 * s;
    ImGui::PushItemWidth(width);
    const std::vector<std::string>& modes = mode_texts();
    int current = mode == modes[1] ? 1 : 0;
    if (ImGui::BeginCombo("##p", mode.c_str())) {
      for (int i = 0; i < static_cast<int>(modes.size()); ++i) {
        if (ImGui::Selectable(modes[i].c_str(), i == current)) mode = modes[i];
      }
      ImGui::EndCombo();
    }
    ImGui::SameLine();
    imgui_help_marker(translated("Use Expression, or set modifier curve manually").c_str());
    if (is_expression_mode()) {
      draw_expression_editor(4 * s, width);
    } else {
      curve().imgui_editor(title, width, 2 * style.ItemSpacing.y + 3 * ImGui::GetFrameHeight() + 8 * s, true, {});
    }
    if (ImGui::Button(kGlyphDelete, ImVec2(50 * s, 0))) {
      // The route is only queued for deletion, so the rest of this frame may still use its
      // members. The wires are drawn from the rectangles a and b, taken before the ends were
      // forgotten.
      remove();
    }
    ImGui::SameLine();
    if (ImGui::Button(kGlyphReset, ImVec2(50 * s, 0))) reset();
    ImGui::SameLine();
    ImGui::Checkbox(kGlyphHold, &hold);
    ImGui::PopItemWidth();
  }
  // Must stay before End, since it asks ImGui for the position, size and hover state of the
  // current window. End itself is due even when Begin answered false.
  draw_wire(expanded, a, b);
  ImGui::End();
  ImGui::PopStyleColor();
}

void ktv_route::draw_expression_editor(float padding, float width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // ImGui edits a float copy; the double is written back only on a change, so merely showing the
  // slider does not round it.
  float slider = static_cast<float>(base);
  if (ImGui::SliderFloat("##Base", &slider, 0, 1, "Base = %.3f")) {
    base = slider;
    // Either slider writes the full form n + m * x, whatever form the field held before.
    rewrite_linear(LINEAR_FULL);
  }
  ImGui::SameLine();
  imgui_help_marker(translated("Base value").c_str());
  slider = static_cast<float>(range);
  if (ImGui::SliderFloat("##Range", &slider, -1, 1, "Range = %.3f")) {
    range = slider;
    rewrite_linear(LINEAR_FULL);
  }
  ImGui::SameLine();
  imgui_help_marker(translated("Range value").c_str());

  char buffer[kFieldBytes];
  // The helper counts the terminating zero within the capacity, which is why copying size() + 1
  // bytes cannot overrun the buffer.
  const std::string shown = route_field_text(edit_text, sizeof buffer);
  std::memcpy(buffer, shown.c_str(), shown.size() + 1);
  // Counts the pushed colours, so that the single pop below matches either branch.
  int colours = 1;
  if (expression_valid) {
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.1f, 0.7f, 0, 0.5f));
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1, 0, 0, 1));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.3f, 0, 0, 0.3f));
    colours = 3;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, padding));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
  // The context menu below attaches to the last item submitted, so no other widget may come
  // between this field and BeginPopupContextItem.
  const bool changed = ImGui::InputText("##Expression", buffer, sizeof buffer);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(colours);
  if (changed) {
    edit_text = buffer;
    // An accepted text is replaced by the stored expression and analysed for the linear form. A
    // refused one stays in edit_text as typed, so the operator can go on correcting it.
    if (try_expression(edit_text)) {
      edit_text = expression;
      analyse_linear();
    }
  }

  ImGui::SetNextWindowSize(ImVec2(220, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  if (ImGui::BeginPopupContextItem("##ExpressionMenu")) {
    std::vector<std::string>& favourites = menu_favourites();
    // The configuration is read on the opening frame and after a change, not on every frame the
    // menu is open.
    if (ImGui::IsWindowAppearing()) favourites = route_read_favourites();
    if (!expression_valid) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
    if (ImGui::Selectable(translated("Add to favourites").c_str(), false,
                          expression_valid ? 0 : ImGuiSelectableFlags_Disabled)) {
      add_favourite(favourites);
      favourites = route_read_favourites();
    }
    if (!expression_valid) ImGui::PopStyleVar();
    ImGui::Separator();
    ImGui::Columns(2, nullptr, false);
    ImGui::SetColumnWidth(0, 202 - 2 * style.WindowPadding.x);
    // Choice and removal are only noted inside the loops and carried out after them, because a
    // removal reloads the very list being walked.
    std::string chosen;
    int removed = -1;
    for (const std::string& p : presets) {
      if (ImGui::Selectable(p.c_str())) chosen = p;
      // Presets step over the second column, which holds the delete buttons of the favourites.
      ImGui::NextColumn();
      ImGui::NextColumn();
    }
    for (size_t i = 0; i < favourites.size(); ++i) {
      // The index separates favourites with identical text, which would otherwise share one ImGui
      // identity.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(favourites[i].c_str())) chosen = favourites[i];
      ImGui::NextColumn();
      if (ImGui::SmallButton(("X##" + std::to_string(i)).c_str())) removed = static_cast<int>(i);
      ImGui::NextColumn();
      ImGui::PopID();
    }
    ImGui::Columns(1);
    if (removed >= 0) {
      remove_favourite(favourites, static_cast<size_t>(removed));
      favourites = route_read_favourites();
    }
    if (!chosen.empty()) {
      if (try_expression(chosen, true)) {
        edit_text = expression;
        analyse_linear();
      }
    }
    ImGui::EndPopup();
  }
  // Popped whether or not the menu is open, as the push stands outside the condition. It also
  // restores the item spacing that the SameLine below reads through the style reference.
  ImGui::PopStyleVar();

  if (is_linear) {
    ImGui::SameLine(style.ItemSpacing.x + width + 1);
    g_plot_base = static_cast<float>(base);
    g_plot_range = static_cast<float>(range);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    ImGui::PlotLines("##Lines", plot_value, nullptr, 26, 0, nullptr, 0, 1, ImVec2(26, 2 * padding + 18));
    ImGui::PopStyleVar();
  } else {
    ImGui::SameLine();
    imgui_help_marker(translated("Visualisation requires n + m * x pattern.").c_str());
  }
  if (!error_text.empty() && !expression_valid) ImGui::TextUnformatted(error_text.c_str());
}

void ktv_route::draw_wire(bool visible, const t_bbox& a, const t_bbox& b) {
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
  // A collapsed window shows its wires only while the mouse is over it; an expanded one always
  // does, faintly until hovered.
  if (!visible && !hovered) return;
  const ImU32 colour = hovered ? IM_COL32(255, 255, 0, 255) : IM_COL32(255, 255, 0, 89);
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  const ImVec2 left(pos.x, pos.y + size.y * 0.5f);
  const ImVec2 right(pos.x + size.x, pos.y + size.y * 0.5f);
  // The foreground list puts the wires above all windows, so they are not clipped at this window's
  // edge. The left edge connects to the source's centre, the right edge to the target's.
  ImDrawList* list = ImGui::GetForegroundDrawList();
  list->AddCircleFilled(left, 4, colour, 12);
  list->AddCircleFilled(right, 4, colour, 12);
  // The rectangles are already GUI positions (from the top, moved by the viewport).
  const auto [ax, ay] = a.center();
  const auto [bx, by] = b.center();
  list->AddLine(left, ImVec2(static_cast<float>(ax), static_cast<float>(ay)), colour);
  list->AddLine(ImVec2(static_cast<float>(bx), static_cast<float>(by)), right, colour);
}
