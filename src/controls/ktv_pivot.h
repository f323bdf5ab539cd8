#pragma once
// ktv_pivot: a handle with a position (x, y, z in its owner's units) that the operator drags, that IO
// sets through its named children "xposition" and "yposition", that keeps an undo history of its
// position and that is saved with its owner as a "Pivot" element.
//
// A pivot does not decide what its position means: it tells its parent through on_child_event,
// PIVOT_MOVING (t_widget_event_kind) while a move is in progress and PIVOT_MOVED when a position
// was set for good; the parent reads the position back. Its position receivers tell it
// VALUE_CHANGED.
//
// All pivots share one selection ordered by address (g_pivot_selection). Pressing a pivot selects
// it; dragging a selected one moves every selected pivot by the same delta from its start position.
// A pivot built to move alone never joins the selection and moves only itself.
//
// A pivot is also a button: it reports every pointer code and every setValue to its parent, and its
// button part (the value and the widget's "InnerWidget") is saved as the "Button" child element.
//
// GUI thread only: pointer events, drawing, IO values applied in the receivers' update.

#include "controls/ktv_button.h"
#include "core/ktv_undoable.h"

#include <memory>
#include <set>
#include <string>
#include <utility>

class ktv_pivot;

// The child indices of the position receivers.
constexpr int32_t PIVOT_RECEIVER_X = 10000;
constexpr int32_t PIVOT_RECEIVER_Y = 10001;

// The program-wide selection, ordered by address; a pivot is in it at most once.
using t_pivot_selection = std::set<ktv_pivot*>;
extern t_pivot_selection g_pivot_selection;

// The history state of a plain pivot.
struct t_pivot_state {
  double x = 0;
  double y = 0;
};

class ktv_pivot : public ktv_undoable<std::shared_ptr<void>>, public ktv_button {
 public:
  explicit ktv_pivot(bool moves_alone = false);
  ~ktv_pivot() override;

  // ---- history ----
  std::shared_ptr<void> get_state() override;
  void set_state(std::shared_ptr<void> state) override;   // ends with notify_owner_primary
  virtual void notify_owner_primary(int32_t axis = 0);    // kind 48 to the parent
  virtual void notify_owner_secondary(int32_t axis = 0);  // kind 47 to the parent

  // ---- widget ----
  t_widget_type get_type() const override { return WIDGET_TYPE_PIVOT; }
  void on_mouse(const t_pointer_event& event) override;
  void on_child_event(const t_widget_event& event) override;
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void undo() override;
  void redo() override;

  // ---- position ----
  std::pair<double, double> get_position() const { return {x, y}; }
  void set_x(float v) { x = v; }
  void set_y(float v) { y = v; }
  void set_xy(float ax, float ay) {
    x = ax;
    y = ay;
  }
  void set_position(const std::pair<double, double>& p) {
    x = static_cast<float>(p.first);
    y = static_cast<float>(p.second);
  }
  // Sets x and y and records them as a history state outside the pending undo group.
  void move_to(float ax, float ay);
  void move_to_point(const std::pair<double, double>& p) {
    move_to(static_cast<float>(p.first), static_cast<float>(p.second));
  }

  // ---- selection and group moves ----
  bool is_selected() const;
  void set_selected(bool on);
  static void clear_selection();
  static void set_selection(const t_pivot_selection& selection);
  static void record_move_start();
  // Every selected pivot at its start position plus (dx, dy); final records an undo step each and
  // sends kind 48, otherwise kind 47.
  static void move_selected(double dx, double dy, bool final);
  // A drag driven by the program: start at a pixel position, steps by a pixel delta.
  void begin_drag(const std::pair<float, float>& at);
  void drag_by(const std::pair<float, float>& delta, const std::pair<float, float>& pixels_per_unit);
  // When selected: an undo step for every selected pivot.
  void end_move();
  // Behave as if the press had been on the centre.
  void center_grab();

  // ---- drawing ----
  void apply_transform();
  void draw_transformed(bool own_matrix);
  // A handle of a fixed pixel size, whatever the GL scale around it.
  void draw_handle(float width_px, float height_px, bool outline);
  void draw_handle(const std::pair<double, double>& size_px, bool outline) {
    draw_handle(static_cast<float>(size_px.first), static_cast<float>(size_px.second), outline);
  }
  // A small GUI window of its own inside the current GUI window; true while it is dragged.
  bool draw_imgui_handle(const std::string& window_name, bool bring_to_front, float size_px, float zoom);

  // ---- data ----
  float scale = 1.0f;
  float x = 0, y = 0, z = 0;
  bool drag_blocked = false;
  bool imgui_dragging = false;
  double press_x = 0, press_y = 0;
  double grab_dx = 0, grab_dy = 0;
  double start_x = 0, start_y = 0;
  const bool moves_alone;
  std::unique_ptr<ktv_widget> x_receiver;  // "xposition"
  std::unique_ptr<ktv_widget> y_receiver;  // "yposition"
  double pixel_scale_x = 1.0, pixel_scale_y = 1.0;
  bool clamp_to_unit = false;
  bool imgui_hovered = false;

 protected:
  // The press rule: unless Control is held, a press on an unselected pivot makes it the only
  // selected one; then every selected pivot takes its start position. Moving-alone pivots only take
  // their own start.
  void start_move();
  // Moves by a delta in position units, alone or with the selection.
  void move_by_units(double ux, double uy);
  void send_to_parent(t_widget_event_kind kind) const;
};

// With Control held only the axis with the larger absolute delta moves (on a tie x stays).
std::pair<double, double> pivot_dominant_axis(double dx, double dy);
