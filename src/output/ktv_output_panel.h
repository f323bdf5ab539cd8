#pragma once
// The operator's side of the output render, its GUI window "Output": a picture of the output that
// zooms (wheel, middle drag) and pans (left or right drag; a double click or the top bar's reset
// icon brings it back), a top bar with the local time, the running time (a press restarts it) and
// the switch between the plain mix ("Normal") and the projection-mapped picture ("Keystone"), and
// a footer with the tabs Transforms (the six transform sliders and Reset), Effects (the final effect
// and its parameters) and Audio (the output faders).
//
// The buttons are children of the render, so IO reaches them under "/ktv/render": "Reset" (child
// index 5) and "Runtime" (3); the view switch reports with index 2 without a name. The canvas
// height ("/dividers/render_window_divider" "delta") and the footer tab shown first ("/render/"
// "store_active_tab", selected the first time the footer shows; then the open tab) are kept between
// runs.
//
// GUI thread.

#include "controls/ktv_button.h"
#include "controls/ktv_choice.h"
#include "imgui/ktv_imgui_layout_widgets.h"
#include "output/ktv_output_faders.h"

#include <cstdint>
#include <string>

class ktv_output_render;

// A span of milliseconds as "HH:MM:SS", the hours going on past 24 ("25:00:00"); below 0 as 0.
std::string format_running_time(int64_t ms);
// The local time now as "HH:MM:SS".
std::string format_current_time();

// The zoom and pan of the picture, one for the program.
struct t_output_view {
  float zoom = 1;
  float pan_x = 0, pan_y = 0;
  float anchor_x = 0, anchor_y = 0;  // the pan when the left drag began
  bool reset_request = false;
};
t_output_view& output_view();

// Where the picture of an output of W x H goes in a canvas of cw x ch (already less its margin):
// fitted whole, times the zoom, its centre the canvas centre moved by the pan. {x, y, w, h} from the
// canvas's top-left corner.
struct t_output_picture_rect {
  float x = 0, y = 0, w = 0, h = 0;
};
t_output_picture_rect output_picture_rect(int W, int H, float cw, float ch, const t_output_view& view);

class ktv_output_panel {
 public:
  // Makes the buttons children of the render and reads the kept panel settings.
  explicit ktv_output_panel(ktv_output_render& render);
  // Stores the canvas height and the open footer tab.
  ~ktv_output_panel();
  ktv_output_panel(const ktv_output_panel&) = delete;
  ktv_output_panel& operator=(const ktv_output_panel&) = delete;

  // The window, when a GUI frame is in progress (nothing otherwise).
  void draw_window();
  void imgui_draw_panel();
  void imgui_transforms_tab();
  void imgui_effects_tab();
  void imgui_audio_tab();

  // The running time restarts at the frame clock now.
  void reset_running_time();
  int64_t running_time_ms() const;
  // An event of the running-time button: a double click, or a press or release that did not come
  // from the pointer over it (IO, the GUI), restarts the running time.
  void on_runtime_event(t_widget_event_kind kind);

  bool preview_final_effect() const { return preview_choice.getValue() > 0.5f; }
  bool keystone_view() const { return view_toggle.getValue() > 0.5f; }

  ktv_textbutton reset_button;
  ktv_textbutton current_time;
  ktv_textbutton runtime;
  ktv_toggleabletextbutton view_toggle;
  ktv_choice preview_choice{308, 371, 0, 64};
  ktv_output_faders faders;

  imgui_divider_state divider;
  int active_tab = 0;
  int64_t running_time_start_ms = 0;

 private:
  void draw_canvas();
  void draw_top_bar();
  void draw_footer();

  ktv_output_render& render_;
  bool stored_tab_selected_ = false;  // the stored tab is selected the first time the bar shows
  bool keep_stored_tab_ = false;      // a stored tab that does not exist stays stored
  int first_open_tab_ = -1;
};
