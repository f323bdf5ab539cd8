#pragma once
// The output render, as the widget framework, the tracks, the effects and the output window reach
// it: its named children ("opacity" ...), the parameter and colour widgets of its final effect, the
// output textures, the averaged output luminance and the mark that makes it rebuild its mix program.

#include "widgets/ktv_widget.h"
#include "widgets/ktv_widgetresolver.h"

#include <GL/glew.h>

#include <string>

class ktv_render : public ktv_widget {
 public:
  // Registers the output's addresses (the render's, the set's and the patches') with the widget
  // resolver.
  ktv_render();
  t_widget_type get_type() const override { return WIDGET_TYPE_RENDER; }
  // The output's frame, made once per frame ahead of the operator's window: the clips' pictures, the
  // tracks, the mix and whatever follows it. draw() is the render's panel only.
  virtual void render_frame() {}
  // Parameter and colour widgets (0-based) of the final effect; empty when there is none.
  virtual ktv_wptr<ktv_widget> get_final_effect_param_widget(int index) = 0;
  virtual ktv_wptr<ktv_widget> get_final_effect_color_widget(int index) = 0;
  // Binds the finished output texture of this frame to GL_TEXTURE_2D (the output window shows it):
  // mixed (tracks and final effect) or mapped (after the projection mapping).
  virtual void bind_output_texture(bool mixed) = 0;
  // The texture bind_output_texture binds; 0 before the first frame.
  virtual GLuint get_output_texture(bool mixed) { return 0; }
  // offset >= 0: the mixed output; -n: the picture n frames before the newest one of the output
  // history, which from then on keeps at least n + 1 pictures.
  virtual GLuint get_delayed_output_texture(int offset) { return get_output_texture(true); }
  // The output luminance averaged over the last frames that asked for it.
  virtual float get_output_luminance() { return 0; }
  // The output opacity, 0..1.
  virtual float get_opacity() { return 1; }
  // The running time of the Output window starts again (the reset-counter cue item).
  virtual void reset_running_time() {}
  // A picture of the next output frame (the region of it, from the top-left corner, when width and
  // height are both at least 1) saved as a PNG file; a second request before that frame replaces
  // the first. Names from scripts, IO or OSC stay inside the screenshot directory; only the
  // operator's own choice may name an absolute path.
  virtual void request_screenshot(const std::string& name, int x, int y, int width, int height, bool operators_choice) {
    (void)name, (void)x, (void)y, (void)width, (void)height, (void)operators_choice;
  }
  // The Capture menu's Begin and End Capturing.
  virtual bool start_avi_recording() { return false; }
  virtual bool stop_avi_recording() { return false; }
  // Where screenshots without an absolute name go ("/render/" "screenshot_directory"); while it is
  // empty the stored setting counts, and a script's screenshots go to the desktop without either.
  std::string screenshot_directory;

  // The GLSL functions of all wipe modes, as the render copied them at its construction.
  virtual const std::string& get_wipe_functions() const { return no_wipe_functions_; }

  // Set by tracks whose wipe mode changed: the render rebuilds its mix program on its next frame and
  // clears the mark.
  bool recompile_pending = true;

  // The elements after "render" of an address with total_count elements: one element names a
  // child; "effect", a skipped number, "param" or "color" and an index (addresses of more than five
  // elements) name a widget of the final effect, a colour widget's channel after it; anything else
  // names nothing. The render itself is named only by the whole text "/ktv/render".
  ktv_wptr<ktv_widget> resolve_address(t_address_elements elements, size_t total_count);

 private:
  inline static const std::string no_wipe_functions_;
};

// From the main canvas's GL initialisation to its shut-down; null outside.
extern ktv_render* g_render;
