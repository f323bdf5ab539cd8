/*
 * Keeps a row of linked volume sliders in step with the audio device and the configuration. update
 * runs once per frame: it resizes the row through set_count, then carries levels in and volumes
 * out for the shown part. The configuration is what lets values survive a resize, because
 * set_count destroys the old sliders and builds new ones. Loading switches the global link flag
 * off for its duration, so that stored values land one by one.
 */
#include "output/ktv_output_faders.h"

#include "audio/ktv_audiomanager.h"
#include "core/ktv_configuration.h"
#include "gl/ktv_glstate.h"
#include "widgets/ktv_widget_input.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <string>

namespace {

std::string volume_section(int i) { return "/render/audiocontrol_" + std::to_string(i); }

std::string element_name(int i) { return "slider_audio_" + std::to_string(i); }

// Linked movement off for a scope, as it was afterwards (also when a load throws).
struct link_off_scope {
  link_off_scope() : was(g_transform_link_enabled) { g_transform_link_enabled = false; }
  ~link_off_scope() { g_transform_link_enabled = was; }
  bool was;
};

}  // namespace

ktv_output_faders::~ktv_output_faders() { set_count(0); }

void ktv_output_faders::update(ktv_audiomanager& audio) {
  audio.get_channel_levels(levels_);
  const std::vector<float>& levels = levels_;
  const int channels = static_cast<int>(levels.size());
  int limit = 8;
  {
    ktv_singleton_ref<ktv_configuration> config;
    limit = config->get_int("/audiomanager/out/", "visible_audio_channel_count", 8);
  }
  // With 6 channels and a limit of 8 there are 6 faders; a negative limit gives none. With
  // visible_count at 2, only the first two of them are then applied.
  set_count(static_cast<unsigned>(std::max(0, std::min(channels, limit))));
  const int shown = std::min({channels, visible_count, count()});
  for (int i = 0; i < shown; ++i) {
    ktv_audioslider& f = fader(i);
    f.level = levels[static_cast<size_t>(i)];
    try {
      audio.set_channel_volume(i, f.getValue());
    } catch (const std::out_of_range&) {
      return;  // the device changed under the upkeep; the next frame follows it
    }
  }
}

void ktv_output_faders::set_count(unsigned n) {
  if (n == faders_.size()) return;
  // Store before the old faders go, since the new ones read the same keys. Going from 2 to 4
  // faders keeps the first two values and takes the others from their keys, or 1. For n = 0 this
  // store is the whole effect besides the deletion, which is what the destructor relies on.
  transfer_volumes(false);
  while (!faders_.empty()) faders_.pop_back();
  const wxString name = wxGetTranslation("Audio Channel");
  for (unsigned i = 0; i < n; ++i) {
    auto f = std::make_unique<ktv_audioslider>();
    f->set_bbox({0, 0, 1, 1});
    f->setValue(1);
    f->set_default_value(1);
    f->set_name(name.utf8_string() + " " + std::to_string(i + 1));
    faders_.push_back(std::move(f));
  }
  // Load before the faders learn of each other below, so that none of them pushes its value on to
  // the rest.
  transfer_volumes(true);
  for (size_t i = 0; i < faders_.size(); ++i) {
    std::vector<ktv_wptr<ktv_widget>> others;
    for (size_t j = 0; j < faders_.size(); ++j)
      if (j != i) others.emplace_back(faders_[j].get());
    faders_[i]->set_members(others);
  }
}

void ktv_output_faders::transfer_volumes(bool load) {
  if (faders_.empty()) return;
  ktv_singleton_ref<ktv_configuration> config;
  const link_off_scope alone;  // each fader takes its own stored value
  for (int i = 0; i < count(); ++i) {
    if (load) {
      fader(i).setValue(static_cast<float>(config->get_double(volume_section(i), "Volume", 1.0)));
    } else {
      config->set_double(volume_section(i), "Volume", fader(i).getValue());
    }
  }
}

void ktv_output_faders::imgui_draw(int output_channels) {
  const float s = main_window_scale_factor();
  const int shown = std::min({output_channels, visible_count, count()});
  for (int i = 0; i < shown; ++i) {
    if (i > 0) ImGui::SameLine();
    fader(i).imgui_draw("Audio Fader " + std::to_string(i), ImVec2(18 * s, 100 * s));
  }
}

void ktv_output_faders::save_xml(TiXmlElement& parent) {
  for (int i = 0; i < count(); ++i) {
    TiXmlElement child(element_name(i).c_str());
    fader(i).save_xml(&child);
    parent.InsertEndChild(child);
  }
}

void ktv_output_faders::load_xml(const TiXmlElement& parent, uint32_t load_tag) {
  const link_off_scope alone;
  for (int i = 0; i < count(); ++i) {
    const TiXmlElement* child = parent.FirstChildElement(element_name(i).c_str());
    // A fader without a saved element keeps its value, and saved elements from the fader count on
    // are ignored.
    if (child && child->FirstChildElement()) fader(i).load_xml(child->FirstChildElement(), load_tag);
  }
}
