#pragma once
// How the output render reaches the effect manager for its final effect: the owner of the effect
// manager installs a hook for the manager's lifetime. Without a hook the final effect passes the
// mixed output through unchanged and has no parameter or colour widgets. GUI thread only.

#include "widgets/ktv_widget.h"

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;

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

  // The effects the operator chooses from (the final effect is one of them).
  virtual const std::vector<std::string>& effect_names() const { return no_names_; }
  virtual int get_param_count(const std::string& effect) { return 0; }
  // The owner's parameter widgets of the effect into the element, and one of them back from one.
  virtual void save_params(const std::string& effect, ktv_widget& owner, TiXmlElement& element) {}
  virtual void load_param(const std::string& effect, int index, ktv_widget& owner, const TiXmlElement& element,
                          uint32_t load_tag) {}

 private:
  inline static const std::vector<std::string> no_names_;
};

// The installed hook, or null; set_final_effect_hook(nullptr) removes it.
ktv_final_effect_hook* final_effect_hook();
void set_final_effect_hook(ktv_final_effect_hook* hook);
