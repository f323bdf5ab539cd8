/*
 * Holds a colour as four sliders that every operation walks in the fixed order of kChannelNames,
 * so index 0 is red and 3 is alpha. Those names also serve as child names and XML attributes, so
 * changing one breaks the reading of saved documents. Setting, saving and collecting cover all
 * four channels, while get_colour reads only the first three.
 */
#include "effects/ktv_fx_colour.h"

#include "controls/ktv_control_events.h"
#include "core/ktv_xml_attr.h"
#include "widgets/ktv_widgetregistry.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {
constexpr const char* kChannelNames[4] = {"Red", "Green", "Blue", "Alpha"};
constexpr const char* kElement = "FxColour";
}  // namespace

ktv_fx_colour::ktv_fx_colour() {
  for (size_t i = 0; i < sliders_.size(); ++i) {
    sliders_[i] = new ktv_slider;
    sliders_[i]->set_name(kChannelNames[i]);
    // Without a widget registry the sliders still hold values but do not become children.
    if (g_widgetregistry) add_child(kChannelNames[i], sliders_[i]);
  }
}

// The sliders are held by raw pointer and deleted here, whether or not they were added as
// children.
ktv_fx_colour::~ktv_fx_colour() {
  for (ktv_slider*& slider : sliders_) {
    delete slider;
    slider = nullptr;
  }
}

void ktv_fx_colour::set_colour(float red, float green, float blue, float alpha) {
  const float channels[4] = {red, green, blue, alpha};
  for (size_t i = 0; i < sliders_.size(); ++i) sliders_[i]->setValue(channels[i]);
}

std::array<float, 4> ktv_fx_colour::get_colour() const {
  return {sliders_[0]->getValue(), sliders_[1]->getValue(), sliders_[2]->getValue(), 1.0f};
}

void ktv_fx_colour::collect_values(const std::string& address, std::map<std::string, float>& values) const {
  for (size_t i = 0; i < sliders_.size(); ++i) {
    std::string name = kChannelNames[i];
    // Taking unsigned char keeps std::tolower defined for bytes above 127. Address "a" gives
    // "a/red".
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    values[address + "/" + name] = sliders_[i]->getValue();
  }
}

void ktv_fx_colour::save_xml(TiXmlNode* parent) {
  save_widget_element(*this, parent, kElement, [&](TiXmlElement& e) {
    for (size_t i = 0; i < sliders_.size(); ++i) xml_attr_write_double(e, kChannelNames[i], sliders_[i]->getValue());
  });
}

void ktv_fx_colour::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  for (size_t i = 0; i < sliders_.size(); ++i) {
    double v = 0;
    // A missing, unreadable or non-finite attribute leaves that slider at its present value.
    if (xml_attr_read_double(*element, kChannelNames[i], v) && std::isfinite(v)) {
      sliders_[i]->setValue(static_cast<float>(v));
    }
  }
  load_inner_widget(*this, element, load_tag);
}
