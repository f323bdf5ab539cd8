/*
 * Keeps one process-wide table from GUI window names to widgets and answers which widget a window,
 * or the window under the pointer, belongs to. A pointer query first finds an ImGui window and
 * then looks its name up in the table. Entries added by name alone are also noted as fresh, which
 * carries them through the next prune. The widget link installed here is a bare pointer,
 * independent of the table.
 */
#include "imgui/ktv_imgui_window_registry.h"

#include "imgui/ktv_imgui_widget_link.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <set>

namespace {

ktv_imgui_window_registry_of<ktv_widget>& registry() {
  static ktv_imgui_window_registry_of<ktv_widget> r;
  return r;
}

// Names added since the last prune: their windows may not have begun yet, so they wait one prune.
std::set<std::string>& fresh_names() {
  static std::set<std::string> names;
  return names;
}

ktv_imgui_widget_link*& link_slot() {
  static ktv_imgui_widget_link* link = nullptr;
  return link;
}

// The left and top edges count as inside, the right and bottom ones do not, so two windows that
// share an edge never both claim a point on it.
bool takes_mouse_at(const ImGuiWindow* window, float x, float y) {
  if (!window->Active || window->Hidden || (window->Flags & ImGuiWindowFlags_NoMouseInputs)) return false;
  const ImRect& r = window->OuterRectClipped;
  return x >= r.Min.x && x < r.Max.x && y >= r.Min.y && y < r.Max.y;
}

}  // namespace

void set_imgui_widget_link(ktv_imgui_widget_link* link) { link_slot() = link; }
ktv_imgui_widget_link* imgui_widget_link() { return link_slot(); }

void imgui_window_registry_add_current(const ktv_wptr<ktv_widget>& widget) {
  if (!ImGui::GetCurrentContext()) return;
  // The current window already exists, so prune finds it by name and it needs no fresh mark.
  if (ImGuiWindow* window = GImGui->CurrentWindow) registry().add(window->Name, widget);
}

void imgui_window_registry_add(const std::string& name, const ktv_wptr<ktv_widget>& widget) {
  registry().add(name, widget);
  fresh_names().insert(name);
}

void imgui_window_registry_remove_widget(const ktv_wptr<ktv_widget>& widget) { registry().remove_widget(widget.raw()); }
void imgui_window_registry_remove_widget(const ktv_widget* widget) { registry().remove_widget(widget); }
void imgui_window_registry_remove(const std::string& name) { registry().remove(name); }

ktv_wptr<ktv_widget> imgui_window_registry_widget_of(const std::string& name) { return registry().widget_of(name); }

ktv_wptr<ktv_widget> imgui_window_registry_widget_of(const ImGuiWindow* window) {
  if (!window) return {};
  ktv_wptr<ktv_widget> widget = registry().widget_of(window->Name);
  // A child window belongs to the widget of its top-level window.
  if (!widget && window->RootWindow && window->RootWindow != window)
    widget = registry().widget_of(window->RootWindow->Name);
  return widget;
}

ImGuiWindow* imgui_window_at(float x, float y) {
  if (!ImGui::GetCurrentContext()) return nullptr;
  ImGuiContext& g = *GImGui;
  // ImGui keeps its windows in back-to-front order, so the walk from the end meets the topmost
  // first.
  for (int i = g.Windows.Size - 1; i >= 0; --i) {
    if (takes_mouse_at(g.Windows[i], x, y)) return g.Windows[i];
  }
  return nullptr;
}

ImGuiWindow* imgui_window_under_mouse() {
  if (!ImGui::GetCurrentContext()) return nullptr;
  ImGuiContext& g = *GImGui;
  if (g.HoveredWindow) return g.HoveredWindow;
  return imgui_window_at(g.IO.MousePos.x, g.IO.MousePos.y);
}

ktv_wptr<ktv_widget> imgui_window_registry_widget_under_mouse() {
  return imgui_window_registry_widget_of(imgui_window_under_mouse());
}

void imgui_window_registry_prune() {
  if (!ImGui::GetCurrentContext()) return;
  // A name added before its window's first Begin survives this prune as fresh; by the next one
  // ImGui must know the window, or the entry goes. Without a context nothing is pruned and the
  // fresh marks stay.
  registry().prune([](const std::string& name) {
    return fresh_names().count(name) || ImGui::FindWindowByName(name.c_str()) != nullptr;
  });
  fresh_names().clear();
}

size_t imgui_window_registry_size() { return registry().size(); }
void imgui_window_registry_clear() {
  registry().clear();
  fresh_names().clear();
}
