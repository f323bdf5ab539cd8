#pragma once
// The GUI window registry: which widget owns which immediate-mode GUI window, so that file drops,
// pastes and pointer queries on a window reach the right widget. Names are the windows' UTF-8 names.
// GUI thread only.

#include "core/ktv_ptr.h"

#include <map>
#include <string>
#include <vector>

struct ImGuiWindow;
class ktv_widget;

// The registry logic for any widget type W (the program uses ktv_widget).
template <class W>
class ktv_imgui_window_registry_of {
 public:
  // Sets the entry of name to the widget and remembers name as the widget's last registered name.
  void add(const std::string& name, const ktv_wptr<W>& widget) {
    by_name_[name] = widget;
    if (widget.raw()) last_name_of_[widget.raw()] = name;
  }

  // Removes every name registered for the widget and its reverse entry (widget destructors call it,
  // so a widget that registered several windows leaves none behind).
  void remove_widget(const W* widget) {
    if (!widget) return;
    for (auto it = by_name_.begin(); it != by_name_.end();) {
      it = it->second.raw() == widget ? by_name_.erase(it) : std::next(it);
    }
    last_name_of_.erase(widget);
  }

  void remove(const std::string& name) { by_name_.erase(name); }

  ktv_wptr<W> widget_of(const std::string& name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? ktv_wptr<W>() : it->second;
  }

  // The name last registered for the widget; empty when none.
  std::string name_of(const W* widget) const {
    auto it = last_name_of_.find(widget);
    return it == last_name_of_.end() ? std::string() : it->second;
  }

  // Removes every name for which exists(name) is false.
  template <class Exists>
  void prune(Exists exists) {
    for (auto it = by_name_.begin(); it != by_name_.end();) {
      it = exists(it->first) ? std::next(it) : by_name_.erase(it);
    }
  }

  size_t size() const { return by_name_.size(); }
  void clear() {
    by_name_.clear();
    last_name_of_.clear();
  }

 private:
  std::map<std::string, ktv_wptr<W>> by_name_;
  std::map<const W*, std::string> last_name_of_;
};

// ---- the program's registry (ImGui window name -> ktv_widget) ----

// Registers the current ImGui window (inside a Begin/End pair) for the widget.
void imgui_window_registry_add_current(const ktv_wptr<ktv_widget>& widget);
void imgui_window_registry_add(const std::string& name, const ktv_wptr<ktv_widget>& widget);
void imgui_window_registry_remove_widget(const ktv_wptr<ktv_widget>& widget);
void imgui_window_registry_remove_widget(const ktv_widget* widget);
void imgui_window_registry_remove(const std::string& name);
ktv_wptr<ktv_widget> imgui_window_registry_widget_of(const ImGuiWindow* window);
ktv_wptr<ktv_widget> imgui_window_registry_widget_of(const std::string& name);
// The widget of the GUI window under the mouse; empty when none.
ktv_wptr<ktv_widget> imgui_window_registry_widget_under_mouse();
// Drops every name that no window of the GUI carries any more (once per rendered frame).
void imgui_window_registry_prune();
size_t imgui_window_registry_size();
void imgui_window_registry_clear();

// The GUI window under the mouse: ImGui's hovered window when there is one, else the topmost
// active, visible window that takes mouse input and whose clipped rectangle holds the pointer.
ImGuiWindow* imgui_window_under_mouse();
// The same test at a point of the GUI's coordinates (canvas pixels, y down).
ImGuiWindow* imgui_window_at(float x, float y);
