#pragma once
// ktv_colorpicker: edits one RGBA colour with seven labelled sliders (red, green, blue, alpha, hue,
// saturation and value) that stay in step, a swatch, its name and an expander; folded it shows a
// hue wheel, the swatch and the value slider. A press or drag on the picker takes the colour of
// the pixel under the pointer: the pixel is read from the frame being drawn (the back buffer,
// after the wheel is drawn and before the buffers are swapped), so a press uses the pixel read for
// the previous press or drag. A double click opens the colour dialog "New colour".
//
// Tells its parent COLOR_SAMPLED for every sample, COLOR_RELEASED when a child or the wheel is
// released or the picker was loaded. Saved as "ColorPicker" with "Red", "Green", "Blue", "Alpha" and its "Button".
//
// GUI thread only.

#include "controls/ktv_button.h"
#include "controls/ktv_choice.h"
#include "controls/ktv_slider.h"
#include "core/ktv_instancecounted.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ktv_pbo_readback;

// The colour dialog: the start colour as bytes and the caption; the chosen colour as bytes, or
// nothing when it was cancelled. The default is the toolkit's colour chooser over the main window.
using t_colour_bytes = std::array<uint8_t, 3>;
using t_colour_dialog =
    std::function<std::optional<t_colour_bytes>(const t_colour_bytes& start, const std::string& caption)>;
void colorpicker_set_colour_dialog(t_colour_dialog dialog);  // empty: the toolkit's chooser

// Reads one BGRA pixel of the frame being drawn at canvas pixels (x, y from the bottom); false when
// nothing could be read. The default reads the back buffer through a 1 x 1 pixel-pack reader.
using t_pixel_reader = std::function<bool(int x, int y, std::array<uint8_t, 4>& bgra)>;
void colorpicker_set_pixel_reader(t_pixel_reader reader);  // empty: the back buffer

class ktv_colorpicker : public virtual ktv_button, public ktv_instancecounted<ktv_colorpicker> {
 public:
  enum : int32_t { INDEX_SWATCH = 7 };

  ktv_colorpicker();
  ~ktv_colorpicker() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_COLORPICKER; }

  void set_colour(float r, float g, float b, float a);
  // Red, green, blue and alpha 1 (the stored alpha is kept for the GUI edit and saving).
  std::array<float, 4> get_colour() const;
  void collect_values(const std::string& prefix, std::map<std::string, float>& values) const;

  void on_mouse(const t_pointer_event& event) override;
  void draw() override;
  // The GUI form: a swatch that opens the GUI's colour picker (hue, saturation and value), and the
  // name beside it; an edit sets the colour as set_colour does. True when the colour was edited.
  bool imgui_draw(const std::string& label, const ImVec2& size) override;
  void on_child_event(const t_widget_event& event) override;
  void set_name(const std::string& text) override;
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  // The colour dialog; its answer becomes the colour with alpha 1.
  void open_colour_dialog();
  // The read the last press or drag asked for, done while the frame is drawn; draw calls it after
  // the wheel.
  void sample_pending();
  // The square the wheel samples in: the screen rectangle with its right edge at x1 + height,
  // shrunk by 5 pixels on every side.
  t_bbox sampling_square() const;

  static void on_first_instance() {}
  static void on_last_instance();

  struct slider_entry {
    ktv_slider_ext* slider;
    std::string name;
    int32_t index;
  };

  ktv_button swatch;
  ktv_button wheel_button;
  ktv_textbutton name_button;
  ktv_slider_ext red_slider, blue_slider, green_slider, hue_slider, saturation_slider, value_slider, alpha_slider;
  std::vector<slider_entry> slider_entries;
  ktv_openpanelchoice panel_choice;
  std::array<float, 4> colour{1, 1, 1, 1};
  std::unique_ptr<ktv_pbo_readback> readback;

  // The pixel of the last read and where the next read is asked for.
  std::optional<std::array<uint8_t, 4>> last_sample;
  std::optional<std::pair<int, int>> pending_sample;

 private:
  void draw_wheel(float radius_px);
  void draw_unfolded();
  void draw_folded();
  ktv_slider_ext& entry_slider(int index) const { return *slider_entries[static_cast<size_t>(index)].slider; }
};
