#pragma once
// ktv_splinecontrol: a value curve over the unit interval. A row of pivots (x and y in 0..1, kept in
// ascending x by the editing operations), a curve type that says how the curve passes through or
// near them, and a loop behaviour for positions outside the pivots' span. Timeline items, routes,
// the mapping animation and the colour matrix evaluate it once per frame.
//
// Evaluation is in unit coordinates through the shared curve evaluator (t_curve_points); the
// display ranges only label an editor. Results are cached per exact x until the next change; the
// caches keep a bounded number of entries, so a curve fed a value that moves every frame does not
// grow. Bezier and Catmull are parametric: their y at parameter t is used as the height above
// x = t, as the curves have always been drawn and evaluated.
//
// The control creates its pivots (children with index 49) and holds them through weak pointers;
// they are released through the registry's deferred deletion, never deleted directly. A pivot slot
// that holds no pivot raises "Null pointer".
//
// Saved as a "SplineCurve" element holding "Curvetype" and one "Pivot" element per pivot.
//
// GUI thread only.

#include "controls/ktv_zoompanctrl.h"
#include "controls/ktv_curve_cache.h"
#include "core/ktv_values.h"
#include "widgets/ktv_widget.h"

#include <wx/event.h>

#include <array>
#include <string>

#include <cstdint>
#include <utility>
#include <vector>

class ktv_pivot;

struct t_spline_point {
  double x = 0;
  double y = 0;
};

enum t_spline_curvetype : int32_t {
  SPLINE_AKIMA = 0,
  SPLINE_BEZIER = 1,
  SPLINE_CATMULL = 2,
  SPLINE_LINEAR = 3,
  SPLINE_FLAT = 4,
};

enum t_spline_loop_behaviour : int32_t {
  SPLINE_LOOP_KEEP = 0,
  SPLINE_LOOP_REPEAT = 1,
  SPLINE_LOOP_BOUNCE = 2,
};

// The control tells its parent SPLINE_DRAGGED, SPLINE_EDITED and SPLINE_TYPE_CHANGED
// (t_widget_event_kind).
// The commands of the curve's context menu.
enum t_spline_menu_id : int32_t {
  SPLINE_MENU_REMOVE_SELECTED = 20000,
  SPLINE_MENU_RESET = 20001,
  SPLINE_MENU_SET_VALUES = 20002,
  SPLINE_MENU_TYPE_AKIMA = 20003,  // 20003 + curve type, up to 20007
  SPLINE_MENU_TYPE_FLAT = 20007,
  SPLINE_MENU_INSERT = 20008,
};
// The child index of the zoom-and-pan control.
constexpr int32_t SPLINE_ZOOMPAN_INDEX = 52;
// The child index of every curve pivot.
constexpr int32_t SPLINE_PIVOT_INDEX = 49;
// The unset play position.
constexpr float SPLINE_PLAY_UNSET = -33.0f;
// How many results each evaluation cache keeps.
constexpr size_t SPLINE_CACHE_ENTRIES = 1024;
// The most pivots a stored curve may bring.
constexpr size_t SPLINE_MAX_LOADED_PIVOTS = 4096;

class ktv_splinecontrol : public wxEvtHandler, public virtual ktv_widget {
 public:
  // Five pivots on the diagonal, loop behaviour keep, type Catmull.
  ktv_splinecontrol();
  // The given curve, loop behaviour keep, type Catmull.
  explicit ktv_splinecontrol(const std::vector<t_spline_point>& points);
  ~ktv_splinecontrol() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_SPLINECONTROL; }
  void on_child_event(const t_widget_event& event) override;
  void on_mouse(const t_pointer_event& event) override;
  void draw() override { draw_curve(true, {}); }
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  // ---- evaluation ----
  t_spline_point evaluate(double x);
  float evaluate_y(double x);
  double map_position(double x) const;

  // ---- editing ----
  void set_curve(const std::vector<t_spline_point>& points, t_spline_loop_behaviour loop);
  void set_curvetype(t_spline_curvetype type);
  void set_loop_behaviour(t_spline_loop_behaviour loop);
  void rebuild_curve();
  void reset_curve();
  void move_pivot_x(float x, float y);
  float get_previous_pivot_x(float x) const;
  float get_next_pivot_x(float x) const;
  void set_play_position(float p) { play_position = p; }
  void set_x_range(double min, double max);
  void set_y_range(double min, double max);
  void clear_pivots();
  // Hands every pivot of the list to the registry's deferred deletion and empties the list.
  static void release_pivots(std::vector<ktv_wptr<ktv_pivot>>& list);
  void sync_flat_ends();
  void mark_changed();
  // A new curve pivot: 0.04 by 0.04, kept in the unit square, this control its parent (index 49).
  ktv_pivot* create_pivot();

  // ---- GL face ----
  // The curve, its handles when editable, the play marker, the rulers and labels. Passive plots are
  // vertex arrays of x, y, r, g, b drawn in grey behind the curve.
  void draw_curve(bool editable, const std::vector<std::vector<float>>& passive_plots);
  void set_rulers(bool horizontal, bool vertical) {
    show_horizontal_ruler = horizontal;
    show_vertical_ruler = vertical;
  }
  void set_show_zoompan(bool on) { show_zoompan = on; }

  // ---- GUI face ----
  // Draws into the current GUI window; a size component of 0 or less takes the available region.
  // Too small for the ruler text, the editor shows only the curve and its menu.
  void imgui_editor(const std::string& id_prefix, float width, float height, bool editable,
                    const std::vector<std::vector<float>>& passive_plots);
  // The "CurvePopup" menu while it is open.
  void curve_popup(float canvas_x, float canvas_y, float canvas_w, float canvas_h);
  // The "Y value" and "X value" sliders over the selected pivots.
  void set_values_sliders();
  // Whether an editor of that size has room for its rulers and handles (ruler text width text_w).
  static bool imgui_editor_fits(float width, float height, float text_w) { return text_w < width && text_w < height; }

  // ---- editor ----
  // The context menu with the current curve type checked; popup_menu shows it at the pointer.
  wxMenu* build_popup_menu() const;
  void popup_menu();
  void run_menu_command(int32_t id);
  void insert_pivot();
  void remove_selected_pivots();
  // "Enter new value pair" for the selected pivots, in range units.
  void set_values_dialog();
  // Moves the selected pivots so that their mean lands on (x, y) in range units.
  void move_selected_to(double x, double y);
  void choose_curvetype(t_spline_curvetype type);
  void update_selection_labels();
  void update_ruler_labels();
  static std::string format_ruler_value(double v);
  // This curve's selected pivots.
  std::vector<ktv_pivot*> selected_pivots() const;
  // The mean unit position of the selected pivots; (0, 0) without a selection.
  std::pair<double, double> selected_mean() const;

  // ---- sampling ----
  // The curve samples for a face of width_px pixels: 15 x floor(max(floor(w / 2), 5) / 15) samples.
  static int sample_count(double width_px);
  void rebuild_gl_samples(double width_px);
  void rebuild_imgui_samples(double width_px);
  // The ImGui samples for the last width, rebuilt when dirty.
  std::vector<float> get_samples();
  // Keeps a pressed pivot 0.01 clear of its neighbours and the first pivot left of the second.
  void order_pivots();

  size_t eval_cache_size() const { return eval_cache.size(); }
  size_t eval_y_cache_size() const { return eval_y_cache.size(); }
  // The pivots' positions in list order.
  std::vector<t_spline_point> get_points() const;

  // ---- data ----
  std::vector<ktv_wptr<ktv_pivot>> pivots;
  t_spline_curvetype curvetype = SPLINE_CATMULL;
  t_spline_loop_behaviour loop_behaviour = SPLINE_LOOP_KEEP;
  bool gl_samples_dirty = true, imgui_samples_dirty = true;
  // Counts the curve's changes (every mark_changed): users that keep values of the curve compare it.
  uint64_t change_count = 0;
  ktv_curve_cache<t_spline_point> eval_cache{SPLINE_CACHE_ENTRIES};
  ktv_curve_cache<float> eval_y_cache{SPLINE_CACHE_ENTRIES};
  std::vector<t_spline_point> remembered_curve;
  t_spline_loop_behaviour remembered_loop_behaviour = SPLINE_LOOP_KEEP;
  float play_position = 0;
  std::pair<double, double> x_range{0, 1}, y_range{0, 1};
  std::vector<float> gl_vertices;  // x, y, r, g, b per vertex
  std::vector<float> imgui_samples;
  double imgui_width_px = 0;
  bool labels_dirty = true;
  ktv_zoompanctrl zoompan;
  bool show_horizontal_ruler = false, show_vertical_ruler = false, show_zoompan = false;
  std::array<std::string, 6> ruler_labels;  // y min, selected y, y max, x min, selected x, x max
  double selected_x = 0, selected_y = 0;
  bool single_selection = false;
  std::pair<double, double> popup_position{0, 0};
  std::vector<std::string> curvetype_names{"Akima", "Bezier", "Catmull", "Linear", "Flat"};

 private:
  void init_editor();
  void on_menu(wxCommandEvent& event) { run_menu_command(event.GetId()); }
  // y at x without the caches, for at least one pivot.
  double curve_y(double x);
  // The evaluator's copy of the pivots, kept between evaluations for its storage.
  std::vector<float> eval_flat_;
  t_curve_points eval_points_;
  void send_to_parent(t_widget_event_kind kind, float value = 0) const;
};
