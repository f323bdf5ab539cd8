#pragma once
// ktv_bitmask: the mask of the surface's output picture and its painter. The mask is a raster of
// width x height pixels (bytes blue, green, red, alpha; row 0 is row 0 of the mask texture) that
// the surface multiplies into its finished picture through the bitmask element, a warp element
// whose texture coordinates run over the mask's pixels. The painter paints dabs, crosshairs and
// filled polygons into the raster, uploads only what changed, keeps its own LZF-compressed undo
// history, and exchanges the mask as the "Bitmask" record and as picture files.
//
// GL work (texture, uploads, the polygon pass) needs the main GL context current; the texture is
// made and filled on first use, so the raster can be used without one. GUI thread only.

#include <GL/glew.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ktv_filesaveable.h"
#include "core/ktv_instancecounted.h"
#include "core/ktv_undoable.h"
#include "gl/ktv_gl_object.h"
#include "gl/ktv_glslproxy.h"
#include "mapping/ktv_keystone2element.h"
#include "widgets/ktv_eventreceiver.h"
#include "widgets/ktv_widget.h"

class TiXmlElement;
class TiXmlNode;

// The element that lays the mask onto the output: no name label, never duplicated or deleted.
class ktv_keystone2element_bitmask : public ktv_keystone2element {
 public:
  ktv_keystone2element_bitmask(const t_bbox& position, const t_bbox& uv, int32_t pivots_per_side, int32_t precision)
      : ktv_keystone2element(position, uv, pivots_per_side, precision, KEYSTONE2_BITMASK) {}
  void draw_name_label() override {}
  bool can_duplicate() override { return false; }
  bool can_delete() override { return false; }
  std::string get_type_name() override { return "Bitmask"; }
  void set_draw_color() override;
};

// One undo state of the mask: the raster LZF-compressed, or as it is (raw) when it does not
// compress. No data: the state could not be stored (no memory) and restores nothing.
struct t_bitmask_undo {
  std::shared_ptr<std::vector<uint8_t>> data;
  int64_t length = 0;
  bool raw = false;
};

// The tools.
enum t_bitmask_tool : int32_t {
  BITMASK_BRUSH = 0,
  BITMASK_CROSSHAIR = 1,
  BITMASK_CROSSHAIR_COMMENT = 2,
  BITMASK_POLYGON = 3
};

class ktv_bitmask : public ktv_widget,
                    public ktv_filesaveable,
                    public ktv_instancecounted<ktv_bitmask>,
                    public ktv_undoable<t_bitmask_undo>,
                    public ktv_mutual_exclusive_eventreceiver<wxMouseEvent>,
                    public ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent> {
 public:
  ktv_bitmask();
  ~ktv_bitmask() override;
  static void on_first_instance() {}
  static void on_last_instance() {}

  t_widget_type get_type() const override { return WIDGET_TYPE_BITMASK; }

  // ---- size ----
  // resize to the output size.
  void fit_to_output();
  // A white raster of the size, a new element and texture, one undo step. A size of 0, or one
  // beyond the GL texture limit (logged "LS004: ..."), leaves the painter without a raster; false
  // then.
  bool resize(int width, int height);
  // White raster, new texture and element, one undo step (also the "Reset" button).
  void reset();
  int get_width() const { return width_; }
  int get_height() const { return height_; }
  // The largest side a mask may have: the GL texture limit (16384 without a GL context).
  static int max_side();

  // ---- what the surface uses ----
  // The GL_TEXTURE_RECTANGLE of the mask, made and filled when needed; 0 without a raster.
  GLuint get_mask_texture();
  // Whether the mask texture, as last filled, is white everywhere (it then leaves the picture as it
  // is); false before the texture exists.
  bool mask_texture_is_white() const { return texture_white_; }
  ktv_wptr<ktv_keystone2element> get_element() const { return element_; }
  // One undo step of the painter's history (the surface's snapshots include the mask).
  void store_step_with_owner(int32_t mode) { store_undo_step(mode); }
  // The pen circle at the pointer (not for the polygon tool, unless on_output).
  void draw_pen_circle(bool on_output);
  void clear_polygon();

  // ---- painting ----
  // One dab of the current tool (brush or crosshair) centred at the mask coordinate (0..1); a
  // coordinate of (-1, -1) (no mask under the pointer) paints nothing.
  void paint_dab(double u, double v);
  // A release of the pointer at the mask coordinate and pointer position (0..1 of the painter's
  // rectangle, screen_width its width in pixels), as the tools handle it: the brush stores its
  // stroke, the crosshairs paint and store, the polygon gains a corner or is closed and filled. A
  // release with no mask under the pointer adds no polygon corner and draws no comment.
  void release(double u, double v, double x, double y, double screen_width);
  // A double click: the unfinished polygon is dropped.
  void double_click() { clear_polygon(); }
  // Fills the polygon of the mask points with the brightness (a GPU pass); the lists are emptied.
  void fill_polygon();
  // Uploads a part of the raster into the mask texture (when it exists).
  void upload_region(int x, int y, int w, int h);
  // The painter's panel (under the editor's "Bitmap" header).
  bool imgui_panel();

  // ---- view (inside the Mapping View's output square, the painter's bbox) ----
  // Picks the mask coordinate under the pointer, then draws the mapped output, the mask over it,
  // the unfinished polygon and the pen circle.
  void draw() override;
  // Moves update the pointer position; releases run the tool; the brush paints while dragged. A
  // move onto the painter takes the exclusive mouse and key input, leaving gives it back.
  void on_mouse(const t_pointer_event& event) override;
  // Only while the surface shows the painter (its "Bitmap" header is open) and no hovered view pans.
  bool is_input_enabled(const t_pointer_event& event) const override;
  // While the painter holds the input, raw mouse and key events go on to the hovered views (they
  // still pan, zoom and take their keys) and are consumed. Once the painter is no longer shown, it
  // gives the input back and passes the event on.
  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent event) override;
  // The coordinate pass: the element drawn with every fragment's mask coordinate as its colour;
  // false without the program. read_coordinate decodes a pixel of the bound framebuffer.
  bool draw_coordinates();
  std::pair<double, double> read_coordinate(int x, int y);
  // The mask coordinate under the pointer ((-1, -1): none) and the pointer position in the painter's
  // rectangle (from its left and top edges).
  double mask_u = 0, mask_v = 0;
  double pointer_x = 0, pointer_y = 0;

  // ---- record and pictures ----
  void save_xml(TiXmlNode* parent) override;
  // Reads the "Bitmask" child of the root; without one nothing changes.
  void load_xml(const TiXmlElement* root, uint32_t load_tag) override;
  // Exports the raster as a picture (format by extension); false for an unknown one.
  bool save_file(const std::string& path) override;
  // Imports a picture rescaled to the raster, with an undo step; true.
  bool load_file(const std::string& path) override;

  // ---- history ----
  t_bitmask_undo get_state() override;
  void set_state(t_bitmask_undo state) override;
  void free_state(t_bitmask_undo& state) override { state.data.reset(); }
  void undo() override { ktv_undoable<t_bitmask_undo>::undo(); }
  void redo() override { ktv_undoable<t_bitmask_undo>::redo(); }

  // ---- data ----
  std::vector<uint8_t> raster;
  int pen_weight = 100;
  int pen_size = 150;
  int sharpness = 10;
  int brightness = 0;
  int tool = BITMASK_BRUSH;
  float mask_view_opacity = 1.0f;
  std::vector<std::pair<double, double>> polygon_mask_points;
  std::vector<std::pair<double, double>> polygon_view_points;
  std::string comment_text;  // what the last "Crosshair with comment" release on the mask drew

 private:
  void grab_input(bool on);
  void upload_all();
  ktv_glslproxy* coordinate_program();
  void pick_mask_coordinate();
  bool near_first_corner() const;
  // A drawing step over the mask in the unit square that maps onto the raster (a GPU pass); the
  // result is read back into the raster (alpha 255) and uploaded.
  void render_into_mask(const std::function<void()>& step);
  // The comment text at the mask coordinate, in the brightness (a GPU pass).
  void draw_comment(double u, double v);

  int width_ = 0, height_ = 0;
  ktv_gl_texture texture_;
  bool texture_stale_ = true;
  bool texture_white_ = false;
  ktv_wptr<ktv_keystone2element> element_;
  std::shared_ptr<ktv_glslproxy> coordinate_program_;
  bool coordinate_program_tried_ = false;
  std::vector<uint8_t> scratch_;  // compression room of the undo states, kept between states
};

// Bytes of a w x h raster in 64 bits; -1 for a negative side.
int64_t bitmask_raster_bytes(int64_t width, int64_t height);
// The most pixels a "Bitmask" record may ask for (a 8192 x 8192 mask, 256 MB of raster).
constexpr int64_t BITMASK_RECORD_MAX_PIXELS = int64_t(1) << 26;
// Why a record's size is refused ("LS004: ..."): more pixels than BITMASK_RECORD_MAX_PIXELS, or a
// raster larger than its "data" text can unpack to (LZF gives at most 264 bytes for 3); empty when
// the size can be taken. Without data the mask is white and only the pixel bound counts.
std::string bitmask_record_size_refusal(int64_t width, int64_t height, const char* data);
// The mask coordinate of a picked pixel (bytes b, g, r, a); (-1, -1) when r + g + b is 0.
std::pair<double, double> bitmask_decode_pick(uint8_t b, uint8_t g, uint8_t r, uint8_t a);
