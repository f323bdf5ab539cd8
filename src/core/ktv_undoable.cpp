#include "core/ktv_undoable.h"

namespace {

struct undo_groups_state {
  std::set<ktv_wptr<ktv_widget>> pending;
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
const std::set<ktv_wptr<ktv_widget>>& undo_pending_widgets() { return groups().pending; }
int32_t undo_pending_tag() { return groups().pending_tag; }

void undo_group_add_widget(const ktv_wptr<ktv_widget>& widget) {
  // A widget destroyed since it was added leaves an empty entry that no longer sorts by its old
  // address; drop those first so the set stays ordered.
  std::erase_if(groups().pending, [](const ktv_wptr<ktv_widget>& w) { return w.empty(); });
  groups().pending.insert(widget);
  groups().redo.clear();
}

void undo_group_commit() {
  undo_groups_state& g = groups();
  if (g.pending.empty()) return;
  g.undo.push_back({g.pending, g.pending_tag});
  g.pending.clear();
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
