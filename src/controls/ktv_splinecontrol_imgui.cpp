// The curve's face in the immediate-mode GUI: rulers, handles, the sampled curve, the play marker
// and the "CurvePopup" menu.

#include "controls/ktv_splinecontrol.h"

#include "gl/ktv_glstate.h"
#include "controls/ktv_pivot.h"

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>

namespace {

constexpr ImGuiWindowFlags kChildFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse;

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

float clamp_unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// A width or height of zero or less takes the space that is left. Every push and BeginChild here
// has its pop or EndChild further down, so an early return in between would unbalance ImGui's
// stacks.
void ktv_splinecontrol::imgui_editor(const std::string& id, float width, float height, bool editable,
                                     const std::vector<std::vector<float>>& passive_plots) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  if (width <= 0) width = avail.x;
  if (height <= 0) height = avail.y;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild((id + "root").c_str(), ImVec2(width, height), true, kChildFlags);
  ImGui::SetWindowFontScale(0.7f);
  // Measured after the font scale is set, so that the margins below fit the text at the size it is
  // drawn.
  const ImVec2 ts = ImGui::CalcTextSize("00:00:00:00");
  // Without room for the labels the curve is shown as if not editable: rulers, handles and play
  // marker all drop out.
  if (!imgui_editor_fits(width, height, ts.x)) editable = false;

  // Half a time label sticks out past each end of the canvas. With a label 80 pixels wide and a
  // width of 400, side is 40 and the canvas is 320 wide.
  const float side = editable && show_horizontal_ruler ? ts.x / 2 : 1;
  const float top = editable && show_vertical_ruler ? ts.x / 2 : 1;
  // The lower limit of 1 keeps later divisions by the canvas size, here and in curve_popup, away
  // from zero.
  const ImVec2 canvas(std::max(1.0f, width - 2 * side), std::max(1.0f, height - 2 * top));
  const ImVec4 disabled = ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];

  if (editable) {
    if (labels_dirty) update_ruler_labels();
    if (show_vertical_ruler) {
      ImGui::SetCursorPos(ImVec2(0, top - ts.y / 2));
      ImGui::BeginChild((id + "curve_canvas_vertival").c_str(), ImVec2(side, canvas.y + ts.y), false, kChildFlags);
      ImGui::PushStyleColor(ImGuiCol_Text, disabled);
      ImGui::SetCursorPos(ImVec2(0, 0));
      ImGui::TextUnformatted(ruler_labels[2].c_str());
      if (single_selection && pivots.size() > 0) {
        const double span = y_range.second - y_range.first;
        const float uy = span != 0 ? static_cast<float>((selected_y - y_range.first) / span) : 0;
        // Screen y grows downwards, hence 1 - uy. The label stays one text line away from the end
        // labels: with a canvas of 100 and a line of 10, uy = 0.25 gives 75 and uy = 1 gives 10
        // instead of 0. The inner max keeps the upper bound from falling below the lower one,
        // which std::clamp doesn't allow.
        ImGui::SetCursorPos(ImVec2(0, std::clamp((1 - uy) * canvas.y, ts.y, std::max(ts.y, canvas.y - ts.y))));
        ImGui::TextUnformatted(ruler_labels[1].c_str());
      }
      ImGui::SetCursorPos(ImVec2(0, canvas.y));
      ImGui::TextUnformatted(ruler_labels[0].c_str());
      ImGui::PopStyleColor();
      ImGui::EndChild();
    }
    if (show_horizontal_ruler) {
      const float strip = ts.y + ImGui::GetStyle().ItemSpacing.y;
      ImGui::SetCursorPos(ImVec2(0, height - strip));
      ImGui::BeginChild((id + "curve_canvas_horizontal").c_str(), ImVec2(width, strip), false, kChildFlags);
      ImGui::PushStyleColor(ImGuiCol_Text, disabled);
      ImGui::SetCursorPos(ImVec2(0, 0));
      ImGui::TextUnformatted(ruler_labels[3].c_str());
      if (single_selection) {
        const double span = x_range.second - x_range.first;
        const float ux = span != 0 ? static_cast<float>((selected_x - x_range.first) / span) : 0;
        // Same scheme as for the y label, with a full label width kept free at both ends.
        ImGui::SetCursorPos(ImVec2(std::clamp(ux * canvas.x, ts.x, std::max(ts.x, canvas.x - ts.x)), 0));
        ImGui::TextUnformatted(ruler_labels[4].c_str());
      }
      ImGui::SetCursorPos(ImVec2(std::max(0.0f, canvas.x - ts.x / 2), 0));
      ImGui::TextUnformatted(ruler_labels[5].c_str());
      ImGui::PopStyleColor();
      ImGui::EndChild();
    }
  }

  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyle().Colors[ImGuiCol_FrameBg]);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::SetCursorPos(ImVec2(side, top));
  ImGui::BeginChild((id + "curve_canvas_draw_area").c_str(), canvas, false, kChildFlags);
  const ImVec2 origin = ImGui::GetWindowPos();
  // The samples belong to one canvas width, so a resize calls for new ones even when the curve
  // itself is unchanged.
  if (imgui_samples_dirty || imgui_width_px != canvas.x) rebuild_imgui_samples(canvas.x);

  if (editable && !pivots.empty()) {
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows);
    // Collected with |= and not with ||, which would stop calling draw_imgui_handle after the
    // first handle that moved and leave the rest undrawn in that frame. The index in the id keeps
    // the handles apart for ImGui.
    bool moved = false;
    for (size_t i = 0; i < pivots.size(); ++i)
      if (pivots[i])
        moved |=
            pivots[i]->draw_imgui_handle(id + "pivot_" + std::to_string(i), hovered, 8 * main_window_scale_factor(), 1);
    if (moved) {
      update_selection_labels();
      sync_flat_ends();
      mark_changed();
    }
  }
  if (!imgui_samples.empty()) {
    // Runs in the same child window as the OpenPopup call below, since ImGui ties a popup's name
    // to the window it is used in. As it comes first, a popup opened in this frame appears in the
    // next.
    curve_popup(origin.x, origin.y, canvas.x, canvas.y);
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_PlotLines, ImVec4(1, 1, 0, 1));
    // The fixed scale of 0 to 1 stops ImGui from stretching the curve to its own lowest and
    // highest sample.
    ImGui::PlotLines("##Frame Times", imgui_samples.data(), static_cast<int>(imgui_samples.size()), 0, nullptr, 0, 1,
                     ImVec2(ImGui::GetWindowWidth() - 2, ImGui::GetWindowHeight() - 1));
    ImGui::PopStyleColor();
    // IsItemHovered asks about the item submitted last, so this has to follow the plot with no
    // other item in between.
    if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("CurvePopup");
    if (editable && play_position >= 0 && play_position <= 1) {
      if (ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
          ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup))
        play_position = clamp_unit((ImGui::GetMousePos().x - origin.x) / canvas.x);
      // Turns the fraction back into screen coordinates, which the draw list expects.
      const float lx = origin.x + play_position * canvas.x;
      ImGui::GetWindowDrawList()->AddLine(ImVec2(lx, origin.y), ImVec2(lx, origin.y + canvas.y),
                                          ImGui::GetColorU32(ImVec4(1, 1, 0.4f, 1)), 1);
    }
  }
  for (size_t i = 0; i < passive_plots.size(); ++i) {
    if (passive_plots[i].empty()) continue;
    // Back to the corner each time, so that the plots lie over one another and over the curve;
    // otherwise ImGui would place each below the last.
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_PlotLines, disabled);
    ImGui::PlotLines(("##passive plot " + std::to_string(i)).c_str(), passive_plots[i].data(),
                     static_cast<int>(passive_plots[i].size()), 0, nullptr, 0, 1,
                     ImVec2(ImGui::GetWindowWidth() - 2, ImGui::GetWindowHeight() - 1));
    ImGui::PopStyleColor();
  }
  ImGui::EndChild();
  // Takes off the two colours pushed for the canvas; the root's own colour and padding follow
  // after its EndChild.
  ImGui::PopStyleColor(2);

  ImGui::SetWindowFontScale(1.0f);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

void ktv_splinecontrol::curve_popup(float cx, float cy, float cw, float ch) {
  if (!ImGui::BeginPopup("CurvePopup")) return;
  // The mouse position from the moment of opening, so the insertion point stays at the click while
  // the pointer travels to an entry.
  const ImVec2 at = ImGui::GetMousePosOnOpeningCurrentPopup();
  // The y axis is turned over, as pivots count upwards: with cy = 50 and ch = 200, a click at y =
  // 100 is 0.25 from the top and gives 0.75.
  popup_position = {clamp_unit((at.x - cx) / cw), clamp_unit(1 - clamp_unit((at.y - cy) / ch))};
  if (ImGui::Selectable(tr("Insert pivot here").c_str())) insert_pivot();
  if (ImGui::Selectable(tr("Remove selected pivots").c_str())) remove_selected_pivots();
  if (ImGui::Selectable(tr("Reset curve").c_str())) {
    reset_curve();
    send_to_parent(t_widget_event_kind::SPLINE_EDITED);  // as the menu's entry: the owner stores the curve again
  }
  if (ImGui::BeginMenu(tr("Set pivot values").c_str())) {
    set_values_sliders();
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Sub-menu")) {
    // The index is used as the curve type, so curvetype_names has to follow the order of
    // t_spline_curvetype.
    for (size_t i = 0; i < curvetype_names.size(); ++i)
      if (ImGui::Selectable(curvetype_names[i].c_str())) choose_curvetype(static_cast<t_spline_curvetype>(i));
    ImGui::EndMenu();
  }
  ImGui::EndPopup();
}

// Called in each frame while its menu is open, and starts again from the mean of the selection
// each time, so no slider state has to be kept. With nothing selected both sliders show the start
// of their range and move_selected_to ignores a drag.
void ktv_splinecontrol::set_values_sliders() {
  const auto [mx, my] = selected_mean();
  float y = static_cast<float>(y_range.first + my * (y_range.second - y_range.first));
  float x = static_cast<float>(x_range.first + mx * (x_range.second - x_range.first));
  const bool y_changed =
      ImGui::SliderFloat("Y value", &y, static_cast<float>(y_range.first), static_cast<float>(y_range.second), "%.3f");
  const bool x_changed =
      ImGui::SliderFloat("X value", &x, static_cast<float>(x_range.first), static_cast<float>(x_range.second), "%.3f");
  // Both values are passed even if one slider moved; the other still holds its mean, so that axis
  // stays in place.
  if (x_changed || y_changed) move_selected_to(x, y);
}
