#pragma once
// The cue comment cell at the head of a grid row: the row's name or number ("1", "2.5", "Intro")
// or a time code that starts the row when incoming time code passes it. Owned by its grid; the
// grid places it, so its layout rectangle is its own to ignore.

#include "controls/ktv_button.h"
#include "core/ktv_col4f.h"

class ktv_playlistcontainer;

class ktv_playlistcuecomment : public ktv_textbutton {
 public:
  ktv_playlistcuecomment(ktv_playlistcontainer* container, int32_t row) : container(container), row(row) {}

  ktv_playlistcontainer* container;  // not owned
  int32_t row;
  t_col4f cell_color{0.5f, 0.5f, 0.5f, 1.0f};
};

// Draws the cell of the row at the cursor, as wide as the window's remaining width: its text on its
// colour (green for the row played last), the text in the status area while hovered, and its
// context menu ("Re-Index Cues", text and colour). True when it was clicked in this frame.
bool playlist_draw_cue_comment_cell(ktv_playlistcuecomment& cell, int32_t row);
