#include "core/ktv_undoable.h"

#include <map>

namespace {

struct undo_groups_state {
  // Keyed by the address a widget had when it was added: a widget destroyed since then leaves an
  // empty pointer behind but its key keeps the map ordered, so adding stays logarithmic.
  std::map<const ktv_widget*, ktv_wptr<ktv_widget>> pending;
  int32_t pending_tag = 0;  // keeps the last value a scope set
  t_undo_stack undo;
  t_undo_stack redo;
  int32_t suspended = 0;
};

undo_groups_state& groups() {
  static undo_groups_state s;
  return s;
}

}  // namespace

t_undo_stack& undo_stack() { return groups().undo; }
t_undo_stack& redo_stack() { return groups().redo; }
std::set<ktv_wptr<ktv_widget>> undo_pending_widgets() {
  // Widgets destroyed since they were added are left out: they have no state to restore.
  std::set<ktv_wptr<ktv_widget>> widgets;
  for (const auto& [key, widget] : groups().pending) {
    if (!widget.empty()) widgets.insert(widget);
  }
  return widgets;
}

void undo_group_add_widget(const ktv_wptr<ktv_widget>& widget) {
  const auto [at, added] = groups().pending.try_emplace(widget.raw(), widget);
  // A new widget at the address of one destroyed since it was added takes its place.
  if (!added && at->second.empty()) at->second = widget;
  groups().redo.clear();
}

void undo_group_commit() {
  undo_groups_state& g = groups();
  if (g.pending.empty()) return;
  std::set<ktv_wptr<ktv_widget>> widgets = undo_pending_widgets();
  g.pending.clear();
  if (widgets.empty()) return;
  g.undo.push_back({std::move(widgets), g.pending_tag});
}

void undo_groups_clear() {
  groups().undo.clear();
  groups().redo.clear();
}

void undo_set_suspended(bool suspended) { groups().suspended += suspended ? 1 : -1; }

bool undo_is_suspended() { return groups().suspended > 0; }

int32_t undo_history_depth() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_int("/performance/", "undo_steps", 25);
}

ktv_undo_group_scope::ktv_undo_group_scope(int32_t tag) : tag_(tag) { undo_group_commit(); }

ktv_undo_group_scope::~ktv_undo_group_scope() {
  groups().pending_tag = tag_;
  undo_group_commit();
}
