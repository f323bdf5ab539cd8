/*
 * Passes a change of one widget's value on to the widgets linked with it. setValue takes the
 * difference from its present value, lowers the global guard and calls setValue on the members;
 * with the guard down, each linked one sets only itself. The calling widget takes its own new
 * value last.
 */
#include "controls/ktv_transformset_member.h"

#include <algorithm>

bool g_transformset_guard = true;

namespace {
// Restores the guard however the distribution ends.
struct guard_scope {
  guard_scope() { g_transformset_guard = false; }
  ~guard_scope() { g_transformset_guard = true; }
  guard_scope(const guard_scope&) = delete;
  guard_scope& operator=(const guard_scope&) = delete;
};
}  // namespace

void ktv_widget_transformset_member::set_members(const std::vector<ktv_wptr<ktv_widget>>& group) {
  // Clearing members would empty group as well when both are the same list.
  if (&group == &members) {
    // Only this widget itself is taken out below.
  } else {
    members.clear();
    for (const ktv_wptr<ktv_widget>& w : group) {
      if (std::find(members.begin(), members.end(), w) == members.end()) members.push_back(w);
    }
  }
  members.erase(
      std::remove_if(members.begin(), members.end(),
                     [this](const ktv_wptr<ktv_widget>& w) { return w.raw() == static_cast<ktv_widget*>(this); }),
      members.end());
}

void ktv_widget_transformset_member::setValue(float v) {
  if (!members.empty() && g_transformset_guard && g_transform_link_enabled) {
    const float d = v - getValue();
    guard_scope scope;
    const std::vector<ktv_wptr<ktv_widget>> group = members;  // a member may regroup while it moves
    for (const ktv_wptr<ktv_widget>& w : group) {
      if (!w) continue;  // a widget that went away
      auto* member = dynamic_cast<ktv_widget_transformset_member*>(w.raw());
      // A member last asked for 0.9 and moved by 0.2 is asked for 1.1; moving back by 0.2 returns
      // it to 0.9, even if its shown value stopped at 1.
      const double from = member ? member->requested_value : w->getValue();
      w->setValue(static_cast<float>(from + static_cast<double>(d)));
    }
  }
  requested_value = v;
  ktv_widget::setValue(v);
  if (!keep_unclamped) requested_value = value;
}
