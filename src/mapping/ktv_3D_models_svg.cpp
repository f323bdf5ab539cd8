// SVG models: the drawing's closed paths as flat polygons in the x-y plane.

#include <tinyxml.h>

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "mapping/ktv_3D_models.h"

bool ktv_svg3D_object::load_file(const std::string& path) {
  filename = path;
  release_gl();
  polygons.clear();
  KTV_INFO("ME008: SVG models cannot be read yet: " + path);
  return false;
}

void ktv_svg3D_object::draw() {
  if (!vertex_array) return;
  size_t corners = 0;
  for (const auto& p : polygons) corners += p.size() / 2;
  glBindVertexArray(vertex_array);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(corners));
  glBindVertexArray(0);
}

void ktv_svg3D_object::build_unique_vertices() {
  std::vector<glm::vec3> points;
  for (const auto& p : polygons)
    for (size_t i = 0; i + 1 < p.size(); i += 2) points.emplace_back(p[i], p[i + 1], 0);
  set_unique_vertices(std::move(points));
}

void ktv_svg3D_object::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement e("SVGObject3D");
  xml_attr_write_string(e, "filename", keystone3D_stored_model_path(filename));
  parent->InsertEndChild(e);
}

void ktv_svg3D_object::load_xml(const TiXmlElement* element) {
  if (!element) return;
  try {
    std::string stored;
    if (xml_attr_read_string(*element, "filename", stored)) load_file(keystone3D_resolved_model_path(stored));
  } catch (const std::exception& e) {
    KTV_ERROR(e.what());
  } catch (...) {
    KTV_ERROR("LS002: Cannot load ktv_svg_object. Possibly corrupted file.");
  }
}
