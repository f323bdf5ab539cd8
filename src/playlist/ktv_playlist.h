#pragma once
// The playlist, as the widget framework reaches it: its named children ("gotonext" ...) and the
// active (shown) container with its cells.

#include "widgets/ktv_widget.h"
#include "widgets/ktv_widgetresolver.h"

class ktv_playlistcontainer;

class ktv_playlist : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_PLAYLIST; }
  virtual ktv_wptr<ktv_playlistcontainer> get_active_container() = 0;

  // The elements after "playlist": none names the playlist; a child's name that child; "container"
  // with "active" or "1" the active container; "container" with five elements whose third and fifth
  // are decimal numbers c and r the cue item in column c, row r (1-based) of the active container,
  // or for c = 0 its row widget r; anything else names nothing.
  ktv_wptr<ktv_widget> resolve_address(t_address_elements elements);
};
