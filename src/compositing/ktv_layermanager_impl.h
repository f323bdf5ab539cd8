#pragma once
// The engine's layer manager: the "Layers" window over the active track. A list of the layer slots
// (top of the stack first) with a preview of each clip and its chain box, reordered by dragging rows
// and filled by dropping clips and preload clips on empty rows; the selected layer's panel; a footer
// with the track, layer and media of the selection and the layer's delete button. It answers
// "/ktv/layermanager" (a number or "select layerN" selects, "clear" empties the active track).
//
// GUI thread with the GL context current.

#include <string>
#include <vector>

#include <wx/arrstr.h>

#include "compositing/ktv_layermanager.h"
#include "controls/ktv_button.h"
#include "imgui/ktv_imgui_sizer.h"

class ktv_track;

// A slot's button of the widget interface: it draws nothing and exists as the source of the
// release that selects, moves or removes its slot's layer.
class ktv_layerpreviewbutton : public ktv_button {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_LAYERPREVIEWBUTTON; }
  void draw() override {}
};

class ktv_layermanager_impl : public ktv_layermanager, public t_ktv_imgui_sizer_member_base {
 public:
  // layer_count: the slots of every track for the run.
  explicit ktv_layermanager_impl(int layer_count);
  ~ktv_layermanager_impl() override;

  int get_layer_count() override { return layer_count_; }

  // ---- widget ----
  float getValue() const override;
  void setValue(float v) override;
  void set_value_from_io(const t_widget_io_value& v) override;
  bool drop_files(const std::vector<std::string>& files) override;
  // On release the manager is dropped on the widget under the pointer.
  void on_mouse(const t_pointer_event& event) override;
  // Onto a patch or the set: the set takes a snapshot (by the Shift and Ctrl keys). Any other
  // widget but the manager itself counts as handled.
  bool drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) override;
  // A release of slot i's button: selects layer i when it shows a clip; over the status area's
  // deletion area it removes that layer, over another slot's button it moves the layer there.
  void on_child_event(const t_widget_event& event) override;
  const std::vector<ktv_wptr<ktv_layerpreviewbutton>>& preview_buttons() const { return preview_buttons_; }
  void draw() override;
  void write_reply(osc::OutboundPacketStream& reply) override;
  bool handle_command(const osc::ReceivedMessage& message, const std::string& id_string) override;

  // The list of slots moved row source onto row target (rows count from the top of the stack):
  // the active track moves that layer and selects it.
  void move_row(int source_row, int target_row);

 private:
  ktv_track* active_track() const;
  void imgui_draw_panes();
  void imgui_draw_layer_list();
  bool imgui_draw_layer_row(const wxString& label, float width);
  void imgui_draw_footer();

  int layer_count_;
  std::vector<ktv_wptr<ktv_layerpreviewbutton>> preview_buttons_;  // one per slot, owned
  wxArrayString rows_;
  int target_row_ = -33, source_row_ = -33;
  std::vector<int> gap_heights_;
  bool scroll_pending_ = true;
};
