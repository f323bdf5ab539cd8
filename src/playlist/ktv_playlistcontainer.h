#pragma once
// One tab's cue grid, as the widget framework reaches it: the cue item in a cell and a row's widget.

#include "widgets/ktv_widget.h"

class ktv_playlistcontainer : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_PLAYLISTCONTAINER; }
  // The cue item in cell {column, row} (0-based); empty outside the grid.
  virtual ktv_wptr<ktv_widget> get_item(int column, int row) = 0;
  // The widget of row r as an address writes it (column 0); empty when there is none.
  virtual ktv_wptr<ktv_widget> get_row_widget(int row) = 0;
};
