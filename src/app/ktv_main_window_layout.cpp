#include "app/ktv_main_window_layout.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_globals.h"
#include "core/ktv_log.h"
#include "editor/ktv_editor.h"
#include "editor/ktv_filebrowser.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_helpers.h"
#include "imgui/ktv_imgui_layout_report.h"
#include "output/ktv_render.h"
#include "widgets/ktv_frame_time_history.h"
#include "widgets/ktv_linksunten.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

constexpr float kGripWidth = 6;
constexpr float kGripReach = 3;  // pixels beside the divider at which the grip still holds
constexpr float kMinColumnWidth = 300;
constexpr double kDragThreshold = 5;  // pixels between press and pointer before a drag starts

// The panels of the right column that tell what their labels need (ktv_imgui_layout_report).
const std::vector<std::string> kRightColumnPanels = {"tabs of right_panels", "Output", "Layers", "File Browser",
                                                     "Tracks"};

t_main_splitter_state g_splitter;
ktv_right_panels_dock* g_right_dock = nullptr;
bool g_right_built = false;

bool gui_frame_running() {
  const ImGuiContext* context = ImGui::GetCurrentContext();
  return context && context->WithinFrameScope;
}

// A rectangle in canvas units as GUI pixels, moved to where the main canvas lies in the GUI's space.
t_bbox gui_rect(const t_bbox& units) {
  t_bbox r = ortho_rect_to_pixels(units);
  offset_by_viewport(r);
  return r;
}

// The least width of the right column: what its tightest panel needs for its labels (the width it has
// now less its room to spare), never below the columns' least width.
float right_column_least_width(float width) {
  if (imgui_layout_needed_of(kRightColumnPanels) <= 0) return kMinColumnWidth;  // nothing drawn yet
  const float now = (1 - g_main_split_fraction) * width;
  return std::max(kMinColumnWidth, now - imgui_layout_spare_of(kRightColumnPanels));
}

// A right column narrower than its panels need is widened, as far as the left column's least width
// allows: the operator sees every label whole.
// The divider's place as the operator (or the settings, or the layout) last put it, and the place this
// frame gave it: widening the column for a narrow window leaves the chosen place, to which the divider
// returns once the window is wide again.
float g_divider_chosen = -1;
float g_divider_given = -1;

void keep_right_column_wide_enough(float width) {
  if (width <= 0 || g_splitter.active) return;
  if (g_main_split_fraction != g_divider_given) g_divider_chosen = g_main_split_fraction;  // moved elsewhere
  const float right = std::min(right_column_least_width(width), width - kMinColumnWidth);
  // Compared in whole pixels as the layout report gives them (a need rounded up, the room rounded
  // down); a widened column gets a quarter pixel more, so that its room rounds to the need.
  const float need = std::ceil(right);
  float fraction = g_divider_chosen;
  if (std::floor((1 - fraction) * width) < need && need + 0.25f <= width) fraction = 1 - (need + 0.25f) / width;
  g_main_split_fraction = g_divider_given = fraction;
  // The column itself in the layout report: where the divider stands.
  imgui_layout_note("right column", right, (1 - g_main_split_fraction) * width);
}

// The splitter window: a grip at the divider, the whole window while the divider is dragged.
void draw_splitter(const t_bbox& r) {
  const float width = r.width(), height = r.height();
  const float split = r.x1 + width * g_main_split_fraction;
  const bool was_active = g_splitter.active;

  bool active = g_splitter.hovered || (g_splitter.button_down && g_splitter.focused);
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && std::fabs(ImGui::GetIO().MousePos.x - split) > kGripReach) {
    active = false;
  }

  if (!was_active) {
    ImGui::SetNextWindowPos(ImVec2(split - kGripReach, r.y1));
    ImGui::SetNextWindowSize(ImVec2(kGripWidth, height));
  } else {
    ImGui::SetNextWindowPos(ImVec2(r.x1, r.y1));
    ImGui::SetNextWindowSize(ImVec2(width, height));
  }
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // A window this narrow must not be widened to the style's minimum.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Separator, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0.01f));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (ImGui::Begin("middle_splitter_dragger_canvas", nullptr, flags)) {
    // The grip straddles the edge of the docked column; it stays above it to be grabbed whole.
    if (!was_active) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    g_splitter.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    g_splitter.focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
    g_splitter.button_down = false;
    if (was_active) {
      g_splitter.button_down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
      ImGui::Columns(2, "middle_splitter_columns", true);
      if (g_splitter.active_changed) ImGui::SetColumnWidth(0, width * g_main_split_fraction);
      // Both sides keep their minimum (the right one what its panels' labels need); a window too narrow
      // for both is split in the middle.
      const float right = right_column_least_width(width);
      const float low = std::min(kMinColumnWidth, width / 2), high = std::max(width - right, width / 2);
      const float w = std::clamp(ImGui::GetColumnWidth(0), low, high);
      ImGui::SetColumnWidth(0, w);
      if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && width > 0) g_main_split_fraction = w / width;
      ImGui::NextColumn();
      // The helper gives the columns, and so the border, the window's height. It must take no
      // hover: an item at the border, even a disabled button, would keep the border from the drag.
      ImGui::PushID("middle_splitter_separator_helper");
      ImGui::Dummy(ImVec2(1, height));
      ImGui::PopID();
      ImGui::NextColumn();
      ImGui::Columns(1);
    }
  }
  ImGui::End();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
  g_splitter.active_changed = active != was_active;
  g_splitter.active = active;
}

void draw_right_panels(float canvas_height_units) {
  if (!g_right_dock) return;
  // The file browser joins when it exists from the start; until then the dock shows a stand-in.
  if (!g_right_built && g_render && g_layermanager && g_trackmanager) {
    for (ktv_widget* panel : {static_cast<ktv_widget*>(g_render), static_cast<ktv_widget*>(g_layermanager),
                              static_cast<ktv_widget*>(g_filebrowser), static_cast<ktv_widget*>(g_trackmanager)}) {
      if (panel) g_right_dock->add_member(panel, -1, 0.5f, 1);
    }
    g_right_built = true;
  }
  g_right_dock->draw_dockspace(gui_rect({g_main_split_fraction * 17, 0, 17, canvas_height_units}));
}

// The editor above, the status panel below on the left of the divider.
void place_left_column(float canvas_height_units) {
  const float left = g_main_split_fraction * 17;
  const float u = static_cast<float>(main_window_scale_factor() * ui_units_per_pixel() * 30);
  if (g_status_panel) {
    g_status_panel->bbox.x2 = left;
    g_status_panel->bbox.y2 = u;
  }
  if (g_editor) g_editor->bbox = {0, 2 * u, left, canvas_height_units};
}

// A widget pressed and then moved far enough starts its drag, every frame while it lasts; a slider
// dragged with Shift shows the line by which a route is made.
void handle_active_widget() {
  if (!g_widgetregistry || !g_widgetregistry->active_widget) return;
  const ktv_wptr<ktv_widget> active = g_widgetregistry->active_widget;
  ktv_widget& w = *active;  // "Null pointer" should it vanish
  switch (static_cast<int>(w.get_type())) {
    case WIDGET_TYPE_BUTTON:
    case WIDGET_TYPE_LAYER:
    case WIDGET_TYPE_PATCH:
    case WIDGET_TYPE_PRELOADCLIP:
    case WIDGET_TYPE_LAYERPREVIEWBUTTON:
    case 26:  // a kind that is dragged like the others, reserved
    case WIDGET_TYPE_PLAYLISTITEM:
      if (w.draggable && widget_drag_distance() > kDragThreshold) {
        w.start_drag();
        // A press that turns into a drag leaves the value as it was.
        if (active) w.value = w.value_at_press;
      }
      break;
    case WIDGET_TYPE_SLIDER:
    case WIDGET_TYPE_MAPFACET:
    case WIDGET_TYPE_BEATCIRCLE:
      if (gui_frame_running() && widget_shift_down()) {
        const t_bbox s = w.get_screen_rect();
        const auto [cx, cy] = s.center();
        const float h = static_cast<float>(g_canvas_height.load());
        const auto [px, py] = mouse_position_canvas_pixels();
        ImGui::GetForegroundDrawList()->AddLine(ImVec2(static_cast<float>(cx), h - static_cast<float>(cy)),
                                                ImVec2(static_cast<float>(px), static_cast<float>(py)),
                                                IM_COL32(255, 255, 0, 255), 1.0f);
      }
      break;
    case WIDGET_TYPE_FILEBROWSERITEM:
      w.start_drag();
      break;
    default:
      break;
  }
}

}  // namespace

void main_window_set_right_panels_dock(ktv_right_panels_dock* dock) {
  g_right_dock = dock;
  g_right_built = false;
}

const t_main_splitter_state& main_window_splitter_state() { return g_splitter; }

void main_window_layout_reset() {
  g_splitter = {};
  g_right_built = false;
  g_divider_chosen = g_divider_given = -1;
}

void main_window_show_step() {
  // The frame rate the status strip shows is the show's: every frame counts, drawn window or not.
  frame_time_history_record();
  if (g_widgetregistry) g_widgetregistry->run_updates();
  if (!g_render) return;
  try {
    g_render->render_frame();
  } catch (const std::exception& e) {
    KTV_INFO_ONCE("S021: General severe fault in: " + demangled_type_name(typeid(*g_render)) + ": " + e.what());
  } catch (...) {
    KTV_INFO_ONCE("S021: General severe fault in: " + demangled_type_name(typeid(*g_render)));
  }
}

void main_window_layout_draw() {
  if (g_widgetregistry) widget_pick_list_reserve(g_widgetregistry->size());

  const int canvas_width = g_canvas_width.load(), canvas_height = g_canvas_height.load();
  const float height_units = canvas_width > 0 ? 17.0f * canvas_height / canvas_width : 0.0f;
  if (gui_frame_running()) {
    const t_bbox whole = gui_rect({0, 0, 17, height_units});
    keep_right_column_wide_enough(whole.width());
    draw_splitter(whole);
    draw_right_panels(height_units);
  }
  place_left_column(height_units);

  if (g_widgetregistry) g_widgetregistry->run_draws();
  handle_active_widget();
}
