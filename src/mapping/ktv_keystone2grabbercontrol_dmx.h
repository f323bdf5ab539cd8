#pragma once
// ktv_keystone2grabbercontrol_dmx: the grabbers' bar beside the element control bar, shown while the
// edited list holds exactly one grabber: "Define Fixture" opens a DMX grabber's fixture dialog,
// "Set Patchfile" (a double click chooses the file) reads an Art-Net grabber's patch file.
// Its buttons do nothing for the other kind.
//
// GUI thread only.

#include "controls/ktv_button_family.h"
#include "mapping/ktv_keystone2_controlbar.h"

constexpr int32_t GRABBERCONTROL_DEFINE_FIXTURE = 4;
constexpr int32_t GRABBERCONTROL_PATCH_FILE = 5;

class ktv_keystone2grabbercontrol_dmx : public ktv_keystone2elementcontrol {
 public:
  ktv_keystone2grabbercontrol_dmx();
  ~ktv_keystone2grabbercontrol_dmx() override;

  // The bar itself draws nothing; draw_buttons draws its two buttons where the surface places them.
  void draw() override {}
  void on_child_event(const t_widget_event& event) override;
  // True while the edited list holds exactly one grabber.
  bool shown() const;
  void draw_buttons();

  ktv_textbutton define_fixture_button;
  ktv_filenamebutton patch_file_button;
};
