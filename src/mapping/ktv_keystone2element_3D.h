#pragma once
// ktv_keystone2element_3D: the mapping element that projects content onto a 3D model (OBJ or SVG)
// as seen from a calibrated video projector. It owns a small scene (the model with its handle, the
// planar texture projector and the projector camera); its 8 x 8 warp grid places the rendered
// picture in the output. Record "Keystone2Element3D" with the base element's record, the scene's
// records and the facet slots as children. Content reaches the model per facet: every triangle
// is assigned to one of up to 8 slots, each showing the mixed output, a track or a layer.
//
// Bounds of a record: the render size at most the GL texture limit, a slot's facet count at most
// KEYSTONE3D_MAX_FACETS and exactly what its data decodes to; a record past them reports LS002
// for that part and the rest loads. Children and attributes this program does not know are kept
// and written back.
//
// GUI thread, with the main GL context current.

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/arrstr.h>

#include "core/ktv_system.h"
#include "mapping/ktv_3D_camera.h"
#include "mapping/ktv_keystone2element.h"
#include "gl/ktv_gl_object.h"
#include "media/ktv_pooled_texture.h"

class TiXmlElement;
class FramebufferObject;
class Renderbuffer;

constexpr uint32_t KEYSTONE3D_MAX_FACETS = 1u << 20;
constexpr int32_t KEYSTONE3D_MAX_SLOTS = 8;
// The facet lookup: 512 x 512 RGBA bytes, byte f holding the slot of facet f.
constexpr uint32_t KEYSTONE3D_LOOKUP_BYTES = 512u * 512u * 4u;

// The off-screen passes, as bits of a request (and the order they run in).
enum t_keystone3D_pass : uint32_t {
  KEYSTONE3D_PASS_PICK_OBJECT = 1,
  KEYSTONE3D_PASS_PREVIEW = 2,
  KEYSTONE3D_PASS_SHADOW = 4,
  KEYSTONE3D_PASS_OUTPUT = 8,
  KEYSTONE3D_PASS_PICK_VERTEX = 0x10,
  KEYSTONE3D_PASS_PICK_FACET = 0x20,
};
// The passes one frame runs for a request and whether the scene changed: picks on request (a vertex
// or facet pick counts as a change), shadow and preview on a change or bit 2, the final pass always.
uint32_t keystone3D_passes_for(uint32_t request, bool changed);
// The most texels one output pixel of a warp mesh spans along x or y (the GL scale factor, above 1
// where the picture is shown scaled down): the mesh's vertex array (side x side vertices), the
// output and the texture sizes in pixels.
float keystone3D_mesh_texel_scale(const std::vector<float>& vertices, int side, int output_w, int output_h,
                                  int texture_w, int texture_h);
// The editor's perspective: 50 degrees vertical field of view, near 0.1, far 500.
glm::mat4 keystone3D_editor_projection(float aspect);
// The colour of a facet slot in the facet list (0..255 per channel).
std::array<int, 3> keystone3D_slot_colour(int slot);
// The shared programs of the 3D elements go (the last element was destroyed).
void keystone3D_release_programs();

enum t_keystone3D_view_mode : int32_t {
  KEYSTONE3D_VIEW_2D_WARP = 5999,
  KEYSTONE3D_VIEW_CALIBRATE = 6000,
  KEYSTONE3D_VIEW_SETUP = 6001,
  KEYSTONE3D_VIEW_FACETS = 6002,
};
enum t_keystone3D_projector_mode : int32_t { KEYSTONE3D_UV_FROM_OBJ = 6009, KEYSTONE3D_UV_FROM_PROJECTOR = 6010 };
enum t_keystone3D_preview : int32_t {
  KEYSTONE3D_PREVIEW_WHITE = 6019,
  KEYSTONE3D_PREVIEW_BLACK = 6020,
  KEYSTONE3D_PREVIEW_OUTPUT = 6021,
};

// What one facet slot shows: 0 the mixed output, 1 a track, 2 a layer (0-based indices).
struct t_facet_slot_content {
  int32_t slot_render_track_layer = 0;
  int32_t slot_track_index = 0;
  int32_t slot_layer_index = 0;
  bool operator==(const t_facet_slot_content&) const = default;
};

// A screen rectangle x, y, w, h.
struct t_rect4i {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const t_rect4i&) const = default;
};

struct t_keystone_3d_undoable {
  float view[9] = {};
  t_selected_vertices selected_vertices;
  std::map<int32_t, t_facet_slot_content> facet_content;
  std::map<int32_t, std::set<int32_t>> facet_assignments;
  std::shared_ptr<void> base_state;
};

class ktv_keystone2element_3D : public ktv_keystone2element, public ktv_instancecounted<ktv_keystone2element_3D> {
 public:
  ktv_keystone2element_3D();
  ~ktv_keystone2element_3D() override;

  static void on_first_instance() {}
  static void on_last_instance() { keystone3D_release_programs(); }

  // The surface's "Keystone 3D": the display of "/keystone/" "widget3D_monitordefault" (an index
  // past the list falls back to 0, "Simulate with render size") and the default model path.
  static ktv_keystone2element_3D* create();
  // Display rectangle and render rectangle; the model path.
  void set_up(const t_rect4i& display, const t_rect4i& render, const std::string& model_path);
  void set_render_rect(const t_rect4i& rect);
  static std::string get_default_model_path();
  // The displays as the creation panel lists them; the first is the render size.
  static wxArrayString list_outputs();
  // The displays with their rectangles, index 0 the render size.
  static std::vector<t_monitor_info> output_displays();
  static void imgui_creation_panel();

  // ---- element operations ----
  void on_remove() override {}
  void draw_output_mesh() override;
  void draw_uv_view() override {}
  void bind_output_texture() override;
  void bind_view_texture() override;
  void render_source() override;
  // The scene is the element's picture: its passes run every output frame.
  void render_own_picture() override { render_source(); }
  ktv_wptr<ktv_keystone2element> duplicate() override;
  bool can_duplicate() override { return false; }
  bool has_content_source() override { return false; }
  void setup_evaluators(bool, bool) override { ktv_keystone2element::setup_evaluators(false, false); }
  void cycle_mode() override;
  // The scene's editors: model, texture projector and projector camera, and the calibration from
  // the model's positioned vertices.
  void imgui_inspector() override;

  // ---- widget ----
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  std::string get_id_string() const;
  std::shared_ptr<void> get_state() override;
  void set_state(std::shared_ptr<void> state) override;

  void request_passes(uint32_t bits) { render_request |= bits; }

  // ---- rendering ----
  void render_pass(uint32_t kind);
  void render_lookup();
  void pick_object_pass();
  void pick_vertex_pass();
  void pick_facet_pass();
  void draw_floor();
  void draw_setup_view();
  void draw_calibrate_view();
  void draw_facet_view();
  void render_shadow_depth();
  GLuint get_raster_texture();
  // The texture a slot shows (the entry is made when absent): the mixed output, a track's or a
  // layer's preview, black for a track or layer that does not exist.
  GLuint slot_texture(int32_t slot);
  // The lookup bytes of the facet assignments into a block of KEYSTONE3D_LOOKUP_BYTES; false (and
  // M007 for each) when an index lies past the lookup.
  bool fill_facet_lookup(uint8_t* block) const;
  // Uploads the lookup when the assignments changed since the last upload.
  void upload_facet_lookup();
  void mark_facets_changed() { lookup_dirty_ = true; }
  void editor_matrices(glm::mat4& projection, glm::mat4& view) const;
  void shadow_light_matrices(glm::mat4& projection, glm::mat4& view) const;
  bool scene_changed();
  // Whether this frame samples the final picture scaled down (the Mapping View is shown, or the
  // warp mesh spans more than one texel per output pixel somewhere); its finer levels are made then.
  bool output_needs_mip_levels();
  void set_output_mip_levels(bool on);
  bool output_mip_levels() const { return output_mip_levels_; }
  std::pair<int, int> pointer_pixel() const;
  void release_gl_objects();

  // ---- editing ----
  void draw() override;
  void imgui_element_popup();
  void imgui_calibrate_section();
  void imgui_facets_section();
  void imgui_setup_section();
  bool is_input_enabled(const t_pointer_event& event) const override;
  void on_mouse(const t_pointer_event& event) override;
  void on_pointer_over(const t_pointer_event& event);
  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent event) override;
  void placement_step();
  void begin_vertex_placement(int32_t index);
  void end_vertex_placement();
  void apply_vertex_placement();
  void paint_facet();
  void reset_view();
  void reset_2d_warp();
  void open_popup();
  void set_input_grab(bool grab);
  void zoom_view(float factor);
  void orbit_view(float yaw_degrees, float pitch_degrees);
  void drag_view(double x, double y);
  void draw_calibration_marks();
  // Arrow, Tab, Enter and Escape of the vertex placement (a wx key code); Shift from the key state.
  void placement_key(int key_code);

  uint32_t last_passes = 0;  // the passes the last render_source ran
  uint32_t lookup_uploads = 0;
  static inline int calibrate_radio_index = 0;
  static inline bool warp_pointer_flag = false;

  double reset_position[2] = {0.5, 0.5};
  uint32_t render_request = 2;
  int32_t keystone3D_element_preview_texture = KEYSTONE3D_PREVIEW_WHITE;
  GLuint preview_texture = 0;
  GLuint pick_texture = 0;
  GLuint output_texture = 0;
  ktv_gl_texture shadow_depth_texture;
  GLuint depth_renderbuffer = 0;
  bool show_texture_projection_shape = true;
  bool show_projector_with_target = true;
  int32_t current_projector_mode = KEYSTONE3D_UV_FROM_OBJ;
  int32_t view_mode = KEYSTONE3D_VIEW_SETUP;
  t_rect4i creation_rect;
  t_rect4i render_rect;
  std::unique_ptr<ktv_filebased_3D_object_with_handle> model;
  std::unique_ptr<ktv_widget3D_texture_projector_shape_planar> texture_projector;
  std::unique_ptr<ktv_widget3D_camera> camera;
  float pointer_point[2] = {0, 0};
  int32_t placing_vertex = KTV_3D_NO_VERTEX;
  int32_t marked_vertex = KTV_3D_NO_VERTEX;
  int32_t output_modelviewprojectionmatrix = 0;
  glm::mat4 calib_proj{1.0f};
  glm::mat4 calib_view{1.0f};
  GLuint lookup_texture = 0;
  // The textures behind preview_texture, pick_texture, output_texture and lookup_texture, in that
  // order: lent by the pool, or the element's own when there is no media cache.
  std::array<ktv_pooled_texture, 4> pooled_textures_;
  std::array<ktv_gl_texture, 4> own_textures_;
  uint32_t facet_slot_count = 8;
  int32_t selected_slot = 1;
  std::map<int32_t, t_facet_slot_content> facet_content;
  std::map<int32_t, std::set<int32_t>> facet_assignments;
  glm::vec3 eye{0, 0, 0};
  glm::vec3 look{0, 0, 0};
  glm::vec3 up{0, 0, 0};
  double press_point[2] = {0, 0};
  glm::mat4 pass_projection{1.0f};
  glm::mat4 pass_view{1.0f};

 private:
  void read_facets(const TiXmlElement& element);
  std::unique_ptr<FramebufferObject> main_fbo_;
  std::unique_ptr<FramebufferObject> shadow_fbo_;
  std::unique_ptr<Renderbuffer> depth_renderbuffer_;
  bool lookup_dirty_ = true;
  bool output_mip_levels_ = true;        // GL_TEXTURE_MAX_LEVEL of output_texture above 0
  std::vector<double> texel_scale_key_;  // what texel_scale_ was measured for
  float texel_scale_ = 0;
  // The record's content this program does not read, written back by save_xml.
  std::unique_ptr<TiXmlElement> unknown_;
};

// The largest render size a record may ask for (the GL texture limit, a fixed bound without GL).
int32_t keystone3D_max_render_size();
// The element rectangle (normalised, y up) of a display rectangle in an output of W x H whose
// frame starts at the given screen point (when there is an output frame); M004 and the whole
// output when it does not fit.
t_bbox keystone3D_element_rect(t_rect4i display, int W, int H, bool has_output_frame, int frame_x, int frame_y);
