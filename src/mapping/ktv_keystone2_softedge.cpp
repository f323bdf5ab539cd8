/*
 * Draws strips that darken the picture under them by multiplying it with the output of a shader,
 * and creates, edits, stores and copies such strips. Drawing asks for the program each time; it is
 * loaded on first use, and without it no strip is drawn. A copy is made by saving the element to a
 * record and loading that into a new one, so a setting missing from either save_xml or load_xml is
 * lost in both files and duplicates. For a grid of surfaces, one function lays strips along the
 * chosen sides of a cell and adjusts the cell's UV area and inner rectangle to match.
 */
#include "mapping/ktv_keystone2_softedge.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <stdexcept>

#include "controls/ktv_skin.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_gl_object.h"
#include "gl/ktv_glstate.h"

namespace {

std::string translated(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }

// A 1 x 1 white texture of our own: the media cache's shared white one did not always hold white
// in the running program (a vignette showed through the soft edges).
GLuint own_white_texture() {
  static ktv_gl_texture& texture = *new ktv_gl_texture;  // kept until the process ends, when GL is gone
  if (texture) return texture.get();
  const unsigned char white[4] = {255, 255, 255, 255};
  // The texture may be made in the middle of a draw, so the caller's binding is put back
  // afterwards.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture.create());
  // The texture has a single level, and OpenGL's default minifying filter expects mipmaps; without
  // this line the texture would be incomplete and would not sample as white.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return texture.get();
}

}  // namespace

// ---- shared by the correction kinds ----

GLuint keystone2_white_or_helper_texture(ktv_keystone2element& e) {
  if (e.uses_helper_image())
    return ktv_skin::get_image({"keystone", e.helper_texture_size.c_str(), e.helper_texture.c_str()}).texture;
  return own_white_texture();
}

// Copies by way of the saved record: the source writes itself under a temporary parent, and the
// first child found there is loaded into a fresh element from make. An exception that leaves
// load_xml is replaced by the M011 one, so the caller does not see the original cause.
ktv_wptr<ktv_keystone2element> keystone2_duplicate_through_record(ktv_keystone2element& source,
                                                                  const std::function<ktv_keystone2element*()>& make) {
  TiXmlElement dummy("dummy");
  source.save_xml(&dummy);
  ktv_keystone2element* copy = make();
  if (!copy) throw std::runtime_error("No strong pointer yet");
  try {
    copy->load_xml(dummy.FirstChildElement(), static_cast<uint32_t>(frame_clock_millis32()));
  } catch (...) {
    throw std::runtime_error("M011: Cannot duplicate this type of keystone2 element");
  }
  return ktv_wptr<ktv_keystone2element>(copy);
}

// Gives the compiled program or null. The tried flag limits loading to one attempt: after a
// failure later calls return null at once, so a missing shader does not cost a load and a log line
// on each frame. Clearing both slot and flag allows another attempt.
ktv_glslproxy* keystone2_class_program(std::shared_ptr<ktv_glslproxy>& slot, bool& tried, const std::string& label,
                                       const std::string& vertex_file, const std::string& fragment_file) {
  if (slot && slot->compiled) return slot.get();
  if (tried) return nullptr;
  tried = true;
  slot = std::make_shared<ktv_glslproxy>();
  if (slot->load_shaders(label, vertex_file, fragment_file) && slot->compiled) return slot.get();
  KTV_ERROR(label + ": " + vertex_file + " and " + fragment_file + " could not be used");
  return nullptr;
}

// ---- the soft edge ----

ktv_keystone2element_softedge::ktv_keystone2element_softedge()
    : ktv_keystone2element_softedge(t_bbox(-KEYSTONE2_SOFTEDGE_WIDTH / 2, -0.5f, KEYSTONE2_SOFTEDGE_WIDTH / 2, 0.5f),
                                    t_bbox(0, 0, 1, 1), 2, 2, false) {}

ktv_keystone2element_softedge::ktv_keystone2element_softedge(const t_bbox& position, const t_bbox& uv,
                                                             int32_t pivots_per_side, int32_t precision, bool vertical)
    : ktv_keystone2element(position, uv, pivots_per_side, precision, KEYSTONE2_SOFTEDGE), softedge_vertical(vertical) {
  keystone_element_name = translated("Softedge");
}

ktv_keystone2element_softedge::~ktv_keystone2element_softedge() = default;

void ktv_keystone2element_softedge::on_last_instance() {
  // The three are reset together: the flag so that the program can be loaded again, and the
  // locations because they are valid only for the program they were asked of.
  program_.reset();
  program_tried_ = false;
  locations_.fill(-2);
}

ktv_glslproxy* ktv_keystone2element_softedge::program() {
  return keystone2_class_program(program_, program_tried_, "ktv_keystone2element_softedge::on_first_instance",
                                 "shaders/keystone_element_softedge_draw.vert",
                                 "shaders/keystone_element_softedge_draw.frag");
}

void ktv_keystone2element_softedge::set_uniforms(ktv_glslproxy& p) {
  // Asked of the program once: a frame of many soft edges looks up nothing.
  if (locations_[0] == -2) {
    // The order of the names must match the indices used in the calls below. The value -2 means
    // not asked yet; OpenGL itself answers -1 for a uniform the program does not have, which is
    // then kept, and glUniform1f ignores it.
    const char* names[6] = {"soft_gamma_bw", "soft_intensity_noise", "red_shift",
                            "green_shift",   "blue_shift",           "softedge_vertical"};
    for (int i = 0; i < 6; ++i) locations_[i] = p.get_uniform_location(names[i]);
  }
  glUniform1f(locations_[0], soft_gamma_bw);
  glUniform1f(locations_[1], soft_intensity_noise);
  glUniform1f(locations_[2], red_shift);
  glUniform1f(locations_[3], green_shift);
  glUniform1f(locations_[4], blue_shift);
  glUniform1f(locations_[5], softedge_vertical ? 1.0f : 0.0f);
}

void ktv_keystone2element_softedge::draw_output_mesh() {
  ktv_glslproxy* p = program();
  // Without its program the strip would be drawn as a plain white quad multiplied in: it is left out.
  if (!p) return;
  // The program has to be in use before set_uniforms, since glUniform1f writes to the current
  // program.
  ktv_glsl_use_scope use(*p);
  set_uniforms(*p);
  const ktv_gl_blend_equation_scope equation(GL_FUNC_ADD, GL_FUNC_ADD);
  // The source is multiplied by what is already there and the old value is dropped, for colour and
  // alpha alike: a shader value of 0.5 over 0.8 gives 0.4, and 1 leaves the picture as it is.
  const ktv_gl_blend_func_scope factors(GL_DST_COLOR, GL_ZERO, GL_DST_ALPHA, GL_ZERO);
  ktv_keystone2element::draw_output_mesh();
}

void ktv_keystone2element_softedge::draw_fill() {
  const ktv_gl_enable_scope multisample(GL_MULTISAMPLE, true);
  ktv_glslproxy* p = program();
  if (!p) return;
  ktv_glsl_use_scope use(*p);
  set_uniforms(*p);
  const ktv_gl_blend_equation_scope equation(GL_FUNC_ADD, GL_FUNC_ADD);
  const ktv_gl_blend_func_scope factors(GL_DST_COLOR, GL_ZERO, GL_DST_ALPHA, GL_ZERO);
  const GLint n = mesh_precision_for_build();
  // Evaluates an n by n grid, so 16 gives 256 cells. The evaluator maps and the grid are not set
  // here; they must be in place before the call.
  glEvalMesh2(GL_FILL, 0, n, 0, n);
}

void ktv_keystone2element_softedge::draw_grid() { ktv_keystone2element::draw_grid(); }

GLuint ktv_keystone2element_softedge::get_content_texture() { return keystone2_white_or_helper_texture(*this); }

ktv_wptr<ktv_keystone2element> ktv_keystone2element_softedge::duplicate() {
  return keystone2_duplicate_through_record(*this,
                                            [] { return keystone2_make_element<ktv_keystone2element_softedge>(); });
}

void ktv_keystone2element_softedge::imgui_inspector() {
  ImGui::PushItemWidth(75.0f * main_window_scale_factor());
  // The part after ## is not shown but belongs to the widget's ID, so it must differ between the
  // fields. The limits here apply to the editing only; load_xml passes none of them on.
  ImGui::DragFloat((translated("Gamma") + "##153").c_str(), &soft_gamma_bw, 0.1f, 0.8f, 10.0f, "%.2f");
  ImGui::DragFloat((translated("Noise") + "##154").c_str(), &soft_intensity_noise, 0.01f, 0.0f, 0.1f, "%.3f");
  ImGui::DragFloat((translated("Red Gain") + "##155").c_str(), &red_shift, 0.001f, 0.0f, 0.25f, "%.3f");
  ImGui::DragFloat((translated("Green Gain") + "##156").c_str(), &green_shift, 0.001f, 0.0f, 0.25f, "%.3f");
  ImGui::DragFloat((translated("Blue Gain") + "##157").c_str(), &blue_shift, 0.001f, 0.0f, 0.25f, "%.3f");
  ImGui::PopItemWidth();
}

void ktv_keystone2element_softedge::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement e("Keystone2ElementSoftedge");
  xml_attr_write_float(e, "soft_gamma_bw", soft_gamma_bw);
  xml_attr_write_float(e, "soft_intensity_noise", soft_intensity_noise);
  xml_attr_write_float(e, "red_shift", red_shift);
  xml_attr_write_float(e, "green_shift", green_shift);
  xml_attr_write_float(e, "blue_shift", blue_shift);
  // The ramp's axis; files without it are read as horizontal ramps.
  xml_attr_write_bool(e, "softedge_vertical", softedge_vertical);
  // The base writes its record as a child of this one, where load_xml looks for it. InsertEndChild
  // stores a copy, so the local element may go out of scope.
  ktv_keystone2element::save_xml(&e);
  parent->InsertEndChild(e);
}

// Errors are logged and not passed on to the caller; settings read before the error keep their new
// values.
void ktv_keystone2element_softedge::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  try {
    xml_attr_read_float(*element, "soft_gamma_bw", soft_gamma_bw);
    xml_attr_read_float(*element, "soft_intensity_noise", soft_intensity_noise);
    xml_attr_read_float(*element, "red_shift", red_shift);
    xml_attr_read_float(*element, "green_shift", green_shift);
    xml_attr_read_float(*element, "blue_shift", blue_shift);
    xml_attr_read_bool(*element, "softedge_vertical", softedge_vertical);
    if (const TiXmlElement* base = element->FirstChildElement("Keystone2Element")) {
      read_record(*base, load_tag);
    } else {
      KTV_INFO("M013: Warning: keystone file was stored with a lower software version(V5 and lower), import softedge");
      // In the older layout the base attributes sit on the soft edge's own record, so that record
      // is read in place of the nested one.
      read_record(*element, load_tag);
    }
    int64_t old_type = 0;
    const char* type_text = element->Attribute("type");
    if (type_text && ktv::parse_whole_integer(type_text, old_type)) {
      // Type 5 runs the ramp from 0 to 1 and type 6 mirrors it, from 1 to 0. Another whole number
      // keeps the UV area just read, but the pivots are still rebuilt. This must follow
      // read_record, which would otherwise overwrite the bounds.
      if (old_type == 5) uv_bounds = t_bbox(0, 0, 1, 1);
      if (old_type == 6) uv_bounds = t_bbox(1, 0, 0, 1);
      rebuild_pivots(true);
      geometry_changed = true;
    }
  } catch (const std::exception& e) {
    KTV_ERROR(e.what());
  } catch (...) {
    KTV_ERROR("LS002: Cannot load keystone element. Possibly corrupted file.");
  }
}

// ---- creation ----

ktv_wptr<ktv_keystone2element> keystone2_make_softedge() {
  return ktv_wptr<ktv_keystone2element>(keystone2_make_element<ktv_keystone2element_softedge>());
}

void keystone2_add_grid_softedges(const t_keystone2_grid_sides& sides, float overlap, float cell_width,
                                  float cell_height, const t_bbox& corners, t_bbox& uv, t_bbox& inner,
                                  const std::string& number, std::vector<ktv_wptr<ktv_keystone2element>>& out) {
  const float sw = cell_width * overlap, sh = cell_height * overlap;
  const t_bbox& k = corners;
  struct side {
    bool present;
    const char* word;
    t_bbox strip, ramp;
    bool vertical;
    float* widened;  // the UV border that moves outwards
    float grow;
    float* narrowed;  // the border of inner that moves inwards
    float to;
  };
  // Each ramp has its coordinate 1 at the cell's outer border and 0 at the inner one, which is why
  // left and bottom are flipped. The strips span the full side, so two neighbours overlap in the
  // corner and multiply there: 0.5 and 0.5 leave 0.25.
  const side all[] = {
      {sides.left, "Left", t_bbox(k.x1, k.y1, k.x1 + sw, k.y2), t_bbox(1, 0, 0, 1), false, &uv.x1, -sw, &inner.x1,
       k.x1 + sw},
      {sides.right, "Right", t_bbox(k.x2 - sw, k.y1, k.x2, k.y2), t_bbox(0, 0, 1, 1), false, &uv.x2, sw, &inner.x2,
       k.x2 - sw},
      {sides.bottom, "Bottom", t_bbox(k.x1, k.y1, k.x2, k.y1 + sh), t_bbox(0, 1, 1, 0), true, &uv.y1, -sh, &inner.y1,
       k.y1 + sh},
      {sides.top, "Top", t_bbox(k.x1, k.y2 - sh, k.x2, k.y2), t_bbox(0, 0, 1, 1), true, &uv.y2, sh, &inner.y2,
       k.y2 - sh},
  };
  for (const side& s : all) {
    if (!s.present) continue;
    *s.widened += s.grow;
    *s.narrowed = s.to;
    // Two pivots per side and a precision of 16. The name started by the constructor is extended,
    // giving for example "Softedge 3 Left" for number 3 when nothing is translated. New strips are
    // appended to out, which is not cleared.
    ktv_keystone2element* e = keystone2_make_element<ktv_keystone2element_softedge>(s.strip, s.ramp, 2, 16, s.vertical);
    e->keystone_element_name += " " + number + " " + translated(s.word);
    out.emplace_back(e);
  }
}
