/*
 * Keeps four panels and the dock layout that holds them in one object, built on the first draw and
 * dropped on release. Each frame the layout gets the part of the canvas right of the divider and
 * is drawn first, then the panels begin and end their empty windows.
 */
#include "imgui/ktv_imgui_stand_in_panels.h"

#include "app/ktv_globals.h"
#include "core/ktv_configuration.h"
#include "imgui/ktv_imgui_sizer.h"

#include <array>
#include <memory>

namespace {

struct right_column {
  ktv_imgui_sizer sizer {"right_panels"};
  // Declared after the layout, so the panels are destroyed first, while the layout they belong to
  // still exists.
  std::array<t_ktv_imgui_sizer_member_base, 4> panels;
  float split_fraction = 0.7f;

  right_column() {
    const char* names[] = {"Output", "Layers", "File Browser", "Tracks"};
    for (size_t i = 0; i < panels.size(); ++i) {
      panels[i].set_window_name(wxString::FromUTF8(names[i]));
      sizer.add_member(&panels[i], -1, 0.5f, 1);
    }
    ktv_singleton_ref<ktv_configuration> config;
    split_fraction = static_cast<float>(config->get_double("/windows/misc/", "vertical_divider_position", 0.7));
    // A stored share outside 0.1 to 0.9 is replaced, not clamped: 0.95 gives 0.7.
    if (split_fraction < 0.1f || split_fraction > 0.9f) split_fraction = 0.7f;
  }
};

std::unique_ptr<right_column>& column() {
  static std::unique_ptr<right_column> c;
  return c;
}

}  // namespace

void imgui_draw_stand_in_panels() {
  if (!column()) column() = std::make_unique<right_column>();
  right_column& c = *column();
  const float width = static_cast<float>(g_canvas_width.load()), height = static_cast<float>(g_canvas_height.load());
  if (width <= 0 || height <= 0) return;
  const ImVec2 work = imgui_viewport_work_pos();
  const float left = std::trunc(width * c.split_fraction);
  c.sizer.draw_dockspace(ImVec2(work.x + left, work.y), ImVec2(width - left, height));
  for (auto& panel : c.panels) {
    panel.begin_window(ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    panel.end_window();
  }
}

void imgui_release_stand_in_panels() { column().reset(); }
