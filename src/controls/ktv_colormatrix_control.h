#pragma once
// ktv_colormatrix_control: the colour correction and smoothing stage of the pixel grabbers. Every
// frame the grabber hands it RGBA bytes; each colour channel is multiplied by a brightness curve and
// a per-channel curve of its input, and each output value follows its target only as fast as the
// two damping times allow (a full rise or fall from 0 to 1 takes at least that many milliseconds).
// Alpha passes the smoothing but not the curves. get_output writes the smoothed values back.
//
// The frame clock is read in 64 bits, so the smoothing keeps working on installations that run for
// weeks.
//
// A combo selects one of six pages: the two damping fields and the four curve editors.
// Saved as "ColorMatrixControl" with "damp_up", "damp_down" and the curves in "rgb_spline",
// "r_spline", "g_spline", "b_spline".
//
// GUI thread only.

#include "controls/ktv_combo.h"
#include "controls/ktv_intcontrol.h"
#include "controls/ktv_splinecontrol.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class ktv_colormatrix_control : public ktv_widget {
 public:
  ktv_colormatrix_control();
  ~ktv_colormatrix_control() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_COLORMATRIX_CONTROL; }

  void set_size(int width, int height);
  // One smoothing step over width x height RGBA pixels (only read).
  void process(const uint8_t* rgba);
  // Every state value as a byte (value x 256, at most 255).
  void get_output(uint8_t* rgba) const;
  void imgui_editor(const std::string& label);

  void set_bbox_x2(float x) override;
  void set_bbox_y2(float y) override;
  void on_mouse(const t_pointer_event&) override {}
  void draw() override;
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  // The curve of a page (2 brightness .. 5 blue), or null for the damping pages.
  ktv_splinecontrol* page_curve(int page);

  int width = 0, height = 0;
  std::vector<double> state;                             // width x height x 4, empty while the size is 0
  int64_t last_time = 0;                                 // frame clock ms at the last set_size or process
  std::array<std::array<double, 256>, 4> curve_cache{};  // 2 x the curves' y; 0 = not computed
  ktv_combo page_combo;
  ktv_splinecontrol brightness_curve, red_curve, green_curve, blue_curve;
  ktv_intcontrol damp_up, damp_down;

 private:
  void fill_cache(int b);
  // Empties the cache when any curve changed since it was filled (edited, dragged, its type, its
  // pivot values set, reset or loaded), whatever told of the change.
  void drop_stale_cache();
  std::array<uint64_t, 4> cached_changes_{};
  // The target of every byte value by channel (RGBA) during one process step.
  std::array<std::array<double, 256>, 4> targets_{};
};
