// The set's panel "Set": the patch tiles flowing over a drop area, the panel's context menu, the
// row of step buttons with the track count and "Create Patch", and the create dialog. The editor
// places the window on its Set tab (it sets the next window's place and size) and calls draw. GUI
// thread.

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <cfloat>

#include "core/ktv_utf8_buffer.h"
#include "gl/ktv_glstate.h"
#include "output/ktv_set_create_dialog.h"
#include "output/ktv_set_impl.h"

namespace {

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

}  // namespace

void ktv_set_impl::draw() {
  if (!ImGui::GetCurrentContext()) return;
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("Set", nullptr, flags)) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float frame = ImGui::GetFrameHeight();
    const float panel_height = frame + 2 * style.WindowPadding.y;
    if (ImGui::BeginChild("set_patches", ImVec2(0, -(panel_height + style.ItemSpacing.y)), true)) {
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
      // The area's own menu; a tile's release opens the tile's menu instead.
      if (ImGui::IsWindowHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("set_contxt");
      if (ImGui::BeginPopup("set_contxt")) {
        if (ImGui::Selectable(translated("Create Patch").c_str())) request_create_dialog(chosen_track_count());
        if (ImGui::Selectable(translated("Clear").c_str())) clear();
        ImGui::EndPopup();
      }
    }
    ImGui::EndChild();
    if (ImGui::BeginChild("set_panel", ImVec2(0, panel_height), true,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
      const ImVec2 square(frame, frame);
      // A click acts at once; the buttons' IO values act on their release (on_child_event).
      if (first_button_->imgui_draw("first", square)) step_first();
      ImGui::SameLine();
      if (play_button_->imgui_draw("play", square)) step_play();
      ImGui::SameLine();
      if (prev_button_->imgui_draw("prev", square)) step_prev();
      ImGui::SameLine();
      if (next_button_->imgui_draw("next", square)) step_next();
      ImGui::SameLine();
      const float width = std::max(1.0f, (ImGui::GetContentRegionAvail().x - style.ItemSpacing.x) / 2);
      ImGui::SetNextItemWidth(width);
      track_count_combo_.imgui_draw("##layermanager/patchnum", ImVec2(width, 0));
      ImGui::SameLine();
      if (create_button_.imgui_draw("layermanager/createtext", ImVec2(width, 0)))
        request_create_dialog(chosen_track_count());
    }
    ImGui::EndChild();
  }
  ImGui::End();

  // The create dialog, a modal popup of its own, titled by whether a patch is active.
  t_create_dialog_state& dialog = create_dialog_state();
  int tracks = 0;
  if (take_create_request(tracks)) {
    dialog_tracks_ = tracks;
    dialog.title = translated(get_active_patch() ? "Replace Or Create New Patch?" : "Enter Patch Name");
    ImGui::OpenPopup(dialog.title.c_str());
    dialog_open_ = true;
  }
  if (!dialog_open_) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // Sized to its content, and never narrower than its title.
  const float title_width = ImGui::CalcTextSize(dialog.title.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
  ImGui::SetNextWindowSizeConstraints(ImVec2(title_width, 0), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopupModal(dialog.title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    draw_create_dialog();
    ImGui::EndPopup();
  } else {
    dialog_open_ = false;
  }
}

bool ktv_set_impl::draw_create_dialog() {
  t_create_dialog_state& dialog = create_dialog_state();
  const float k = main_window_scale_factor();
  const float combo_width = 200 * k;
  const ktv_wptr<ktv_patch> active = get_active_patch();
  const int count = get_patch_count();
  if (active && count > 0) {
    last_name = active->get_title();
    last_fade_mode = active->get_fade_in_mode();
    last_fade_in_time = active->get_fade_in_time();
    last_keep_running = active->get_keep_running() > 0.5f;
    ImGui::TextUnformatted(translated("Replace or New?").c_str());
    const std::string kinds[] = {translated("New"), translated("Replace")};
    ImGui::SetNextItemWidth(combo_width);
    if (ImGui::BeginCombo("##create_type", kinds[dialog.type == CREATE_TYPE_REPLACE ? 1 : 0].c_str())) {
      for (int i = 0; i < 2; ++i)
        if (ImGui::Selectable(kinds[i].c_str(), dialog.type == i)) dialog.type = i;
      ImGui::EndCombo();
    }
  } else {
    ImGui::TextUnformatted(translated("New patch name:").c_str());
    dialog.type = CREATE_TYPE_NEW;
  }
  if (ImGui::IsWindowAppearing()) {
    ImGui::SetKeyboardFocusHere();
    dialog.open(count, last_name);
  }
  if (dialog.type == CREATE_TYPE_NEW) {
    static char buffer[2048];
    ktv::copy_utf8_bounded(buffer, sizeof buffer, dialog.name);
    ImGui::SetNextItemWidth(combo_width);
    if (ImGui::InputText("##preset_name", buffer, sizeof buffer, ImGuiInputTextFlags_AutoSelectAll))
      dialog.name = buffer;
  } else {
    dialog.clamp_replace_number(count);
    ImGui::SetNextItemWidth(std::max(1.0f, combo_width - 2 * ImGui::GetFrameHeight()));
    ImGui::DragInt("##replace_id_1", &dialog.replace_number, 1.0f, 1, std::max(count, 1), "%d",
                   ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine(0, 0);
    // Only the step buttons of this field show.
    ImGui::SetNextItemWidth(1 + 2 * (ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x));
    if (ImGui::InputInt("##replace_id_2", &dialog.replace_number, 1, 100)) dialog.clamp_replace_number(count);
  }
  ImGui::Separator();
  const ImVec2 button(100 * k, 0);
  bool made = false;
  if (ImGui::Button("OK", button)) {
    if (dialog.type == CREATE_TYPE_NEW) {
      // An empty name makes nothing.
      if (!dialog.name.empty()) made = static_cast<bool>(add_new_patch(dialog.name, dialog_tracks_));
    } else {
      // A number left from an earlier opening may lie past the last patch: the last one is meant.
      made = static_cast<bool>(replace_patch(dialog.clamp_replace_number(count), dialog_tracks_));
    }
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", button)) ImGui::CloseCurrentPopup();
  return made;
}
