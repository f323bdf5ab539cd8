#include "widgets/ktv_linksunten.h"

#include "core/ktv_background_work.h"
#include "core/ktv_frame_clock.h"
#include "gl/ktv_gl_draw.h"
#include "imgui/ktv_imgui_helpers.h"
#include "widgets/ktv_frame_phases.h"
#include "widgets/ktv_frame_time_history.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/intl.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdio>

ktv_linksunten* g_status_panel = nullptr;

namespace {
std::function<std::string()> g_sync_master;
}  // namespace

void status_panel_set_sync_master_source(std::function<std::string()> source) { g_sync_master = std::move(source); }

ktv_linksunten::~ktv_linksunten() = default;

void ktv_linksunten::set_status_text(const std::string& text) { status_text = "[ " + text + " ]"; }

void ktv_linksunten::hold_notice(const std::string& text) {
  notice_ = text;
  notice_until_ms_ = frame_clock_millis() + kNoticeMs;
}

bool ktv_linksunten::notice_held() const { return frame_clock_millis() < notice_until_ms_; }

const std::string& ktv_linksunten::shown_text() const { return notice_held() ? notice_ : status_text; }

bool ktv_linksunten::frame_rate_asked(int pointer_x, int pointer_y) { return pointer_x < 50 && pointer_y < 30; }

std::string ktv_linksunten::frame_phases_text() {
  std::string text = wxGetTranslation("Milliseconds per frame:").utf8_string();
  for (const ktv_frame_phases::t_phase& phase : frame_phases().phases()) {
    char line[96];
    std::snprintf(line, sizeof line, "\n%-20s %6.1f", phase.name.c_str(), phase.recent_ms);
    text += line;
  }
  return text;
}

void ktv_linksunten::refresh_status_text(int pointer_x, int pointer_y, bool has_focus, float frame_rate,
                                         const std::string& sync_master) {
  if (frame_rate_asked(pointer_x, pointer_y)) {
    char line[64];
    std::snprintf(line, sizeof line, ".ktv %3.2ffps", static_cast<double>(frame_rate));
    status_text = line;
    if (!sync_master.empty()) status_text += " - remote synced by " + sync_master;
  } else if (const std::string work = background_work_text(); !work.empty()) {
    // Work running off the GUI thread shows how far it is until it is done.
    set_status_text(work);
    work_text_ = status_text;
  } else if (!work_text_.empty()) {
    // Once the work is done its last progress goes, unless another text has taken its place.
    if (status_text == work_text_) status_text.clear();
    work_text_.clear();
  }
  if (!has_focus) status_text = wxGetTranslation("KEYBOARD FOCUS LOST").utf8_string();
}

void ktv_linksunten::draw() {
  if (!ImGui::GetCurrentContext() || !ImGui::GetCurrentContext()->WithinFrameScope) return;
  t_bbox r = ortho_rect_to_pixels(bbox);
  offset_by_viewport(r);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.25f, 0.25f, 0.25f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  // The strip is lower than the GUI's smallest window; grown to it, it would reach past the canvas's
  // lower edge and be drawn in a frame of its own.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::SetNextWindowPos(ImVec2(r.x1, r.y1));
  ImGui::SetNextWindowSize(ImVec2(r.x2 - r.x1, r.y2 - r.y1));
#ifdef IMGUI_HAS_DOCK
  ImGui::SetNextWindowViewport(ImGui::GetMainViewport()->ID);
#endif
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus
#ifdef IMGUI_HAS_DOCK
                                 | ImGuiWindowFlags_NoDocking
#endif
      ;
  if (ImGui::Begin("ktv_linksunten", nullptr, flags)) {
    const auto [x, y] = mouse_position_gl_pixels();
    refresh_status_text(x, y, wxWindow::FindFocus() != nullptr, frame_time_history_rate(),
                        g_sync_master ? g_sync_master() : std::string());
    // The strip is a drag source: dropped on a key of the IO programming map it clears the key.
    const ImVec2 start = ImGui::GetCursorPos();
    const ImVec2 area = ImGui::GetContentRegionAvail();
    ImGui::InvisibleButton("##status_drag", ImVec2(std::max(area.x, 1.0f), std::max(area.y, 1.0f)));
    imgui_drag_drop([] { ImGui::TextUnformatted(wxGetTranslation("Clear IO key").utf8_string().c_str()); }, 0, false);
    // Asked for the frame rate, the strip also says where the frame's time goes.
    if (frame_rate_asked(x, y) && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", frame_phases_text().c_str());
    ImGui::SetCursorPos(start);
    if (notice_held()) {
      ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.2f, 1.0f), "%s", shown_text().c_str());
    } else {
      ImGui::TextUnformatted(shown_text().c_str());
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
}
