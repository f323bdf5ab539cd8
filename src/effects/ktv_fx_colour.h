#pragma once
// The colour parameter of an effect: four sliders Red, Green, Blue and Alpha (0..1) under one
// widget, which IO and documents reach by the sliders' names. The shader always gets alpha 1.0; the
// alpha slider keeps the declared value for the operator.
//
// GUI thread only.

#include "controls/ktv_slider.h"
#include "widgets/ktv_widget.h"

#include <array>
#include <map>
#include <string>

class ktv_fx_colour : public ktv_widget {
 public:
  ktv_fx_colour();
  ~ktv_fx_colour() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_COLORPICKER; }

  void set_colour(float red, float green, float blue, float alpha);
  // Red, green and blue of the sliders, alpha 1.0.
  std::array<float, 4> get_colour() const;
  // One entry per slider under address + "/" + its name in lower case.
  void collect_values(const std::string& address, std::map<std::string, float>& values) const;

  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

 private:
  std::array<ktv_slider*, 4> sliders_{};
};
