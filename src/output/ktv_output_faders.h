#pragma once
// The output's audio faders: one fader per output channel of the audio manager (at most
// "/audiomanager/out/" "visible_audio_channel_count", default 8), each setting its channel's volume
// every frame while it is among the visible ones and showing the channel's level. The faders move
// together while linking is on. Their values are kept between runs and across device changes under
// "/render/audiocontrol_<i>" "Volume" (i from 0).
//
// GUI thread.

#include "controls/ktv_slider.h"

#include <memory>
#include <vector>

class TiXmlElement;
class ktv_audiomanager;

class ktv_output_faders {
 public:
  ktv_output_faders() = default;
  // Stores the volumes and deletes the faders.
  ~ktv_output_faders();
  ktv_output_faders(const ktv_output_faders&) = delete;
  ktv_output_faders& operator=(const ktv_output_faders&) = delete;

  // The per-frame upkeep against the audio manager: the fader count follows its output channels,
  // then each shown fader takes its channel's level and gives the channel its volume. Channels from
  // the visible count on keep the volume they last got.
  void update(ktv_audiomanager& audio);
  // n faders; nothing when there are n. The current values are stored first and read back into the
  // new faders, which are named "Audio Channel 1" ... and linked with each other.
  void set_count(unsigned n);
  // load: each fader's value from its "Volume" key (default 1); else the values into the keys.
  void transfer_volumes(bool load);

  // The shown faders side by side, each 18 x 100 times the interface scale.
  void imgui_draw(int output_channels);

  // "slider_audio_<i>" per fader, each holding that fader's element.
  void save_xml(TiXmlElement& parent);
  // Each fader from the first child of its "slider_audio_<i>" when there is one; linking is off
  // meanwhile, so one fader's value does not move the others.
  void load_xml(const TiXmlElement& parent, uint32_t load_tag);

  int count() const { return static_cast<int>(faders_.size()); }
  ktv_audioslider& fader(int i) { return *faders_.at(static_cast<size_t>(i)); }
  // How many faders are shown and applied (the "Audio channels" slider of the Audio tab).
  int visible_count = 2;

 private:
  std::vector<std::unique_ptr<ktv_audioslider>> faders_;
  std::vector<float> levels_;  // the channel levels of the last update, its room kept
};
