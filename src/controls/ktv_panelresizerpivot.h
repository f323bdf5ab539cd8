#pragma once
// The handle at a panel's lower right corner with which the operator resizes the panel. It moves
// alone, never joins the pivot selection, records no undo, and reports every drag step to its panel
// (its parent, index 0) as an event of kind -1.

#include "controls/ktv_pivot.h"

#include <functional>

// The skin's resize grip, drawn onto the unit square of the current matrix; the program installs it
// once the skin exists. Without one the grip is drawn as a plain square.
void panelresizer_set_grip_drawer(std::function<void()> draw);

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
