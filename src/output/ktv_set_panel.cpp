// The set's panel "Set": the patch tiles flowing over a drop area. The editor places the window on
// its Set tab (it sets the next window's place and size) and calls draw. GUI thread.

#include "output/ktv_set_impl.h"

#include <imgui.h>

#include <algorithm>

void ktv_set_impl::draw() {
  if (!ImGui::GetCurrentContext()) return;
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("Set", nullptr, flags)) {
    if (ImGui::BeginChild("set_patches", ImVec2(0, 0), true)) {
      // The whole area takes dropped widgets (a layer manager dropped here asks for a snapshot);
      // the tiles lie over it.
      const ImVec2 start = ImGui::GetCursorPos();
      const ImVec2 area = ImGui::GetContentRegionAvail();
      ImGui::InvisibleButton("##set_canvas", ImVec2(std::max(area.x, 1.0f), std::max(area.y, 1.0f)));
      imgui_drag_drop({}, 0, false);
      ImGui::SetCursorPos(start);
      // A copy: a tile may delete its patch while the tiles are drawn.
      const std::vector<ktv_wptr<ktv_patch>> patches = patches_;
      bool changed = false;
      for (const ktv_wptr<ktv_patch>& patch : patches) {
        if (!patch) continue;
        changed = patch->draw_tile(patch.raw() == get_active_patch().raw()) || changed;
        ImGui::SameLine();
      }
      if (changed) store_undo_step();
    }
    ImGui::EndChild();
  }
  ImGui::End();
}
