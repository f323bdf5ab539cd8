/*
 * Draws the black level through a shader program that its instances share, and keeps the four
 * settings that feed it. The first draw loads the program and asks for its uniform locations,
 * later draws reuse both, and on_last_instance() drops them together. The mesh itself, its
 * position and the common settings stay with the base element, which is called inside the
 * program's scope and writes its own record inside this one's. The make functions at the end hand
 * out new elements as weak pointers.
 */
#include "mapping/ktv_keystone2_blacklevel.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <stdexcept>

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2_softedge.h"

namespace {

std::string translated(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }

}  // namespace

ktv_keystone2element_blacklevel::ktv_keystone2element_blacklevel()
    : ktv_keystone2element_blacklevel(t_bbox(-0.25f, -0.5f, 0, 0.5f), t_bbox(0, 0, 1, 1), 2, 2) {}

ktv_keystone2element_blacklevel::ktv_keystone2element_blacklevel(const t_bbox& position, const t_bbox& uv,
                                                                 int32_t pivots_per_side, int32_t precision)
    : ktv_keystone2element(position, uv, pivots_per_side, precision, KEYSTONE2_BLACKLEVEL) {
  keystone_element_name = translated("Black Level");
}

ktv_keystone2element_blacklevel::~ktv_keystone2element_blacklevel() = default;

void ktv_keystone2element_blacklevel::on_last_instance() {
  // The three are reset together, so that the next instance to draw loads the program afresh and
  // does not use locations that belonged to the old one. The marker is -2 because GL itself
  // answers -1 for a uniform it does not know.
  program_.reset();
  program_tried_ = false;
  locations_.fill(-2);
}

ktv_glslproxy* ktv_keystone2element_blacklevel::program() {
  return keystone2_class_program(program_, program_tried_, "ktv_keystone2element_blacklevel::on_first_instance",
                                 "shaders/keystone_element_blacklevel.vert",
                                 "shaders/keystone_element_blacklevel.frag");
}

void ktv_keystone2element_blacklevel::draw_output_mesh() {
  ktv_glslproxy* p = program();
  if (!p) return;
  ktv_glsl_use_scope use(*p);
  // Asked of the program once: a frame of many black levels looks up nothing.
  if (locations_[0] == -2) {
    // The order of the names fixes the indices used below; a change here has to be made there too.
    const char* names[6] = {"opacity", "edge_smooth", "saturation", "power", "KEYSTONE_RESULT_BEFORE_BLACKLEVEL",
                            "content"};
    for (int i = 0; i < 6; ++i) locations_[i] = p->get_uniform_location(names[i]);
  }
  glUniform1f(locations_[0], opacity);
  glUniform1f(locations_[1], edge_smooth);
  glUniform1f(locations_[2], saturation);
  glUniform1f(locations_[3], power);
  // Samplers take the number of a texture unit, not a texture name, and must be set as integers.
  glUniform1i(locations_[4], 0);
  glUniform1i(locations_[5], 1);
  // Has to run before the scope ends, while the program and the values set above are still in use.
  ktv_keystone2element::draw_output_mesh();
}

GLuint ktv_keystone2element_blacklevel::get_content_texture() { return keystone2_white_or_helper_texture(*this); }

ktv_wptr<ktv_keystone2element> ktv_keystone2element_blacklevel::duplicate() {
  return keystone2_duplicate_through_record(*this,
                                            [] { return keystone2_make_element<ktv_keystone2element_blacklevel>(); });
}

void ktv_keystone2element_blacklevel::imgui_inspector() {
  ImGui::Spacing();
  ImGui::PushItemWidth(75.0f * main_window_scale_factor());
  // The part after "##" is not shown but goes into ImGui's id for the control, which keeps the ids
  // distinct even if two translations read the same.
  ImGui::DragFloat((translated("Level raising") + "##116").c_str(), &opacity, 0.01f, 0.0f, 1.0f, "%.3f");
  ImGui::DragFloat((translated("Upper Range") + "##117").c_str(), &saturation, 0.01f, 0.0f, 1.0f, "%.3f");
  // The lower limit of 0.001 keeps a dragged exponent above zero.
  ImGui::DragFloat((translated("Gamma") + "##118").c_str(), &power, 0.01f, 0.001f, 10.0f, "%.3f");
  ImGui::DragFloat((translated("Softborder") + "##119").c_str(), &edge_smooth, 0.01f, 0.0f, 5.0f, "%.3f");
  ImGui::PopItemWidth();
}

void ktv_keystone2element_blacklevel::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement e("Keystone2ElementBlacklevel");
  xml_attr_write_float(e, "edge_smooth", edge_smooth);
  xml_attr_write_float(e, "opacity", opacity);
  xml_attr_write_float(e, "power", power);
  xml_attr_write_float(e, "saturation", saturation);
  // The base record goes in as a child of this element, where load_xml() looks for it.
  // InsertEndChild() stores a copy, so the element has to be complete before it is inserted.
  ktv_keystone2element::save_xml(&e);
  parent->InsertEndChild(e);
}

void ktv_keystone2element_blacklevel::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  // An exception ends the load at that point and is logged, not passed to the caller; settings
  // read before it keep their new values.
  try {
    xml_attr_read_float(*element, "edge_smooth", edge_smooth);
    xml_attr_read_float(*element, "opacity", opacity);
    xml_attr_read_float(*element, "power", power);
    xml_attr_read_float(*element, "saturation", saturation);
    if (const TiXmlElement* base = element->FirstChildElement("Keystone2Element")) read_record(*base, load_tag);
  } catch (const std::exception& e) {
    KTV_ERROR(e.what());
  } catch (...) {
    KTV_ERROR("LS002: Cannot load keystone element. Possibly corrupted file.");
  }
}

ktv_wptr<ktv_keystone2element> keystone2_make_blacklevel() {
  return ktv_wptr<ktv_keystone2element>(keystone2_make_element<ktv_keystone2element_blacklevel>());
}

ktv_wptr<ktv_keystone2element> keystone2_make_grid_blacklevel(const t_bbox& inner, const std::string& number) {
  ktv_keystone2element* e = keystone2_make_element<ktv_keystone2element_blacklevel>(inner, t_bbox(0, 0, 1, 1), 2, 2);
  e->keystone_element_name += " " + number;
  return ktv_wptr<ktv_keystone2element>(e);
}
