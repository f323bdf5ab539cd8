/*
 * Keeps a list of live clips and draws them on a zoomable canvas inside an ImGui window. Clips
 * enter through add_copy, add_media and drop_files, which append at the end, and the list order is
 * the drawing order, so a new clip lies on top. draw opens the window and calls draw_contents,
 * which draws the canvas first, then the context menu, then the clips scaled by the canvas zoom.
 * Clips taken out by remove_clip or the destructor are deleted through the widget registry, or
 * directly during shutdown.
 */
#include "clips/ktv_liveeditor_window.h"

#include "clips/ktv_clip.h"
#include "core/ktv_globals.h"
#include "imgui/ktv_imgui_window_registry.h"
#include "media/ktv_globalmediacache.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>

ktv_liveeditor_window* g_liveeditor_window = nullptr;

namespace {

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

// Cuts the fraction toward zero, not down: (12.7, -12.7) becomes (12, -12).
t_canvas_pair truncated(t_canvas_pair p) { return {std::trunc(p.first), std::trunc(p.second)}; }

}  // namespace

ktv_liveeditor_window::ktv_liveeditor_window(const ktv_wptr<ktv_widget>& h)
    : canvas(std::make_unique<ktv_imgui_render_canvas>()), host(h) {
  set_dock_direction(-1);
  set_dock_ratio(0.7f);
  set_tab_bar_mode(0);
  set_window_name(wxGetTranslation("Live Editor"), host);
  g_liveeditor_window = this;
}

ktv_liveeditor_window::~ktv_liveeditor_window() {
  // Cleared before the clips go, so code reaching the window through the pointer finds null during
  // the teardown. The test spares a pointer that already names another window.
  if (g_liveeditor_window == this) g_liveeditor_window = nullptr;
  while (!clips.empty()) {
    const ktv_wptr<ktv_clip> last = clips.back();
    clips.pop_back();
    if (!last) continue;
    // Without a registry there is no queue to hand the clip to, and during shutdown the queue is
    // bypassed as well; the clip is then deleted at once.
    if (g_shutting_down.load() || !g_widgetregistry) {
      delete last.raw();
    } else {
      g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(last.raw()));
    }
  }
}

void ktv_liveeditor_window::focus_on(t_canvas_pair point) { canvas->zoom_to(point, 1.0f); }

void ktv_liveeditor_window::clamp_clip_rect(t_canvas_pair& point, t_canvas_pair size) {
  canvas->clamp_rect(point, size);
}

void ktv_liveeditor_window::bring_to_front(const ktv_wptr<ktv_clip>& clip) {
  const auto it =
      std::find_if(clips.begin(), clips.end(), [&](const ktv_wptr<ktv_clip>& c) { return c.raw() == clip.raw(); });
  // A clip that is not listed or already last needs no move. Otherwise the rotation keeps the
  // order of the others: bringing B forward turns A B C D into A C D B.
  if (it == clips.end() || it + 1 == clips.end()) return;
  std::rotate(it, it + 1, clips.end());
}

ktv_wptr<ktv_clip> ktv_liveeditor_window::new_clip() { return ktv_wptr<ktv_clip>(new ktv_clip); }

ktv_wptr<ktv_clip> ktv_liveeditor_window::add_copy(const ktv_wptr<ktv_clip>& source, bool copy_speed) {
  if (!source) throw std::runtime_error("Null pointer");
  ktv_wptr<ktv_clip> clip = new_clip();
  clip->copy_settings_from(*source, copy_speed);
  clip->set_liveeditor_position(-1, -1);
  clips.push_back(clip);
  return clip;
}

ktv_wptr<ktv_clip> ktv_liveeditor_window::add_media(ktv_cached_media* media, int x, int y) {
  ktv_wptr<ktv_clip> clip = new_clip();
  clip->set_media(media, true);
  // Both coordinates must hold the marker for the mouse position to be used; if only one does, the
  // pair is taken literally.
  if (x == KTV_MARKER_ACTIVE && y == KTV_MARKER_ACTIVE) {
    const t_canvas_pair p = truncated(canvas->mouse_position());
    x = static_cast<int>(p.first);
    y = static_cast<int>(p.second);
  }
  clip->set_liveeditor_position(x, y);
  clips.push_back(clip);
  return clip;
}

bool ktv_liveeditor_window::remove_clip(const ktv_wptr<ktv_clip>& clip) {
  if (!clip) throw std::runtime_error("Null pointer");
  if (clip->get_type() == WIDGET_TYPE_PRELOADCLIP) return true;
  const auto it =
      std::find_if(clips.begin(), clips.end(), [&](const ktv_wptr<ktv_clip>& c) { return c.raw() == clip.raw(); });
  if (it == clips.end()) return false;
  clips.erase(it);
  if (g_shutting_down.load() || !g_widgetregistry) {
    delete clip.raw();
  } else {
    g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(clip.raw()));
  }
  return true;
}

bool ktv_liveeditor_window::drop_files(const std::set<std::string>& files) {
  for (const std::string& name : files) {
    ktv_cached_media* media = g_globalmediacache ? g_globalmediacache->open(name, false, false) : nullptr;
    // A file that yields no media is skipped and the others go on; without a media cache no clip
    // is made at all.
    if (!media) continue;
    ktv_wptr<ktv_clip> clip = new_clip();
    clip->set_media(media, true);
    const t_canvas_pair p = truncated(canvas->mouse_position());
    clip->set_liveeditor_position(static_cast<int>(p.first), static_cast<int>(p.second));
    clips.push_back(clip);
  }
  return true;
}

void ktv_liveeditor_window::create_default_clip(t_canvas_pair p) {
  t_canvas_pair c = canvas->to_canvas(p);
  canvas->clamp_rect(c, {ktv_clip::kLiveEditorNodeSize, ktv_clip::kLiveEditorNodeSize});
  c = truncated(c);
  if (g_globalmediacache) g_globalmediacache->insert_default_clip(c.first, c.second);
}

void ktv_liveeditor_window::draw() {
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.15f, 0.15f, 0.15f, 1.0f));
  if (begin_window(ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    if (host) imgui_window_registry_add_current(host);
    draw_contents();
  }
  end_window();
  ImGui::PopStyleColor();
}

void ktv_liveeditor_window::draw_contents() {
  const ImGuiStyle style = ImGui::GetStyle();
  const float font_scale = ImGui::GetIO().FontGlobalScale;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.25f, 0.25f, 0.25f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.15f, 0.15f, 0.15f, 1.0f));
  // Done only when the window appears, so the origin is not reset on each frame. A host of 1200 x
  // 800 gives (600, 400).
  if (ImGui::IsWindowAppearing() && host) {
    const t_bbox r = host->get_screen_rect_topdown();
    canvas->set_origin({std::fabs(r.x2 - r.x1) / 2, std::fabs(r.y2 - r.y1) / 2});
  }
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 region = ImGui::GetWindowContentRegionMax();
  const bool changed =
      canvas->draw({pos.x, pos.y}, {region.x + style.WindowPadding.x, region.y + style.WindowPadding.y});
  if (!changed && host) host->imgui_drag_drop(nullptr, 0, false);

  if (ImGui::BeginPopupContextWindow("Create Clip", ImGuiPopupFlags_MouseButtonRight)) {
    // By the time an item is clicked the mouse has moved, so the point where the popup opened
    // counts: with the window at (100, 50), a right click at (400, 250) gives (300, 200).
    const ImVec2 opened = ImGui::GetMousePosOnOpeningCurrentPopup();
    const t_canvas_pair p{opened.x - pos.x, opened.y - pos.y};
    if (ImGui::MenuItem(translated("Create Clip").c_str(), nullptr, false, true)) create_default_clip(p);
    if (ImGui::MenuItem(translated("Zoom Out").c_str(), nullptr, false, true))
      canvas->zoom_to({0, 0}, canvas->min_zoom());
    ImGui::EndPopup();
  }

  const float z = canvas->get_zoom_x();
  // Text and spacing follow the zoom together, so the clips keep their proportions: at zoom 0.5 a
  // padding of 8 becomes 4.
  ImGui::SetWindowFontScale(z * font_scale);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(style.WindowPadding.x * z, style.WindowPadding.y * z));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x * z, style.FramePadding.y * z));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x * z, style.ItemSpacing.y * z));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing,
                      ImVec2(style.ItemInnerSpacing.x * z, style.ItemInnerSpacing.y * z));
  ImGui::PushStyleVar(ImGuiStyleVar_IndentSpacing, style.IndentSpacing * z);
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, style.ScrollbarSize * z);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, style.GrabMinSize * z);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, style.FrameBorderSize * z);
  // Clips that went with their last layer leave the list; a clip may remove itself while it draws:
  // walk a copy.
  std::erase_if(clips, [](const ktv_wptr<ktv_clip>& c) { return !c; });
  const std::vector<ktv_wptr<ktv_clip>> shown = clips;
  for (const ktv_wptr<ktv_clip>& clip : shown)
    if (clip) clip->draw_liveeditor_window(canvas->get_zoom(), canvas->get_origin());
  // Must match the number of style variables pushed above; a push added there needs a higher count
  // here.
  ImGui::PopStyleVar(8);
  ImGui::SetWindowFontScale(font_scale);
  ImGui::PopStyleColor(2);
}
