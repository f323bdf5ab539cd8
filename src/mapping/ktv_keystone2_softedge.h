#pragma once
// ktv_keystone2element_softedge: a warp element without content of its own that is multiplied into
// the picture of the elements drawn before it, so that the overlap of two projector images fades
// out towards each border. Its program draws a ramp along u (or v when softedge_vertical), the UV
// rectangle giving the direction; gamma, noise and per-channel gains shape it.
//
// Also the helpers that the soft-edge and black-level kinds share: the content texture (a helper
// image, else plain white) and duplication through the kind's own record.
//
// GUI thread only; the class-wide program is made on the first draw, with the GL context current.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "core/ktv_instancecounted.h"
#include "gl/ktv_glslproxy.h"
#include "mapping/ktv_keystone2element.h"

class TiXmlElement;
class TiXmlNode;

// The default strip width of a new soft edge.
constexpr float KEYSTONE2_SOFTEDGE_WIDTH = 0.1f;

class ktv_keystone2element_softedge : public ktv_keystone2element,
                                      public ktv_instancecounted<ktv_keystone2element_softedge> {
 public:
  // A strip of KEYSTONE2_SOFTEDGE_WIDTH x 1 centred on the origin, UV over the unit square.
  ktv_keystone2element_softedge();
  ktv_keystone2element_softedge(const t_bbox& position, const t_bbox& uv, int32_t pivots_per_side, int32_t precision,
                                bool vertical);
  ~ktv_keystone2element_softedge() override;

  static void on_first_instance() {}
  static void on_last_instance();
  // The class-wide program, loaded on first use; null when it cannot be built (logged once).
  static ktv_glslproxy* program();

  void draw_output_mesh() override;
  GLuint get_content_texture() override;
  ktv_wptr<ktv_keystone2element> duplicate() override;
  std::string get_type_name() override { return "Softedge"; }
  void draw_grid() override;
  void draw_fill() override;
  // The soft edge's own drags (after the base element's inspector).
  void imgui_inspector();

  void save_xml(TiXmlNode* parent) override;
  // Reads the record; a record without the "Keystone2Element" child is of the old layout, whose
  // base attributes stand on the record itself, and whose "type" 5 or 6 sets the ramp direction.
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  float soft_gamma_bw = 1.0f;
  float red_shift = 0.0f;
  float green_shift = 0.0f;
  float blue_shift = 0.0f;
  float soft_intensity_noise = 0.0f;
  bool softedge_vertical = false;

 private:
  void set_uniforms(ktv_glslproxy& p);
  static inline std::shared_ptr<ktv_glslproxy> program_;
  static inline bool program_tried_ = false;
  static inline std::array<GLint, 6> locations_{-2, -2, -2, -2, -2, -2};  // -2: not asked yet
};

// ---- shared by the correction kinds ----

// A helper image when the element has one chosen, else a 1 x 1 opaque white texture.
GLuint keystone2_white_or_helper_texture(ktv_keystone2element& e);
// A new element made by make() that read source's record (written under a "dummy" element, read
// with the frame clock as load tag); any failure throws "M011: Cannot duplicate this type of
// keystone2 element".
ktv_wptr<ktv_keystone2element> keystone2_duplicate_through_record(ktv_keystone2element& source,
                                                                  const std::function<ktv_keystone2element*()>& make);
// Loads a class-wide program of two shader files once; null (logged) when it cannot be built.
ktv_glslproxy* keystone2_class_program(std::shared_ptr<ktv_glslproxy>& slot, bool& tried, const std::string& label,
                                       const std::string& vertex_file, const std::string& fragment_file);

// ---- creation ----

// The add command's soft edge, owned by the element registry.
ktv_wptr<ktv_keystone2element> keystone2_make_softedge();
// Which sides of a grid cell border another cell.
struct t_keystone2_grid_sides {
  bool left, right, bottom, top;
};
// The soft edges of one grid cell, for every side with a neighbour in the order left, right,
// bottom, top: a strip of the cell's corner rectangle of overlap x the cell width (left, right) or
// height (bottom, top), named "Softedge <number> <side>". The cell's UV rectangle is widened on
// that side by the same amount and inner narrowed by the strip. Appended to out.
void keystone2_add_grid_softedges(const t_keystone2_grid_sides& sides, float overlap, float cell_width,
                                  float cell_height, const t_bbox& corners, t_bbox& uv, t_bbox& inner,
                                  const std::string& number, std::vector<ktv_wptr<ktv_keystone2element>>& out);
