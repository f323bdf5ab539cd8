#pragma once
// Picking by colour: the candidates under the pointer are drawn with the id shader, each in a flat
// colour made of its id, and the one pixel under the pointer is read back and turned into the id
// again.
//
// Caller pattern: use_id_shader(); for the candidates numbered from 1, set_pick_id(n) and draw it;
// then read_pick_id at the pointer (mouse_position_gl_pixels). The result minus 1 indexes the
// candidates; kNothingPicked means no candidate is there.
//
// The 1 x 1 reader and the id shader are shared by all helpers: the first helper makes them, the
// last one deletes them. GUI thread only, with the shared GL context current.

#include "core/ktv_instancecounted.h"

class ktv_object_selection_render_helper : public ktv_instancecounted<ktv_object_selection_render_helper> {
 public:
  // The answer of read_pick_id for a black pixel.
  static constexpr int kNothingPicked = -33;

  ktv_object_selection_render_helper() = default;

  // Binds the id shader.
  void use_id_shader();
  // Binds the id shader and sets the colour of an id: its bytes 0, 1 and 2 as red, green and blue.
  void set_pick_id(int id);
  // Unbinds any program and reads the pixel at (x, y) of the current read buffer (GL window pixels,
  // y up): the id drawn there, or kNothingPicked.
  int read_pick_id(int x, int y);

  // False when the id shader could not be built (its reason is in the error log).
  static bool id_shader_ready();

  static void on_first_instance();
  static void on_last_instance();
};
