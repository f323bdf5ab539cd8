#pragma once
// The output render, as the widget framework reaches it: its named children ("opacity" ...) and the
// parameter and colour widgets of its final effect.

#include "widgets/ktv_widget.h"
#include "widgets/ktv_widgetresolver.h"

class ktv_render : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_RENDER; }
  // Parameter and colour widgets (0-based) of the final effect; empty when there is none.
  virtual ktv_wptr<ktv_widget> get_final_effect_param_widget(int index) = 0;
  virtual ktv_wptr<ktv_widget> get_final_effect_color_widget(int index) = 0;
  // Binds the finished output texture of this frame to GL_TEXTURE_2D (the output window shows it).
  virtual void bind_output_texture(bool flag) = 0;
  // The mixed output of this frame (offset 0 or more) or of -offset frames ago; 0 while there is none.
  virtual unsigned int get_delayed_output_texture(int offset) { return 0; }
  // The average output luminance over the last frames.
  virtual float get_output_luminance() { return 0; }

  // The elements after "render" of an address with total_count elements: one element names a
  // child; "effect", a skipped number, "param" or "color" and an index (addresses of more than five
  // elements) name a widget of the final effect, a colour widget's channel after it; anything else
  // names nothing. The render itself is named only by the whole text "/ktv/render".
  ktv_wptr<ktv_widget> resolve_address(t_address_elements elements, size_t total_count);
};

// From the main canvas's GL initialisation to its shut-down; null outside.
extern ktv_render* g_render;
