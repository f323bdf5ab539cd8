#pragma once
// ktv_keystone2elementcontrol: the bar in the Mapping View that edits the common settings of the
// selected elements at once: mesh grade, pivots per side, rotation, scale, the content source (a
// track and layer, or a helper picture with its size), the drawing order and duplication. A value is
// editable only while all selected elements agree on it. A change writes the control that reported
// it, and nothing else, into every listed element. GUI thread only.

#include <wx/arrstr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controls/ktv_button.h"
#include "controls/ktv_combo.h"
#include "controls/ktv_intcontrol.h"
#include "mapping/ktv_keystone2element.h"

// Child ids of the bar's controls.
enum t_elementcontrol_child : int32_t {
  ELEMENTCONTROL_GRADE = 10000,
  ELEMENTCONTROL_PIVOTS = 10001,
  ELEMENTCONTROL_ROTATION = 10002,
  ELEMENTCONTROL_SCALE = 10003,
  ELEMENTCONTROL_ORDER_FIRST = 10004,  // "++", "+", "-", "--"
  ELEMENTCONTROL_DUPLICATE = 10008,
  ELEMENTCONTROL_HELPER_TEXTURE = 10009,
  ELEMENTCONTROL_HELPER_SIZE = 10010,
  ELEMENTCONTROL_TRACK = 10011,
  ELEMENTCONTROL_LAYER = 10012,
};

// Fills the shared lists when they are empty: "Video" and the names (cut before their first ".") of
// the ".png" files (any case) below the folder, the names of the folders that hold them, and the
// track and layer items of the track and layer managers. At most 4096 files are looked at.
void keystone2_build_shared_lists(const std::string& helper_folder = "./skin/keystone");

class ktv_keystone2elementcontrol : public ktv_widget, public ktv_keystone2element_panel {
 public:
  ktv_keystone2elementcontrol();
  ~ktv_keystone2elementcontrol() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_KEYSTONE2ELEMENTCONTROL; }
  void on_mouse(const t_pointer_event& event) override { ktv_widget::on_mouse(event); }
  void draw() override;
  void on_child_event(const t_widget_event& event) override;

  // Loads the selected elements into the bar (nothing while the sync depth is up).
  void refresh() override;
  void clear_elements() override { element_list.clear(); }
  // Writes the control of that child id into every listed element.
  void apply(int32_t child);
  void store_undo_steps();
  // The one listed element; empty for none or several (reported when asked).
  ktv_wptr<ktv_keystone2element> get_single_element(bool report);

  std::vector<ktv_wptr<ktv_keystone2element>> element_list;
  ktv_intcontrol grade_field{ktv_intcontrol::MODE_PLAIN}, pivots_field{ktv_intcontrol::MODE_PLAIN};
  ktv_intcontrol rotation_field{ktv_intcontrol::MODE_PLAIN}, scale_field{ktv_intcontrol::MODE_PLAIN};
  ktv_textbutton order_buttons[4];
  ktv_textbutton duplicate_button;
  wxArrayString helper_images, helper_sizes, track_items, layer_items;
  ktv_combo helper_size_combo, helper_texture_combo, track_combo, layer_combo;

 private:
  void draw_content_column();
  bool all_elements(bool (ktv_keystone2element::*test)());
};
