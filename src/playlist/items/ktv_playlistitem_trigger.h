#pragma once
// What the cue grid asks of a Clip Trigger item: its trigger mode, the layer its clip is on, its
// preload number and the clip-end wait of "manual, end clip". The item itself implements them.

#include "playlist/items/ktv_playlistitem.h"

class ktv_layer;

class ktv_playlistitem_trigger : public ktv_playlistitem {
 public:
  // "auto", "manual", "manual, end clip" ...
  virtual std::string get_trigger_mode_text() const = 0;
  // The layer on which the item placed its clip; empty when it placed none or the layer is gone.
  virtual ktv_wptr<ktv_layer> get_placed_layer() const = 0;
  // The preload number (1-based) the item triggers; 0 for none.
  virtual int32_t get_preload_index() const = 0;
  // The frame size of the medium the item will show; false when it has none.
  virtual bool get_media_frame_size(int32_t& width, int32_t& height) const = 0;
  // Registers the end condition of the placed clip; when it fires the item plays its grid's
  // current cue (play_func(false)).
  virtual void add_clip_end_condition() = 0;

 protected:
  using ktv_playlistitem::ktv_playlistitem;
};
