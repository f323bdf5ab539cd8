/*
 * Edits a time either as a plain number of milliseconds or as time-code fields. In time code the
 * milliseconds become a fraction of the total, the fraction is split into four integers, the row
 * of drag fields edits those, and the result goes back the same way only when a drag moves a field
 * or an edit is committed. One flag, shared by all rows, tells typing from dragging.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "imgui/ktv_imgui_time_entry.h"

#include "core/ktv_system.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_helpers.h"
#include "imgui/ktv_imgui_value_widgets.h"

#include <imgui_internal.h>
#include <wx/intl.h>

#include <cmath>
#include <cstdio>

namespace {

// Set when a field becomes active without the left button down, as by keyboard, and cleared when a
// field is left.
bool g_fields_editing = false;

std::string translated_unit(int unit) {
  const auto& units = imgui_time_units();
  const auto it = units.find(unit);
  if (it == units.end()) return {};
  return wxGetTranslation(wxString::FromUTF8(it->second)).utf8_string();
}

}  // namespace

const std::map<int, std::string>& imgui_time_units() {
  static const std::map<int, std::string> units = {{TIME_UNIT_MS, "ms"}, {TIME_UNIT_TIMECODE, "hh:mm:ss:ff"}};
  return units;
}

bool imgui_int_fields_editing() { return g_fields_editing; }

void imgui_int_fields(const char* label, std::vector<int>& values, const std::vector<int>& limits, bool& changed,
                      bool& commit) {
  (void)limits;  // shown for orientation only: the fields do not clamp
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  ImGuiIO& io = ImGui::GetIO();
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushItemWidth(ImGui::CalcTextSize("000").x);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, style.ItemSpacing.y));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(0, style.ItemInnerSpacing.y));
  for (size_t i = 0; i < values.size(); ++i) {
    char id[256];
    // The text before ## is the visible separator, the rest only makes the ID unique. With the
    // label "##t", the second of four fields is " : ##1##t". The index stands before the label, so
    // a cut-off long label cannot merge two fields.
    std::snprintf(id, sizeof id, "%s%zu%s", i + 1 < values.size() ? " : ##" : "  ##", i, label);
    if (i > 0) ImGui::SameLine();
    // The equal limits 0, 0 mean no clamping. An entry of 75 minutes is accepted here and carried
    // over by the conversion: 00:75:00:00 reads back as 01:15:00:00 if the total is long enough.
    if (ImGui::DragInt(id, &values[i], 1, 0, 0, "%02d")) changed = true;
    if (ImGui::IsItemActivated() && !io.MouseDown[ImGuiMouseButton_Left]) g_fields_editing = true;
    if (ImGui::IsItemDeactivated()) g_fields_editing = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) commit = true;
    if (ImGui::IsItemHovered() && io.KeyCtrl && GImGui->ActiveId == 0 && io.MouseWheel != 0) {
      // A wheel step never activates the field, so no deactivation would follow to commit it; it
      // counts as both change and commit.
      values[i] += (io.MouseWheel > 0 ? 1 : -1) * (io.KeyShift ? 10 : 1);
      changed = commit = true;
    }
  }
  ImGui::PopStyleVar(2);
  ImGui::PopItemWidth();
}

bool imgui_timecode_field(const char* label, float& fraction, int64_t frames, double frame_ms) {
  if (ImGui::GetCurrentWindow()->SkipItems) return false;
  const bool usable = frames > 0 && frame_ms > 0;
  const t_timecode_fields f = usable ? timecode_fields_from_fraction(fraction, frames, frame_ms) : t_timecode_fields{};
  std::vector<int> values = {f.hh, f.mm, f.ss, f.ff};
  const std::vector<int> limits = {24, 60, 60, usable ? static_cast<int>(std::floor(1000 / frame_ms)) : 0};
  bool changed = false, commit = false;
  if (!usable) {
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    imgui_int_fields(label, values, limits, changed, commit);
    ImGui::PopStyleColor();
    ImGui::PopItemFlag();
    return false;
  }
  imgui_int_fields(label, values, limits, changed, commit);
  // A mouse drag is passed on with every change, while typed digits wait for the commit, so a
  // half-typed number does not move the time.
  const bool dragging = changed && ImGui::GetIO().MouseDown[ImGuiMouseButton_Left] && !g_fields_editing;
  if (!dragging && !commit) return false;
  fraction = timecode_fraction_from_fields({values[0], values[1], values[2], values[3]}, frames, frame_ms);
  return true;
}

bool imgui_frame_time_input(const char* label, int& milliseconds, int total_ms, int fps) {
  if (fps <= 0) fps = engine_framerate();
  const double frame_ms = 1000.0 / fps;
  // Rounded up, so a last partial frame counts as a whole one: 1010 ms at 25 fps gives 26 frames
  // and a span of 1040 ms. A total of 0 gives no frames, and the fields are drawn disabled.
  const int64_t frames = static_cast<int64_t>(std::ceil(total_ms / frame_ms));
  const double span = static_cast<double>(frames) * frame_ms;
  float fraction = span > 0 ? static_cast<float>(milliseconds / span) : 0.0f;
  if (!imgui_timecode_field(label, fraction, frames, frame_ms)) return false;
  // To the nearest millisecond: the fraction is a float, and truncating would lose the last
  // millisecond of most times (a typed frame 1 of 40 ms would read back as frame 0).
  milliseconds = static_cast<int>(std::llround(span * static_cast<double>(fraction)));
  return true;
}

bool imgui_time_input(int& unit, const char* label, int& milliseconds, float speed, int min, int max,
                      const char* format) {
  if (ImGui::GetCurrentWindow()->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const std::string editor_id = std::string("##") + label;
  int copy = milliseconds;
  bool changed = false;
  float button_width = 0;
  if (unit == TIME_UNIT_TIMECODE) {
    changed = imgui_frame_time_input(editor_id.c_str(), copy, max, engine_framerate());
    button_width = ImGui::CalcTextSize("hh:mm:ss:ff").x + 2 * style.FramePadding.x;
  } else {
    changed = imgui_drag_int(editor_id.c_str(), copy, speed, min, max, format);
    button_width = 38 * main_window_scale_factor();
  }
  ImGui::SameLine();
  const std::string popup_id = editor_id + "timeunit_select_popup";
  // The suffix keeps the button's ID from being empty when the unit is unknown and has no name.
  const std::string name = translated_unit(unit) + "##unit" + editor_id;
  if (ImGui::Button(name.c_str(), ImVec2(button_width, 0))) ImGui::OpenPopup(popup_id.c_str());
  if (ImGui::BeginPopup(popup_id.c_str())) {
    for (const auto& [id, text] : imgui_time_units()) {
      // Choosing a unit changes only the unit; the return value still speaks for the milliseconds
      // alone.
      if (ImGui::Selectable(translated_unit(id).c_str(), id == unit)) unit = id;
    }
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
  if (!changed) return false;
  milliseconds = copy;
  return true;
}
