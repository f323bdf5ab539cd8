#pragma once
// ktv_keystone2element_blacklevel: a warp element that lifts the black of the finished surface
// picture inside its area, so that areas lit by one projector reach the black of the overlaps. It
// draws in the surface's black-level pass, after every other element and the mask, reading the
// picture as it stood before that pass (so overlapping black levels do not add up).
//
// GUI thread only; the class-wide program is made on the first draw, with the GL context current.

#include <array>
#include <memory>
#include <string>

#include "core/ktv_instancecounted.h"
#include "gl/ktv_glslproxy.h"
#include "mapping/ktv_keystone2element.h"

class TiXmlElement;
class TiXmlNode;

class ktv_keystone2element_blacklevel : public ktv_keystone2element,
                                        public ktv_instancecounted<ktv_keystone2element_blacklevel> {
 public:
  // The add command's black level: (-0.25, -0.5)-(0, 0.5), UV over the unit square, 2 x 2, precision 2.
  ktv_keystone2element_blacklevel();
  ktv_keystone2element_blacklevel(const t_bbox& position, const t_bbox& uv, int32_t pivots_per_side, int32_t precision);
  ~ktv_keystone2element_blacklevel() override;

  static void on_first_instance() {}
  static void on_last_instance();
  // The class-wide program, loaded on first use; null when it cannot be built (logged once).
  static ktv_glslproxy* program();

  // The pass has the picture before the pass on unit 0 (a rectangle texture of the output size)
  // and the content texture on unit 1.
  void draw_output_mesh() override;
  // A black level is not drawn in the UV View.
  void draw_uv_view() override {}
  GLuint get_content_texture() override;
  ktv_wptr<ktv_keystone2element> duplicate() override;
  std::string get_type_name() override { return "Black Level"; }
  // The black level's own drags (after the base element's inspector).
  void imgui_inspector();

  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  float edge_smooth = 0.0f;  // "Softborder"
  float opacity = 0.15f;     // "Level raising"
  float saturation = 0.2f;   // "Upper Range"
  float power = 1.5f;        // "Gamma"

 private:
  static inline std::shared_ptr<ktv_glslproxy> program_;
  static inline bool program_tried_ = false;
  static inline std::array<GLint, 6> locations_{-2, -2, -2, -2, -2, -2};  // -2: not asked yet
};

// The add command's black level, owned by the element registry.
ktv_wptr<ktv_keystone2element> keystone2_make_blacklevel();
// The black level of a grid cell over its rectangle without soft-edge strips, "Black Level <number>".
ktv_wptr<ktv_keystone2element> keystone2_make_grid_blacklevel(const t_bbox& inner, const std::string& number);
