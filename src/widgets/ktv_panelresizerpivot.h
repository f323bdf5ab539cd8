#pragma once
// The handle at a panel's lower right corner with which the operator resizes the panel. It moves
// alone, never joins the pivot selection, records no undo, and reports every drag step to its panel
// (its parent, index 0) as an event of kind -1.

#include "widgets/ktv_pivot.h"

class ktv_panelresizerpivot : public ktv_pivot {
 public:
  ktv_panelresizerpivot();

  void on_mouse(const t_pointer_event& event) override;
  void draw() override;
  void undo() override {}  // a resize is not undoable
  void redo() override {}

  double handle_width_px;
  double handle_height_px;
};
