#pragma once
// ktv_keystone2pivotcontrol: the legacy panel that shows and edits what the selected keystone pivots
// have in common: their position in output pixels, their texture coordinate (as a fraction and in
// pixels) and their vertex colour. A field whose value differs between the selected pivots is
// disabled. An edit writes the edited field alone into the pivots that shared it, and stores one
// undo step per touched pivot. GUI thread only.

#include <wx/arrstr.h>

#include <cstdint>
#include <vector>

#include "controls/ktv_button.h"
#include "controls/ktv_colorpicker.h"
#include "controls/ktv_combo.h"
#include "controls/ktv_intcontrol.h"
#include "controls/ktv_spinctrl.h"
#include "mapping/ktv_keystone2pivot.h"

// Child numbers with which the fields report.
enum t_pivotcontrol_child : int32_t {
  PIVOTCONTROL_U = 0,
  PIVOTCONTROL_V = 1,
  PIVOTCONTROL_SPIN = 2,
  PIVOTCONTROL_PIXEL_X = 3,
  PIVOTCONTROL_PIXEL_Y = 4,
  PIVOTCONTROL_PIXEL_U = 5,
  PIVOTCONTROL_PIXEL_V = 6,
  PIVOTCONTROL_COLOR = 7,
};

class ktv_keystone2pivotcontrol : public ktv_button {
 public:
  ktv_keystone2pivotcontrol();

  t_widget_type get_type() const override { return WIDGET_TYPE_KEYSTONE2PIVOTCONTROL; }
  // Re-reads the selection: the common values, the fields' ranges and which fields are enabled.
  void refresh();
  void on_child_event(const t_widget_event& event) override;
  void draw() override;
  // Writes the field of child k into the pivots that share it (nothing while the sync depth is up).
  void apply(int32_t k);

  using t_pivot_list = std::vector<ktv_wptr<ktv_keystone2pivot>>;

  wxArrayString page_names;
  ktv_combo page_combo;
  ktv_spinctrl spin;
  ktv_textbutton u_button, v_button;
  ktv_intcontrol pixel_u{ktv_intcontrol::MODE_PLAIN}, pixel_v{ktv_intcontrol::MODE_PLAIN};
  ktv_intcontrol pixel_x{ktv_intcontrol::MODE_PLAIN}, pixel_y{ktv_intcontrol::MODE_PLAIN};
  ktv_colorpicker color_picker;
  int32_t spin_mode = 0;  // 0: the spin control edits the U button, 1: the V button
  t_pivot_list u_list, v_list, color_list, x_list, y_list;

 private:
  void target_spin(int32_t mode);
};
