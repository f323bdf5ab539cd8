// The menu's Undo and Redo: the newest usable undo group is applied to its widgets.

#include "core/ktv_undoable.h"
#include "widgets/ktv_widget.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <algorithm>
#include <optional>

namespace {
// Cursor and beep need the GUI toolkit; a program without it (a console tool, a test) skips them.
bool gui_running() { return dynamic_cast<wxApp*>(wxAppConsole::GetInstance()) != nullptr; }
}  // namespace

void undo_redo_group(t_undo_stack& from, t_undo_stack& to, void (ktv_widget::*operation)()) {
  while (true) {
    if (from.empty()) {
      KTV_DEBUG("undo warning: stack empty");
      if (gui_running()) wxBell();  // the system beep; the toolkit offers no pitch or length
      return;
    }
    const t_undo_group group = from.back();
    from.pop_back();
    const bool usable = group.tag == 1 || std::all_of(group.widgets.begin(), group.widgets.end(),
                                                      [](const ktv_wptr<ktv_widget>& w) { return !w.empty(); });
    if (!usable) continue;  // its widgets are gone: try the next older group
    for (const auto& w : group.widgets) {
      if (ktv_widget* target = w.raw()) (target->*operation)();
    }
    to.push_back(group);
    return;
  }
}

namespace {
void apply_with_busy_cursor(t_undo_stack& from, t_undo_stack& to, void (ktv_widget::*operation)()) {
  std::optional<wxBusyCursor> busy;
  if (gui_running()) busy.emplace();
  undo_redo_group(from, to, operation);
}
}  // namespace

void undo_group_undo() { apply_with_busy_cursor(undo_stack(), redo_stack(), &ktv_widget::undo); }
void undo_group_redo() { apply_with_busy_cursor(redo_stack(), undo_stack(), &ktv_widget::redo); }
