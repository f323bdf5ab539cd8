/*
 * Keeps the latest needed and available width of each panel in one map, filled by
 * imgui_layout_note as panels draw and queried by the other functions for the layout.
 */
#include "imgui/ktv_imgui_layout_report.h"

#include "core/ktv_log.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {
std::map<std::string, std::pair<int, int>>& notes() {
  static std::map<std::string, std::pair<int, int>> n;
  return n;
}
}  // namespace

void imgui_layout_note(const std::string& panel, float needed, float has) {
  // The need is rounded up and the room down, so a fraction of a pixel never hides a shortage:
  // 430.2 and 568.9 become 431 and 568. Whole numbers also keep tiny changes out of the log.
  const std::pair<int, int> figures{static_cast<int>(std::ceil(needed)), static_cast<int>(std::floor(has))};
  auto [it, added] = notes().try_emplace(panel, figures);
  if (!added && it->second == figures) return;
  it->second = figures;
  KTV_DEBUG("layout: " + panel + " needs " + std::to_string(figures.first) + " px, has " +
            std::to_string(figures.second) + " px");
}

float imgui_layout_needed(const std::string& panel) {
  const auto it = notes().find(panel);
  return it == notes().end() ? 0.0f : static_cast<float>(it->second.first);
}

float imgui_layout_needed_of(const std::vector<std::string>& panels) {
  float widest = 0;
  for (const std::string& panel : panels) widest = std::max(widest, imgui_layout_needed(panel));
  return widest;
}

float imgui_layout_spare_of(const std::vector<std::string>& panels) {
  bool any = false;
  int spare = 0;
  for (const std::string& panel : panels) {
    const auto it = notes().find(panel);
    if (it == notes().end()) continue;
    const int s = it->second.second - it->second.first;
    // The first panel found sets the value, as starting from 0 would hide a positive spare. Spares
    // of 137 and -20 give -20.
    spare = any ? std::min(spare, s) : s;
    any = true;
  }
  return static_cast<float>(spare);
}

float imgui_label_width(const std::string& label) {
  return ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}
