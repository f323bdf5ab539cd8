#pragma once
// A widget whose value is linked with the values of other widgets: a change of one moves every
// linked widget by the same difference, from the value last asked of it (requested_value), so a
// group keeps its spacing when some of its members hit 0 or 1 and the movement is reversed later.
// Every slider is one. Holding Ctrl moves one widget alone.
//
// GUI thread.

#include "widgets/ktv_widget.h"
#include "widgets/ktv_widget_input.h"

#include <vector>

// Linked movement is allowed while g_transform_link_enabled (the main canvas keeps it at "Ctrl is not
// held"; loading code may switch it off for a while).
// False while one member hands a change on to the others, so that theirs do not go on again.
extern bool g_transformset_guard;

class ktv_widget_transformset_member : public virtual ktv_widget {
 public:
  // The linked widgets (each once, never this widget itself). Owners give one group to each of its
  // widgets; members that are gone by the time a change is handed on are skipped.
  void set_members(const std::vector<ktv_wptr<ktv_widget>>& group);
  void clear_members() { members.clear(); }
  const std::vector<ktv_wptr<ktv_widget>>& get_members() const { return members; }
  void setValue(float v) override;

  std::vector<ktv_wptr<ktv_widget>> members;
  float requested_value = 0;
  bool keep_unclamped = true;  // false: requested_value follows the clamped value
};
