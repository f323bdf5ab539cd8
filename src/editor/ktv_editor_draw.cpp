// The editor's frame: the active tab's content, the tab bar below it and the kiosk overlay.

#include "editor/ktv_editor.h"

#include "clips/ktv_liveeditor_window.h"
#include "core/ktv_globals.h"
#include "editor/ktv_compressionprogress.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_helpers.h"
#include "imgui/ktv_imgui_sizer.h"
#include "mapping/ktv_keystone2.h"
#include "widgets/ktv_main_split.h"

#include <GL/glew.h>
#include <imgui.h>
#include <wx/intl.h>

namespace {

const ImVec4 kBarColour(0.15f, 0.15f, 0.15f, 1.0f);
const ImVec4 kInactiveTabColour(0.25f, 0.25f, 0.25f, 1.0f);
const ImVec4 kTabBorderColour(0, 0, 0, 0);

// The status area's height in UI units (30 pixels at the window's scale).
float status_height_units() { return static_cast<float>(main_window_scale_factor() * ui_units_per_pixel() * 30); }

}  // namespace

void ktv_editor::draw_stand_in(int id, const t_bbox& rect) {
  ImGui::SetNextWindowPos(ImVec2(rect.x1, rect.y1));
  ImGui::SetNextWindowSize(ImVec2(rect.width(), rect.height()));
  const std::string title = "##editor_tab_" + std::to_string(id);
  // A stand-in has nothing to click: the pointer passes through it (to the divider at its edge).
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                       ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav)) {
    ImGui::TextUnformatted(tab_label(active_tab_).c_str());
    ImGui::TextDisabled("%s", wxGetTranslation("Not available in this program yet").utf8_string().c_str());
  }
  ImGui::End();
}

// The window group's dock space over the editor's rectangle, then its windows.
void ktv_editor::draw_live_editor_tab(const t_bbox& rect) {
  window_group_->draw_dockspace(ImVec2(rect.x1, rect.y1), ImVec2(rect.width(), rect.height()));
  if (links.draw_audioanalyzer_window) links.draw_audioanalyzer_window();
  liveeditor_->draw();
}

void ktv_editor::draw() {
  ktv_widget::draw();
  if (ImGui::GetCurrentContext() == nullptr) return;
  t_bbox rect = get_screen_rect_topdown();
  offset_by_viewport(rect);
  const int id = active_id();
  if (id == EDITOR_TAB_CAPTURE && compression_) {
    glPushMatrix();
    glTranslatef(bbox.x1, bbox.y1, 0);
    glScalef(bbox.width() / 30.0f, bbox.height() / 30.0f, 1);
    compression_->bbox = {0, 0, 30, 30};
    compression_->draw();
    glPopMatrix();
  } else if (id == EDITOR_TAB_KEYSTONE && get_keystone()) {
    // The surface lays itself out in 30 x 31 units.
    ktv_keystone2& keystone = *get_keystone();
    // Through the tracked matrix stack, so that the surface's widgets know where they are on screen
    // (pointer picking, the views' side panels).
    gl_push_matrix();
    gl_translate(bbox.x1, bbox.y1, 0);
    gl_scale(bbox.width() / keystone.bbox.width(), bbox.height() / keystone.bbox.height(), 1);
    keystone.draw();
    gl_pop_matrix();
  } else if (id == EDITOR_TAB_LIVE_EDITOR && liveeditor_) {
    draw_live_editor_tab(rect);
  } else if (const auto it = links.draw_tab.find(id); it != links.draw_tab.end() && it->second) {
    it->second(rect);
    if (id == EDITOR_TAB_PLAYLIST) draw_intro_tutorial();
  } else if (id >= 0) {
    draw_stand_in(id, rect);
  }
  draw_tab_bar();
}

void ktv_editor::draw_tab_bar() {
  const int visible = visible_tab_count();
  if (visible <= 0) return;
  const float u = status_height_units();
  t_bbox bar = ortho_rect_to_pixels({0, u, g_main_split_fraction * 17, 2 * u});
  offset_by_viewport(bar);
  ImGui::SetNextWindowPos(ImVec2(bar.x1, bar.y1));
  ImGui::SetNextWindowSize(ImVec2(bar.width(), bar.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kBarColour);
  if (ImGui::Begin("tabs", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                       ImGuiWindowFlags_NoMove)) {
    const float width = ImGui::GetContentRegionAvail().x / static_cast<float>(visible);
    const float height = ImGui::GetContentRegionAvail().y;
    for (int i = 0; i < visible && i < static_cast<int>(tab_buttons_.size()); ++i) {
      ImGui::PushStyleColor(ImGuiCol_Border, kTabBorderColour);
      ImGui::PushStyleColor(ImGuiCol_Button, i == active_tab_ ? kBarColour : kInactiveTabColour);
      tab_buttons_[i]->imgui_draw("tab" + std::to_string(i), ImVec2(width, height));
      ImGui::PopStyleColor(2);
      // A drag carried over the Preload or Playlist button switches to that tab after a second (the
      // button's hover time opens the item's one drop target itself).
      drag_hover(i, tab_buttons_[i]->get_drop_hover_frames());
      if (i + 1 < visible) ImGui::SameLine();
    }
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(4);
}

bool ktv_editor::kiosk_overlay_under_pointer() const {
  if (!is_kiosk_mode() || !kiosk_button_) return false;
  const auto [x, y] = mouse_position_gl_pixels();
  return kiosk_button_->screen_rect.contains_point(x, y);
}

void ktv_editor::draw_kiosk_overlay() {
  if (!is_kiosk_mode() || !kiosk_button_) return;
  const float u = status_height_units();
  kiosk_button_->bbox = {0, 0, 17, bbox.height() + u};
  // Through the tracked matrix stack and colour: the button's pick entry gets the overlay's depth
  // (nearest of all, so that it takes every click over the editor), and later draws their colour.
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_load_identity();
  gl_translate(0, 0, 0.9999f);
  const bool depth = glIsEnabled(GL_DEPTH_TEST);
  glDisable(GL_DEPTH_TEST);
  gl_set_color(1.0f, 0.0f, 0.0f, 0.3f);
  glRectf(kiosk_button_->bbox.x1, kiosk_button_->bbox.y1, kiosk_button_->bbox.x2, kiosk_button_->bbox.y2);
  kiosk_button_->ktv_widget::draw();
  if (depth) glEnable(GL_DEPTH_TEST);
  gl_pop_matrix();
}
