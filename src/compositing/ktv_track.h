#pragma once
// A track, as the widget framework and the output render reach it: its layers and the selected one,
// its blend pass with the picture it leaves, its fader and its wipe mode. Its named children
// ("fader", "crossfade" ...) are widget children.

#include "widgets/ktv_widget.h"

#include <GL/glew.h>

class ktv_layer;

class ktv_track : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_TRACK; }
  // Empty when the index is out of range.
  virtual ktv_wptr<ktv_layer> get_layer(int index) = 0;
  virtual int get_active_layer_index() = 0;
  // The selected layer.
  ktv_wptr<ktv_layer> get_active_layer() { return get_layer(get_active_layer_index()); }

  // The per-frame blend pass: the occupied layers into the track's output texture.
  virtual void generate_blend_shader() = 0;
  // The blend of the current frame (valid after this frame's blend pass).
  virtual GLuint get_output_texture() = 0;
  // The fader's value, 0..1.
  virtual float get_fader_value() = 0;
  // The wipe-mode combo's selection: an index into the wipe-mode names.
  virtual int get_wipe_mode() = 0;
};
