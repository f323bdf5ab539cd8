#pragma once
// How the output render reaches the effect manager for its final effect: the owner of the effect
// manager installs a hook for the manager's lifetime. Without a hook the final effect passes the
// mixed output through unchanged and has no parameter or colour widgets. GUI thread only.

#include "widgets/ktv_widget.h"

#include <GL/glew.h>

#include <string>

class ktv_final_effect_hook {
 public:
  virtual ~ktv_final_effect_hook() = default;
  // Renders the input through the owner's instance of the named effect into a texture of the size
  // for this frame and leaves the framebuffer it drew into bound; answers that texture.
  virtual GLuint render(GLuint input, const std::string& effect, ktv_widget& owner, int width, int height) = 0;
  // The owner's parameter and colour widgets (0-based) of the named effect; empty when there is none.
  virtual ktv_wptr<ktv_widget> get_param_widget(const std::string& effect, ktv_widget& owner, int index) = 0;
  virtual ktv_wptr<ktv_widget> get_color_widget(const std::string& effect, ktv_widget& owner, int index) = 0;
  // Drops every effect instance held for the owner.
  virtual void release_owner(ktv_widget& owner) = 0;
};

// The installed hook, or null; set_final_effect_hook(nullptr) removes it.
ktv_final_effect_hook* final_effect_hook();
void set_final_effect_hook(ktv_final_effect_hook* hook);
