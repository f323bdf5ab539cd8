#pragma once
// The cue comment cell at the head of a grid row: the row's name or number ("1", "2.5", "Intro")
// or a time code that starts the row when incoming time code passes it. Owned by its grid.

#include "controls/ktv_button.h"
#include "core/ktv_col4f.h"

class ktv_playlistcontainer;

class ktv_playlistcuecomment : public ktv_textbutton {
 public:
  ktv_playlistcuecomment(ktv_playlistcontainer* container, int32_t row) : container(container), row(row) {}

  ktv_playlistcontainer* container;  // not owned
  int32_t row;
  t_col4f cell_color {0.45f, 0.45f, 0.45f, 1.0f};
};
