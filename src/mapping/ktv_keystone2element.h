#pragma once
// ktv_keystone2element: one warp element of the projection-mapping surface, the base of every mapping
// element kind. A square grid of n x n keystone pivots (2..8 per side) shapes a quadrilateral region
// of the output, through which the picture of a track, a layer or the whole mixed output is drawn.
//
// Coordinates: the output is the unit square, y up. The element's own pivot (its ktv_pivot part) is
// the element position; every keystone pivot position is relative to it.
//
// Ownership: g_keystone2_elements holds the one owning reference of every element made through
// keystone2_make_element, from its creation until the mapping surface goes
// (keystone2_clear_element_registry, then keystone2_clear_pivot_registry). The surface's list,
// selections and undo states hold ktv_wptr, so an element taken out of the list, and the pivots an
// element replaced, can be brought back by undo as the same objects.
//
// Undo: the element's history holds copies of the geometry block (pivot list included) and its
// position; the pivots keep histories of their own. While a state is restored,
// g_keystone2_sync_depth is raised so that the pivots do not report each write.
//
// GUI thread only; the registries have no lock.

#include <GL/glew.h>
#include <wx/event.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ktv_instancecounted.h"
#include "core/ktv_values.h"
#include "gl/ktv_gl_object.h"
#include "mapping/ktv_keystone2pivot.h"
#include "widgets/ktv_eventreceiver.h"
#include "widgets/ktv_ioreceiver_widget.h"
#include "widgets/ktv_widgetresolver.h"

class wxStringTokenizer;
class ktv_keystone2element;

// Element kinds, stored in every element and its record.
enum t_keystone2element_type : int32_t {
  KEYSTONE2_ELEMENT = 0,
  KEYSTONE2_BITMASK = 1,
  KEYSTONE2_SOFTEDGE = 2,
  KEYSTONE2_BLACKLEVEL = 3,
  KEYSTONE2_GRABBER_DMX = 4,
  KEYSTONE2_GRABBER_ARTNET = 5,
};

// Construction modes: locked, the whole element dragged, the pivots drawn and dragged.
enum t_keystone2_construction_mode : int32_t {
  KEYSTONE2_MODE_LOCK = 0,
  KEYSTONE2_MODE_ELEMENT = 1,
  KEYSTONE2_MODE_PIVOT = 2,
};

// What a file may hold: pivots per side, mesh subdivisions per side, scale in percent. Values outside
// are brought into range when a record is read.
constexpr int32_t KEYSTONE2_PIVOTS_MIN = 2, KEYSTONE2_PIVOTS_MAX = 8;
constexpr int32_t KEYSTONE2_PRECISION_MIN = 2, KEYSTONE2_PRECISION_MAX = 128;
constexpr int32_t KEYSTONE2_SCALE_MIN = 1, KEYSTONE2_SCALE_MAX = 200;

// Child indices under the element.
constexpr int32_t KEYSTONE2_CHILD_DELETE = 10002;
constexpr int32_t KEYSTONE2_CHILD_TRACK = 10003;
constexpr int32_t KEYSTONE2_CHILD_LAYER = 10004;
constexpr int32_t KEYSTONE2_CHILD_NAME = 10010;
constexpr int32_t KEYSTONE2_CHILD_UV = 10011;

// The attributes of a mesh vertex (8 floats: x, y; r, g, b, a; u, v).
enum t_keystone2_mesh_attribute : int32_t {
  KEYSTONE2_MESH_POSITION = 0,
  KEYSTONE2_MESH_TEXCOORD = 1,
  KEYSTONE2_MESH_COLOR = 2,
};
constexpr size_t KEYSTONE2_MESH_VERTEX_FLOATS = 8;

// The geometry and settings block; undo states copy it whole.
struct t_ktv_keystone2element_base {
  t_ktv_keystone2element_base() = default;
  t_ktv_keystone2element_base(const t_ktv_keystone2element_base&) = default;
  t_ktv_keystone2element_base& operator=(const t_ktv_keystone2element_base&) = default;
  virtual void set_construction_mode(int32_t mode) { construction_mode = mode; }

  t_bbox position_bounds;  // where a fresh grid spreads; after loading, the pivots' bounding box
  t_bbox uv_bounds;        // the same for the UVs
  int32_t iprecision = 10;
  int32_t inumpivots = 2;
  int32_t iscale = 100;
  int32_t applied_scale = 100;  // the iscale the pivot positions reflect now
  float fopacity = 0.2f;
  float frotation = 0;  // hundredths of a degree
  float applied_rotation = 0;
  std::vector<ktv_wptr<ktv_keystone2pivot>> pivots;  // column by column: (c, r) is r + c * n
  int32_t construction_mode = KEYSTONE2_MODE_LOCK;

 protected:
  ~t_ktv_keystone2element_base() = default;
};

// One undo state of an element: the block and the element position.
struct t_ktv_keystone2element_undoable : t_ktv_keystone2element_base {
  explicit t_ktv_keystone2element_undoable(const t_ktv_keystone2element_base& block)
      : t_ktv_keystone2element_base(block) {}
  virtual ~t_ktv_keystone2element_undoable() = default;
  double x = 0, y = 0;
};

// The element's handle that moves every pivot UV in the UV View.
class ktv_uvpivot : public ktv_pivot,
                    public ktv_mutual_exclusive_eventreceiver<wxMouseEvent>,
                    public ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent> {
 public:
  explicit ktv_uvpivot(ktv_keystone2element* element) : element(element) {}
  t_widget_type get_type() const override { return WIDGET_TYPE_PIVOT; }
  // Not while Alt is held (the views pan then); otherwise as its element's pointer gate.
  bool is_input_enabled(const t_pointer_event& event) const override;
  // Takes the grabs while the pointer is over it, opens the element's popup on a right release,
  // drags the UVs.
  void on_mouse(const t_pointer_event& event) override;
  // While it holds the grabs, events go on to the hovered view.
  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent event) override;

  ktv_keystone2element* element;  // not owned
};

// What elements need of the element control panel that the surface registers.
class ktv_keystone2element_panel {
 public:
  virtual void refresh() = 0;
  virtual void clear_elements() = 0;

 protected:
  ~ktv_keystone2element_panel() = default;
};

class ktv_keystone2element : public wxEvtHandler,
                             public t_ktv_keystone2element_base,
                             public ktv_instancecounted<ktv_keystone2element>,
                             public ktv_selectablepivot<ktv_keystone2element>,
                             public ktv_mutual_exclusive_eventreceiver<wxMouseEvent>,
                             public ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent> {
 public:
  // Use keystone2_make_element: the element registry must own every element.
  ktv_keystone2element(const t_bbox& position, const t_bbox& uv, int32_t pivots_per_side, int32_t precision,
                       int32_t element_type);
  ~ktv_keystone2element() override;

  static void on_first_instance() {}
  static void on_last_instance() {}

  // ---- element operations ----
  virtual void on_remove() {}
  virtual void hook_32() {}
  // A new plain element read from this element's record; throws "M010: Cannot duplicate keystone2
  // element" on any failure.
  virtual ktv_wptr<ktv_keystone2element> duplicate();
  virtual bool can_duplicate() { return true; }
  virtual bool can_delete() { return true; }
  virtual bool has_content_source() { return true; }
  // "Element" for type 0, "Softedge" for type 2, else "Unknown".
  virtual std::string get_type_name();
  // get_type_name through the translation catalogue.
  std::string translated_type_name();
  virtual void grab_frame(uint8_t* /*bytes*/) {}
  virtual std::pair<int32_t, int32_t> get_grab_size() { return {0, 0}; }
  virtual void hook_52() {}
  // Also locks the UV base pivot against dragging exactly in Lock mode.
  void set_construction_mode(int32_t mode) override;

  // ---- geometry ----
  void get_pivots(std::vector<ktv_wptr<ktv_keystone2pivot>>& out) const;
  // The pivot named by "col", column, "row", row (1-based); empty for anything else.
  ktv_wptr<ktv_keystone2pivot> find_pivot(t_address_elements tokens) const;
  ktv_wptr<ktv_keystone2pivot> find_pivot(wxStringTokenizer& tokens) const;
  void mark_geometry_changed() { geometry_changed = true; }
  // A grid of inumpivots per side over the bounds; unless fresh (or without pivots) resampled
  // bilinearly from the current grid. The old pivots stay alive in the pivot registry.
  void rebuild_pivots(bool fresh);
  // Turns the pivots about the element position by frotation - applied_rotation, undistorted in
  // output pixels.
  void apply_rotation();
  // Scales the pivot positions by iscale / applied_scale.
  void apply_scale();
  // One undo step of the element, then one of every pivot (forced: also while recording is
  // suspended). (Hides the history's own store_undo_step(mode).)
  void store_undo_step(bool force);

  // ---- mesh ----
  // Rebuilds the mesh when the geometry changed, then draws it with colours and texture
  // coordinates.
  virtual void draw_output_mesh();
  // The mesh's triangles, translated by the element position.
  virtual void draw_triangle_mesh();
  // Bounding boxes of the pivot positions (the element's box) and UVs (the UV base pivot's box),
  // then the vertices and indices into the GL buffers; clears geometry_changed. GL context current.
  void rebuild_mesh();
  // One attribute of the (p + 1) x (p + 1) patch samples into vertices (vertex (m, k) at
  // (m * (p + 1) + k) * stride + offset; m along the rows of the grid, k along its columns).
  void evaluate_mesh_attribute(int32_t kind, size_t offset, size_t stride, std::vector<float>& vertices) const;
  // The whole vertex array, KEYSTONE2_MESH_VERTEX_FLOATS per vertex; colours with alpha 1.
  std::vector<float> build_mesh_vertices() const;
  // Two triangles per cell (6 p^2), then every vertex in order, then every vertex column by column.
  static std::vector<uint32_t> build_mesh_indices(int32_t precision);
  // A helper image instead of the content source.
  bool uses_helper_image() const;
  // The pivot's texture coordinate: its grid place for a helper image sampled without the UVs,
  // otherwise its UV (plus the UV base pivot when asked).
  std::pair<double, double> texture_coordinate(const ktv_keystone2pivot& p, bool with_offset) const;
  // iprecision within what a mesh can hold.
  int32_t mesh_precision_for_build() const;

  // ---- content ----
  // The texture the element shows: a helper image of the skin when one is chosen; else the mixed
  // output (track 0), the track's or layer's preview, or the placeholder when that track or layer
  // does not exist. Soft edges show their own texture, other kinds the placeholder.
  virtual GLuint get_content_texture();
  // Binds get_content_texture to GL_TEXTURE_2D of the active unit.
  virtual void bind_content_texture();
  virtual void bind_output_texture() { bind_content_texture(); }
  virtual void bind_view_texture() { bind_content_texture(); }
  // Per frame: a track or layer source renders its preview at the output render size.
  virtual void render_source();
  // Per output frame in which the surface's update did not render the sources: an element whose
  // picture is its own off-screen render brings it up to date; the others have nothing to do.
  virtual void render_own_picture() {}

  // ---- editor views ----
  // The Mapping View: the patch filled with the bound texture at fopacity, the grid, the outline,
  // the pivot handles in Pivot Mode, the name label and the element's popup.
  void draw() override;
  // The UV View: the element's area in translucent red with its outline and, in Pivot Mode, the UV
  // handles; only when bshow_in_uv.
  virtual void draw_uv_view();
  // The name label with its leader line to the nearest corner pivot, when it is to be shown.
  virtual void draw_name_label();
  // The element's context popup at the pointer: the name, the mode buttons and the inspector.
  virtual void imgui_popup();
  // Outside Lock mode, or while the element or its label is hovered (the label only while no
  // widget holds the pointer), or while the label is pressed.
  bool name_label_shown();

  // ---- the patch through the GL evaluators (editor views) ----
  // Loads the vertex, texture-coordinate and colour maps of the pivots (UVs as vertices when asked,
  // the colour alpha replaced by fopacity for plain and bitmask elements when asked) and the grid of
  // iprecision steps; draws nothing.
  virtual void setup_evaluators(bool alpha_from_opacity, bool use_uv);
  // The loaded patch filled, coloured by the colour map.
  virtual void draw_fill();
  // The loaded patch's wireframe in grey, outside Lock mode and not for bitmasks.
  virtual void draw_grid();
  // The four boundary curves of the pivot positions (or UVs) in the selection colour.
  using ktv_widget::draw_outline;
  virtual void draw_outline(bool use_uv);
  // One Bezier curve of inumpivots control points, stride floats apart.
  virtual void draw_curve(const float* points, int32_t stride);
  // Orange while the element is selected, grey otherwise.
  virtual void set_draw_color();

  // ---- undo ----
  std::shared_ptr<void> get_state() override;
  void set_state(std::shared_ptr<void> state) override;

  // ---- widget ----
  t_widget_type get_type() const override { return WIDGET_TYPE_KEYSTONE2ELEMENT; }
  std::string get_name() const override { return keystone_element_name; }
  void on_child_event(const t_widget_event& event) override;
  void write_reply(osc::OutboundPacketStream& reply) override;
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  // ---- inspector (the popup and the element list) ----
  virtual void imgui_inspector();
  virtual void imgui_content();
  virtual void imgui_helpers();
  virtual void imgui_show_in_uv();
  virtual void imgui_mode_buttons();
  // True when clicked.
  virtual bool imgui_duplicate_button();
  virtual bool imgui_delete_button();
  // One row of the editor's element list, a drop target and drag source for reordering.
  bool imgui_list_entry(int32_t index);
  // The inspector's fields, each one undo step: scale 1..200, pivots per side 2..8 (Pivot Mode),
  // mesh grade 2..128 (the pivots resampled).
  void inspector_set_rotation(float hundredths);
  void inspector_set_scale(int32_t scale);
  void inspector_set_pivots(int32_t pivots_per_side);
  void inspector_set_grade(int32_t grade);
  // Helper image and resolution chosen by index into the shared lists (-1 keeps the value).
  void inspector_set_helper(int32_t image_index, int32_t resolution_index);

  // ---- interaction ----
  // Pointer-over, double click and the right button always pass; other events only in Element Mode
  // while the views do not pan.
  bool accepts_pointer_event(const t_pointer_event& event) const;
  // The gate, for the surface's hovered element only.
  bool is_input_enabled(const t_pointer_event& event) const override;
  // Press selects, a double click cycles the modes, a right release opens the popup, pointer-over
  // and pointer-left take and release the grabs; in Element Mode the element is dragged.
  void on_mouse(const t_pointer_event& event) override;
  // Lock, Element Mode, Pivot Mode, Lock; selected outside Lock, with none of its pivots.
  virtual void cycle_mode();
  // The selected pivots (or UV pivots) move one column (left, right) or row (up, down), wrapping.
  void step_pivot_selection(int key_code, bool uv_pivots);
  // "New Element Name": a non-empty answer becomes the name.
  void rename_dialog();
  // While the element holds the grabs, events go on to the hovered view.
  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent event) override;

  // ---- data ----
  std::string helper_texture = "Video";
  std::string helper_texture_size;
  bool use_element_uv = true;
  int32_t type;
  std::string keystone_element_name;
  uint32_t own_texture = 0;
  bool geometry_changed = true;
  int32_t video_track_number = 0;  // 1-based; 0 the whole mixed output
  int32_t video_layer_number = 0;  // 1-based; 0 the whole track
  ktv_ioreceiver_widget_indexed track_receiver;
  ktv_ioreceiver_widget_indexed layer_receiver;
  bool bshow_in_uv;
  ktv_uvpivot uv_pivot;
  ktv_pivot name_pivot;
  int32_t mesh_curve_type = 0;
  ktv_gl_vertex_array vao;
  ktv_gl_buffer vertex_buffer, index_buffer;
  int32_t mesh_triangle_indices = 0;  // of the mesh in the buffers
  // Every pivot made for this element (also those a rebuilt grid replaced), so that the element's
  // end reaches its own pivots without looking through the registry of all of them.
  std::vector<std::weak_ptr<ktv_keystone2pivot>> made_pivots;

 protected:
  // Reads the record's attributes and children into the element (the reader's steps without its
  // error handling).
  void read_record(const TiXmlElement& element, uint32_t load_tag);
  void clear_pivots() { pivots.clear(); }
};

// ---- program-wide state ----

// Owns every element made through keystone2_make_element, ordered by address.
extern std::set<std::shared_ptr<ktv_keystone2element>> g_keystone2_elements;
// The element control panel of the surface, or null.
extern ktv_keystone2element_panel* g_keystone2_element_control;
// Helper-image resolutions (folder names), filled by the element control bar.
extern std::vector<std::string> g_keystone2_helper_resolutions;
// "Video" and the helper image names; "All Tracks" and "Track 1" ...; "All Layers" and "Layer 1" ...
// Filled by the element control bar.
extern std::vector<std::string> g_keystone2_helper_images;
extern std::vector<std::string> g_keystone2_track_items;
extern std::vector<std::string> g_keystone2_layer_items;
// "Lock", "Element Mode", "Pivot Mode", translated.
const std::vector<std::string>& keystone2_mode_labels();
// How the construction modes are reached (double clicks on the element), for the "(?)" helps.
std::string keystone2_mode_help();

// A new element of kind T owned by g_keystone2_elements.
template <class T, class... A>
T* keystone2_make_element(A&&... arguments) {
  auto element = std::make_shared<T>(std::forward<A>(arguments)...);
  g_keystone2_elements.insert(element);
  return element.get();
}
// The surface's default element: a plain 2 x 2 element over (-0.5, -0.5)-(0.5, 0.5) with UVs over
// the unit square and 10 mesh subdivisions.
ktv_keystone2element* keystone2_make_default_element();

void keystone2_set_element_control(ktv_keystone2element_panel* panel);
// Empties the registered panel's element list.
void keystone2_clear_element_control();
// Destroys every element (the surface's destructor, before keystone2_clear_pivot_registry).
void keystone2_clear_element_registry();
// Destroys every keystone pivot and forgets the panel.
void keystone2_clear_pivot_registry();

// A 1 x 1 opaque black texture shown for a source that does not exist; made on first use, with the
// GL context current, and kept.
GLuint keystone2_placeholder_texture();
// The picture the output render hands the mapping while it renders (the mixed output); 0 outside.
extern GLuint g_keystone2_mixed_input;
// The mixed output as the mapping sees it: the picture handed in while the output renders, else the
// render's current output, else the black placeholder.
GLuint keystone2_mixed_output_texture();

// The output size in pixels (the host's render size; without a host the configured output window
// size), each at least 1.
std::pair<int, int> keystone2_output_size();
