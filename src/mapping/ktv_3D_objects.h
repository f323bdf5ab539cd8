#pragma once
// The pickable objects of a 3D mapping element's scene and their GPU picking.
//
// ktv_3D_vao_object holds a mesh's GL vertex array and buffers, its bounds and its list of unique
// vertices; ktv_filebased_3D_object is a mesh read from a file. ktv_3D_selectable_object is
// anything the mouse can point at: it has a unique id (the running count of constructed objects,
// from 1, never reused), the set of its selected vertices and the id passes of the picking.
// ktv_3D_selectable_group is a pickable assembly (a handle, the camera, a model with its handle)
// whose mouse receiver holds the mouse while one of its members is under the pointer.
//
// Picking is colour picking: the caller binds a framebuffer cleared to black, draws with one of
// the id programs and reads back the pixel under the mouse. An id is stored in the red, green and
// blue bytes (red the lowest), so ids up to 16777215 are told apart and black means nothing.
// Channel 0 holds an object id, channel 1 a triangle index + 1, channel 2 a unique-vertex index + 1.
//
// Vertex numbering (part of the file format: "SelectedVertex" records store these indices): every
// vertex position of the mesh is taken, the list is sorted exactly by z, then y, then x, and each
// point whose three coordinates all lie within FLT_EPSILON of the last point kept before it is
// merged into that point. The exact sort is a strict weak ordering, so the same positions give
// the same list in any input order.
//
// GUI thread only, with the scene's GL context current for every drawing operation. Without GL
// (tests of records) the meshes keep their lists and bounds and make no GL objects.

#include <GL/glew.h>
#include <wx/event.h>

#include <glm/glm.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/ktv_instancecounted.h"
#include "gl/ktv_gl_object.h"
#include "widgets/ktv_eventreceiver.h"

class TiXmlElement;
class TiXmlNode;
class ktv_glslproxy;
class ktv_pbo_readback;

// "No vertex".
constexpr int32_t KTV_3D_NO_VERTEX = -33;

// True when GL entry points beyond 1.1 are loaded (a context was made and GLEW initialised).
bool keystone3D_gl_ready();

// The vertex numbering described above.
std::vector<glm::vec3> keystone3D_number_vertices(std::vector<glm::vec3> points);

// The colour of an id (R, G, B, 1), each byte / 255, and an id of the three bytes of a pixel.
glm::vec4 keystone3D_id_colour(uint32_t id);
uint32_t keystone3D_decode_id(uint8_t r, uint8_t g, uint8_t b);

class ktv_3D_vao_object {
 public:
  ktv_3D_vao_object() = default;
  ktv_3D_vao_object(const ktv_3D_vao_object&) = delete;
  ktv_3D_vao_object& operator=(const ktv_3D_vao_object&) = delete;
  virtual ~ktv_3D_vao_object();
  virtual void build_unique_vertices() {}

  // Deletes the vertex array and the three buffers; lists and bounds stay.
  void release_gl();
  glm::vec3 inverse_extents() const;
  // The uniform scale that makes the bounding box's largest side 1.
  float fit_scale() const;
  // (-(min.x + max.x) / 2, 0, -(min.z + max.z) / 2).
  glm::vec3 center_offset() const;
  // (0, 0, 0) past the end.
  glm::vec3 unique_vertex(size_t index) const;
  // Numbers the points (keystone3D_number_vertices) into the list and fills its buffer.
  void set_unique_vertices(std::vector<glm::vec3> points);

  ktv_gl_vertex_array vertex_array;
  ktv_gl_buffer vertex_buffer;
  ktv_gl_buffer index_buffer;
  ktv_gl_buffer unique_vertex_buffer;
  bool has_normals = false;
  bool has_texture_coordinates = false;
  int32_t needs_generated_texture_coordinates = 1;
  std::vector<glm::vec3> unique_vertices;
  glm::vec3 bounds_min{0, 0, 0};
  glm::vec3 bounds_max{0, 0, 0};
};

class ktv_filebased_3D_object : public virtual ktv_3D_vao_object {
 public:
  virtual std::string get_filename() const { return filename; }
  virtual bool load_file(const std::string& path) = 0;

  std::string filename;
};

// One selected vertex of a model.
struct t_selected_vertex {
  virtual ~t_selected_vertex() = default;
  virtual void save_xml(TiXmlNode* parent) const;
  virtual void load_xml(const TiXmlElement* element, uint32_t load_tag);

  int32_t id = 0;
  bool is_positioned = false;
  glm::vec2 p2D{0, 0};
  glm::vec3 vertex{0, 0, 0};
};

using t_selected_vertices = std::map<int32_t, t_selected_vertex>;

class ktv_3D_selectable_object : public ktv_instancecounted<ktv_3D_selectable_object> {
 public:
  ktv_3D_selectable_object();
  ktv_3D_selectable_object(const ktv_3D_selectable_object&) = delete;
  ktv_3D_selectable_object& operator=(const ktv_3D_selectable_object&) = delete;
  virtual ~ktv_3D_selectable_object();

  static void on_first_instance() {}
  // Deletes the shared programs and the pixel reader.
  static void on_last_instance();

  virtual void draw_mesh() {}
  // The mesh filled in the colour, then its edges in black at the line width.
  virtual void draw_with_wireframe(float line_width, const glm::vec4& colour);
  virtual void draw_selected() { draw_with_wireframe(8, {1, 1, 1, 0.8f}); }
  // The caller has set the vertex pointer to the unique-vertex buffer.
  virtual void draw_vertex_markers();
  virtual void draw_pick_vertices() {}
  virtual void draw_pick_facets() { draw_mesh(); }
  virtual void draw_facet_overlay(int lookup_edge_size);
  virtual void render_object_id();
  virtual void render_facet_ids();
  virtual void render_vertex_ids();
  // A "SelectableObject3D" record of the selection.
  virtual void save_xml(TiXmlNode* parent);
  // The "SelectedVertex" children of a "SelectableObject3D" element.
  virtual void load_xml(const TiXmlElement* element, uint32_t load_tag);
  virtual void on_pick_enter() {}
  virtual void on_pick_leave() {}
  virtual std::string get_id_string() const;
  virtual void set_active_vertex(int index) { active_vertex = index; }
  virtual void toggle_hovered_vertex(bool* selected_after, bool* selected_before);
  virtual void clear_selected_vertices() { selected_vertices.clear(); }
  virtual void position_vertex(uint32_t index, const glm::vec2& p2D, const glm::vec3& vertex);

  uint32_t get_id() const { return id; }
  size_t erase_selected_vertex(int32_t index) { return selected_vertices.erase(index); }

  // ---- class-wide picking ----
  // Pixel of the read framebuffer; the rectangle forms are the element's (mouse in a viewport).
  static void pick_object_at(int x, int y);
  static void pick_facet_at(int x, int y);
  static void pick_vertex_at(int x, int y);
  // Reads the pixel, stores and returns the decoded value of the channel (0, 1 or 2).
  static uint32_t read_pick_id(int x, int y, int channel);
  // The value decoded from a pixel read elsewhere, stored as if read (also the tests' way in).
  static uint32_t store_pick_value(int channel, uint32_t value);
  // Object enter and leave calls for a new channel-0 value.
  static void object_pick_changed(uint32_t old_value, uint32_t new_value);
  static uint32_t picked_object_id() { return channels_[0]; }
  static ktv_3D_selectable_object* picked_object();
  static ktv_3D_selectable_object* find_object(uint32_t id);
  static bool has_picked_object() { return picked_object() != nullptr; }
  static int hovered_facet() { return static_cast<int>(channels_[1]) - 1; }
  static bool has_hovered_facet() { return channels_[1] != 0; }
  static int hovered_vertex() { return static_cast<int>(channels_[2]) - 1; }
  static bool has_hovered_vertex() { return channels_[2] != 0; }
  static int last_hovered_vertex() { return last_hovered_vertex_; }
  static bool has_any_pick() { return has_hovered_facet() || has_picked_object() || has_hovered_vertex(); }
  // The programs, made on first use; null without GL or when a file does not build.
  static ktv_glslproxy* object_select_program();
  static ktv_glslproxy* vertex_select_program();
  static ktv_glslproxy* facet_select_program();
  static ktv_glslproxy* facet_render_program();

  t_selected_vertices selected_vertices;
  uint32_t id;
  int32_t active_vertex = KTV_3D_NO_VERTEX;

 private:
  static void make_programs();
  static inline std::map<uint32_t, ktv_3D_selectable_object*> registry_;
  static inline uint32_t channels_[3] = {0, 0, 0};
  static inline int last_hovered_vertex_ = -1;
  static inline bool programs_tried_ = false;
};

class ktv_3D_selectable_group : public wxEvtHandler, public ktv_mutual_exclusive_eventreceiver<wxMouseEvent> {
 public:
  ktv_3D_selectable_group();
  ~ktv_3D_selectable_group() override;

  virtual void render_object_ids() {}
  virtual void grab_mouse() { ktv_mutual_exclusive_eventreceiver<wxMouseEvent>::grab(); }
  virtual void release_mouse() { ktv_mutual_exclusive_eventreceiver<wxMouseEvent>::release(); }
  virtual std::string get_display_name() const { return {}; }
  t_eventreceiver_event_result handle_event(wxMouseEvent) override { return EVENT_PASSED_ON; }

  // Every group gives up the mouse (the editor calls it at every tab switch).
  static void release_all_mice();
  static std::set<ktv_3D_selectable_group*>& groups();
};

class ktv_3D_selectable_group_member : public virtual ktv_3D_selectable_object {
 public:
  explicit ktv_3D_selectable_group_member(ktv_3D_selectable_group* owner) : owner(owner) {}
  void on_pick_enter() override {
    if (owner) owner->grab_mouse();
  }
  void on_pick_leave() override {
    if (owner) owner->release_mouse();
  }

  ktv_3D_selectable_group* owner;
};

class ktv_filebased_3D_selectable_group_member : public ktv_3D_selectable_group_member,
                                                 public virtual ktv_filebased_3D_object {
 public:
  explicit ktv_filebased_3D_selectable_group_member(ktv_3D_selectable_group* owner)
      : ktv_3D_selectable_group_member(owner) {}
};

// Runs a record reader: a standard exception is reported with its text, anything else with the
// failure text; what was read before stays.
void keystone3D_guarded_load(const std::function<void()>& body, const char* failure);

// A text of the 3D scene through the translation catalogue, and the same made unique as an ImGui
// label with "##" and the number.
std::string keystone3D_tr(const char* text);
std::string keystone3D_label(const char* text, int number);
