#pragma once
// ktv_keystone2grabber_dmx: a pixel grabber that drives one DMX matrix fixture. Its grab size is
// the fixture's matrix size, so each grabbed pixel, colour-corrected and damped, becomes the colour
// of one cell; the cells' channels are set every frame in the DMX device's first output universe
// from the start channel on (through the ENTTEC interface). A fixture that runs past the universe
// is reported once, when the fixture or the start channel is set; its channels past the universe are
// left out.
//
// GUI thread only.

#include <cstdint>
#include <string>

#include "controls/ktv_colormatrix_control.h"
#include "mapping/ktv_keystone2grabber.h"
#include "protocols/ktv_dmx_fixture.h"

class ktv_keystone2grabber_dmx : public ktv_keystone2grabber {
 public:
  ktv_keystone2grabber_dmx();
  ~ktv_keystone2grabber_dmx() override;

  void render_source() override;
  std::string get_type_name() override { return "Grabber DMX"; }
  void imgui_inspector() override;
  bool bind_grabbed_texture() override;
  bool init_new() override { return true; }
  void set_grab_size(int32_t width, int32_t height) override;
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  // The fixture dialog; OK takes its start channel and layout, Cancel changes nothing.
  void define_fixture();
  // The fixture's matrix as grab size, and the one report of channels past the universe.
  void fixture_changed();
  // One frame's corrected picture of n bytes to the fixture's channels.
  void send_pixels(const uint8_t* picture, size_t n);

  int32_t dmx_start_value = 0;
  ktv_colormatrix_control color_matrix;
  bool show_color_matrix = false;
  KTV_DMX_Fixture fixture;
};
