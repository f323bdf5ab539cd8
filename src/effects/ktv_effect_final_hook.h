#pragma once
// The output render's final effect through the effect manager: the manager installs one for its
// lifetime (see ktv_final_effect_hook). GUI thread only.

#include "effects/ktv_final_effect.h"

class ktv_effectmanager;

class ktv_effect_final_hook : public ktv_final_effect_hook {
 public:
  explicit ktv_effect_final_hook(ktv_effectmanager& manager) : manager_(manager) {}
  // The effect's result; the input itself when the effect does not exist or does not load, so the
  // output keeps the mixed picture.
  GLuint render(GLuint input, const std::string& effect, ktv_widget& owner, int width, int height) override;
  ktv_wptr<ktv_widget> get_param_widget(const std::string& effect, ktv_widget& owner, int index) override;
  ktv_wptr<ktv_widget> get_color_widget(const std::string& effect, ktv_widget& owner, int index) override;
  void release_owner(ktv_widget& owner) override;
  const std::vector<std::string>& effect_names() const override;
  int get_param_count(const std::string& effect) override;
  void save_params(const std::string& effect, ktv_widget& owner, TiXmlElement& element) override;
  void load_param(const std::string& effect, int index, ktv_widget& owner, const TiXmlElement& element,
                  uint32_t load_tag) override;

 private:
  ktv_effectmanager& manager_;
};
