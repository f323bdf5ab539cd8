/*
 * Passes the output render's effect calls on to the effect manager, turning the owner reference
 * into the ktv_wptr and the XML references into the pointers that the manager takes. It keeps no
 * state beyond the manager reference, so the manager has to outlive it.
 */
#include "effects/ktv_effect_final_hook.h"

#include "effects/ktv_effectmanager.h"

// The first argument is null because the effect works on the input texture here and not on a
// media. The test below is on the optional itself and not on the texture number: a result of 0 is
// returned as it is, and only a missing result falls back to the input.
GLuint ktv_effect_final_hook::render(GLuint input, const std::string& effect, ktv_widget& owner, int width,
                                     int height) {
  const std::optional<GLuint> result = manager_.renderWithFx(nullptr, input, effect, ktv_wptr<ktv_widget>(&owner),
                                                             t_fx_size{double(width), double(height)});
  return result ? *result : input;
}

ktv_wptr<ktv_widget> ktv_effect_final_hook::get_param_widget(const std::string& effect, ktv_widget& owner, int index) {
  return manager_.get_param_widget(effect, ktv_wptr<ktv_widget>(&owner), index);
}

ktv_wptr<ktv_widget> ktv_effect_final_hook::get_color_widget(const std::string& effect, ktv_widget& owner, int index) {
  return manager_.get_color_widget(effect, ktv_wptr<ktv_widget>(&owner), index);
}

void ktv_effect_final_hook::release_owner(ktv_widget& owner) { manager_.release_owner(ktv_wptr<ktv_widget>(&owner)); }

const std::vector<std::string>& ktv_effect_final_hook::effect_names() const { return manager_.get_effect_names(); }

int ktv_effect_final_hook::get_param_count(const std::string& effect) { return manager_.get_param_count(effect); }

void ktv_effect_final_hook::save_params(const std::string& effect, ktv_widget& owner, TiXmlElement& element) {
  manager_.save_params(effect, ktv_wptr<ktv_widget>(&owner), &element);
}

void ktv_effect_final_hook::load_param(const std::string& effect, int index, ktv_widget& owner,
                                       const TiXmlElement& element, uint32_t load_tag) {
  manager_.load_param(effect, index, ktv_wptr<ktv_widget>(&owner), &element, load_tag);
}
