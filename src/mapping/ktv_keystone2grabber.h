#pragma once
// ktv_keystone2grabber: the base of the pixel grabbers, mapping elements that draw nothing into the
// output but read an axis-aligned rectangle of the mapped output back once per frame, shrunk on the
// GPU to a small grid of pixels, and hand it to lighting equipment (Art-Net, DMX).
//
// The rectangle is kept by four corner pivots: 0 at (x0, y0), 1 at (x0, y1), 2 at (x1, y0), 3 at
// (x1, y1); 0 and 3 are the masters, 1 and 2 always follow them. The grabbed picture is grab width x
// height pixels of 4 bytes (red, green, blue, alpha), row by row from the bottom edge up, each row
// left to right. The read-back is asynchronous and one grab late; until a grab has real pixels
// (after creation and after every change of the grab size) nothing is handed out.
//
// GUI thread only, with the main GL context current for the grab and the drawing.

#include <cstdint>
#include <utility>
#include <vector>

#include "controls/ktv_colormatrix_control.h"
#include "gl/ktv_framebuffer_grabber.h"
#include "mapping/ktv_keystone2element.h"

class ktv_keystone2grabber : public ktv_keystone2element {
 public:
  // element_type: KEYSTONE2_GRABBER_DMX or KEYSTONE2_GRABBER_ARTNET.
  explicit ktv_keystone2grabber(int32_t element_type);
  ~ktv_keystone2grabber() override;

  void draw_output_mesh() override;
  // The grab of the texture bound to GL_TEXTURE_2D over the grab rectangle (render_source_grab).
  void render_source() override;
  void render_source_grab();
  ktv_wptr<ktv_keystone2element> duplicate() override;
  bool can_duplicate() override { return false; }
  bool has_content_source() override { return false; }
  void grab_frame(uint8_t* bytes) override { copy_grabbed(bytes); }
  std::pair<int32_t, int32_t> get_grab_size() override { return {frame_grabber.width(), frame_grabber.height()}; }
  // The "Grabber Base" section: the rectangle in output pixels.
  void imgui_inspector() override;
  void draw() override;
  void on_child_event(const t_widget_event& event) override;

  virtual bool bind_grabbed_texture() { return false; }
  virtual bool init_new() = 0;
  virtual void set_grab_size(int32_t width, int32_t height);

  // The last read-back picture into bytes (width x height x 4); false, nothing copied, while there is
  // none with real pixels.
  bool copy_grabbed(uint8_t* bytes);
  // The rectangle of pivots 0 and 3 moved by the element position; throws "Null pointer" without them.
  std::pair<t_texture_point, t_texture_point> get_grab_rectangle() const;
  // Pivots 1 and 2 set from pivots 0 and 3.
  void square_rectangle();
  // The rectangle set to whole output pixels of an output of width x height (at least one pixel each
  // way); the element position becomes (0, 0).
  void set_pixel_bounds(int left, int right, int bottom, int top, int width, int height);
  // The picture handed out last (for scripts); empty before the first.
  const std::vector<uint8_t>& last_grabbed() const { return last_grabbed_; }

  ktv_framebuffer_grabber frame_grabber;

 protected:
  // The subclasses' colour matrix: its box in the bar's units.
  static void size_color_matrix_box(ktv_colormatrix_control& matrix);
  // One frame of a subclass: the mapped output grabbed, the picture read back and passed through the
  // colour matrix into corrected_ (width x height x 4 bytes), and shown in own_texture. False, with
  // nothing handed out, while there is no picture (grab size 0, or no real pixels back yet).
  bool grab_corrected(ktv_colormatrix_control& matrix);
  // Binds own_texture to GL_TEXTURE_2D.
  bool bind_own_texture();
  // The corrected picture of this frame into own_texture, for the Mapping View.
  void upload_preview(const uint8_t* rgba, int32_t width, int32_t height);
  std::vector<uint8_t> last_grabbed_;
  // The corrected picture of the last grab_corrected; kept, so that a frame makes no new buffer.
  std::vector<uint8_t> corrected_;
};

// The texture the grabbers sample: the mapped output (of the frame before). 0 when there is none.
unsigned int keystone2_grabber_source_texture();
