#pragma once
// ktv_imgui_render_canvas: a pan-and-zoom surface inside a GUI window. A grid of 25 x 25 lines, 100
// canvas units apart, spans -1200..1200 canvas units on both axes. The wheel zooms about the pointer
// between min_zoom (the whole grid fits the shorter side) and 1.5; the left button pans while held,
// the right button pans by its distance from the press point; a double click toggles between zoom 1
// and 0.5 about the clicked point; zoom_to and animate_to ease to a target in 10 frames, ignoring
// the pointer meanwhile. The view is kept on the grid: along an axis where the grid is smaller than
// the view, the grid is centred.
//
// A canvas point c lies at screen point position + origin + c x zoom.

#include <utility>

using t_canvas_pair = std::pair<float, float>;

float smoothstep(float a);
float ease_in_out(float t);

class ktv_imgui_render_canvas {
 public:
  // One frame: places the canvas item, animates or handles input, draws the grid. True when an
  // animation step or a left-button pan changed the view.
  bool draw(t_canvas_pair position, t_canvas_pair size);

  // The canvas point under the mouse pointer, clamped to the grid; (0, 0) without a mouse position.
  t_canvas_pair mouse_position() const;
  t_canvas_pair to_canvas(t_canvas_pair point) const;
  // Moves the top-left corner p of a rectangle of that size so the rectangle lies on the grid.
  void clamp_rect(t_canvas_pair& p, t_canvas_pair rect_size) const;
  void zoom_to(t_canvas_pair c, float z);
  void animate_to(t_canvas_pair o, float z);
  void set_origin(t_canvas_pair o);
  void pan_by(t_canvas_pair d);
  void zoom_step_at(t_canvas_pair point, bool zoom_in);
  float min_zoom() const;
  void clamp_origin();
  // One animation step; true while the animation runs.
  bool step_animation();
  // The pointer: wheel and right button while the window is hovered, double click and left-button
  // pan while the canvas item is held. True for a left-button pan.
  bool handle_input();
  void draw_grid() const;

  float get_zoom_x() const { return zoom.first; }
  t_canvas_pair get_zoom() const { return zoom; }
  t_canvas_pair get_origin() const { return origin; }
  t_canvas_pair get_size() const { return size; }
  void set_zoom(float z) { zoom = {z, z}; }
  void set_zoom(t_canvas_pair z) { zoom = z; }
  // The grid's half size in canvas units (grid_extent x cell_size).
  float extent() const { return grid_extent * cell_size; }

  float grid_extent = 12.0f;
  float cell_size = 100.0f;
  t_canvas_pair zoom{1.0f, 1.0f};
  t_canvas_pair origin{300.0f, 300.0f};
  t_canvas_pair position{0, 0};
  t_canvas_pair size{0, 0};
  float zoom_step = 1.1f;
  bool animating = false;
  t_canvas_pair drag_start_origin{0, 0};
  t_canvas_pair target_origin{0, 0};
  t_canvas_pair target_zoom{1.0f, 1.0f};
  float max_zoom = 1.5f;

  // The animation's progress and start values, shared by all canvases.
  static float& animation_progress();
};
