#include "app/ktv_stand_in_panels.h"

#include "imgui/ktv_imgui_sizer.h"
#include "app/ktv_main_window_layout.h"
#include "widgets/ktv_widget.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>
#include <memory>

namespace {

// Makes the placeholders for the panels that do not exist yet; before the layout's first build, so
// that they are docked with the others.
void ensure_placeholders();

// The right column's dock layout, as the main window layout reaches it.
class right_panels_dock : public ktv_right_panels_dock {
 public:
  right_panels_dock() { sizer.owns_main_divider = true; }
  void add_member(ktv_widget* panel, int direction, float ratio, int tab_bar_mode) override {
    if (auto* member = dynamic_cast<t_ktv_imgui_sizer_member_base*>(panel)) {
      sizer.add_member(member, direction, ratio, tab_bar_mode);
      // The name the operator sees: a window's "##" suffix only keeps its GUI id apart.
      std::string name = member->window_name_utf8();
      real_names.push_back(name.substr(0, name.find("##")));
      real_names_changed = true;
    }
  }
  void draw_dockspace(const t_bbox& rect) override {
    ensure_placeholders();
    sizer.draw_dockspace(ImVec2(rect.x1, rect.y1), ImVec2(rect.x2 - rect.x1, rect.y2 - rect.y1));
  }

  ktv_imgui_sizer sizer{"right_panels"};
  std::vector<std::string> real_names;  // of the panels that draw themselves
  bool real_names_changed = false;
};

// A placeholder for each panel of the column that does not exist yet.
struct stand_ins {
  std::array<t_ktv_imgui_sizer_member_base, 4> panels;
  std::array<bool, 4> used{};
  stand_ins(ktv_imgui_sizer& sizer, const std::vector<std::string>& real_names) {
    const char* names[] = {"Output", "Layers", "File Browser", "Tracks"};
    for (size_t i = 0; i < panels.size(); ++i) {
      if (std::find(real_names.begin(), real_names.end(), names[i]) != real_names.end()) continue;
      used[i] = true;
      panels[i].set_window_name(wxString::FromUTF8(names[i]));
      sizer.add_member(&panels[i], -1, 0.5f, 1);
    }
  }
};

std::unique_ptr<right_panels_dock>& dock() {
  static std::unique_ptr<right_panels_dock> d;
  return d;
}
std::unique_ptr<stand_ins>& placeholders() {
  static std::unique_ptr<stand_ins> p;
  return p;
}

void ensure_placeholders() {
  if (!dock()) return;
  if (dock()->real_names_changed) {
    dock()->real_names_changed = false;
    placeholders().reset();
  }
  if (!placeholders()) placeholders() = std::make_unique<stand_ins>(dock()->sizer, dock()->real_names);
}

}  // namespace

void imgui_install_right_panels() {
  if (!dock()) dock() = std::make_unique<right_panels_dock>();
  main_window_set_right_panels_dock(dock().get());
}

void imgui_remove_right_panels() {
  main_window_set_right_panels_dock(nullptr);
  placeholders().reset();
  dock().reset();
}

void imgui_draw_stand_in_panels() {
  if (!dock()) return;
  ensure_placeholders();
  for (size_t i = 0; i < placeholders()->panels.size(); ++i) {
    if (!placeholders()->used[i]) continue;
    auto& panel = placeholders()->panels[i];
    panel.begin_window(ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    panel.end_window();
  }
}

void imgui_release_stand_in_panels() { placeholders().reset(); }
