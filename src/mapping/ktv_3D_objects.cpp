/*
 * Gives 3D models their shared base: GL buffers with numbered corners, a saved vertex selection,
 * highlight drawing and picking by colour. To pick, a render call draws ids as colours, then a
 * pick call reads one pixel back, decodes it and stores it in the channel for objects, facets or
 * vertices. The registry turns an object id back into a pointer, and a change of object triggers
 * the leave and enter callbacks. The shader programs and the pixel reader are built on first use
 * once GL is ready, and dropped with the last instance.
 */
#include "mapping/ktv_3D_objects.h"

#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <typeinfo>

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_gl_geometry.h"
#include "gl/ktv_glslproxy.h"
#include "gl/ktv_glstate.h"
#include "gl/ktv_pbo_readback.h"

namespace {
// The id programs and the one-pixel reader that every selectable object shares.
std::unique_ptr<ktv_glslproxy> programs_[4];
std::unique_ptr<ktv_pbo_readback> reader_;
}  // namespace

// These entry points are pointers that stay null until GL has been loaded, so geometry code can
// run without a context and skip its uploads.
bool keystone3D_gl_ready() { return glGenBuffers != nullptr && glGenVertexArrays != nullptr; }

// Sorting by z, then y, then x puts equal corners side by side, so one pass drops the repeats. A
// corner's place in the result is its number, so another sort order would renumber the vertices.
// (1,0,0), (0,0,0), (1,0,0) gives (0,0,0) as 0 and (1,0,0) as 1.
std::vector<glm::vec3> keystone3D_number_vertices(std::vector<glm::vec3> points) {
  std::sort(points.begin(), points.end(), [](const glm::vec3& a, const glm::vec3& b) {
    if (a.z != b.z) return a.z < b.z;
    if (a.y != b.y) return a.y < b.y;
    return a.x < b.x;
  });
  std::vector<glm::vec3> kept;
  kept.reserve(points.size());
  for (const glm::vec3& p : points)
    if (kept.empty() || !vec3_nearly_equal(kept.back(), p)) kept.push_back(p);
  return kept;
}

// The low byte goes to red, the next to green and the third to blue, so only 24 bits of an id
// survive. Id 66051 becomes the bytes 3, 2, 1.
glm::vec4 keystone3D_id_colour(uint32_t id) {
  return {static_cast<float>(id & 255) / 255.0f, static_cast<float>((id >> 8) & 255) / 255.0f,
          static_cast<float>((id >> 16) & 255) / 255.0f, 1.0f};
}

// Reverses keystone3D_id_colour: 3 + 256 * 2 + 65536 * 1 is 66051. A black pixel gives 0, which
// the picking code takes as no hit.
uint32_t keystone3D_decode_id(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) + 256u * g + 65536u * b;
}

// ---- vertex array object ----

ktv_3D_vao_object::~ktv_3D_vao_object() { release_gl(); }

void ktv_3D_vao_object::release_gl() {
  vertex_array.reset();
  vertex_buffer.reset();
  index_buffer.reset();
  unique_vertex_buffer.reset();
}

// A flat model has no depth, so that component becomes infinity.
glm::vec3 ktv_3D_vao_object::inverse_extents() const {
  const glm::vec3 d = bounds_max - bounds_min;
  return {1.0f / d.x, 1.0f / d.y, 1.0f / d.z};
}

// The smallest inverse belongs to the longest side: extents of 4, 2 and 0 give 0.25, 0.5 and
// infinity, so 0.25 scales the longest side to 1. The infinity of a flat axis never wins.
float ktv_3D_vao_object::fit_scale() const {
  const glm::vec3 e = inverse_extents();
  return std::min({e.x, e.y, e.z});
}

// Centres x and z only; y stays 0, so the model keeps its own height.
glm::vec3 ktv_3D_vao_object::center_offset() const {
  return {-(bounds_min.x + bounds_max.x) / 2, 0, -(bounds_min.z + bounds_max.z) / 2};
}

glm::vec3 ktv_3D_vao_object::unique_vertex(size_t index) const {
  return index < unique_vertices.size() ? unique_vertices[index] : glm::vec3(0, 0, 0);
}

void ktv_3D_vao_object::set_unique_vertices(std::vector<glm::vec3> points) {
  // The numbering is stored before the GL test, so unique_vertex() works without a context too.
  unique_vertices = keystone3D_number_vertices(std::move(points));
  if (!keystone3D_gl_ready()) return;
  glBindBuffer(GL_ARRAY_BUFFER, unique_vertex_buffer.ensure());
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(unique_vertices.size() * sizeof(glm::vec3)),
               unique_vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// ---- selected vertex ----

void t_selected_vertex::save_xml(TiXmlNode* parent) const {
  if (!parent) return;
  TiXmlElement e("SelectedVertex");
  xml_attr_write_int32(e, "id", id);
  xml_attr_write_int(e, "is_positioned", is_positioned ? 1 : 0);
  xml_attr_write_double(e, "p2D_x", p2D.x);
  xml_attr_write_double(e, "p2D_y", p2D.y);
  vertex3d_save_xml(vertex, &e);
  // InsertEndChild stores a copy, so the local element may go out of scope.
  parent->InsertEndChild(e);
}

void t_selected_vertex::load_xml(const TiXmlElement* element, uint32_t) {
  if (!element) return;
  id = 0;
  int positioned = 0;
  double x = 0, y = 0;
  xml_attr_read_int32(*element, "id", id);
  xml_attr_read_int(*element, "is_positioned", positioned);
  xml_attr_read_double(*element, "p2D_x", x);
  xml_attr_read_double(*element, "p2D_y", y);
  is_positioned = positioned > 0;
  p2D = {static_cast<float>(x), static_cast<float>(y)};
  // A record without a Vertex3D child ends at the origin and keeps nothing from earlier use of
  // this struct.
  vertex = {0, 0, 0};
  if (const TiXmlElement* v = element->FirstChildElement("Vertex3D")) vertex3d_read_xml(vertex, v);
}

// ---- selectable object ----

ktv_3D_selectable_object::ktv_3D_selectable_object()
    : id(static_cast<uint32_t>(ktv_instancecounted<ktv_3D_selectable_object>::constructed())) {
  registry_[id] = this;
}

// After this a pixel or channel still holding the id finds null instead of a dead pointer.
ktv_3D_selectable_object::~ktv_3D_selectable_object() { registry_.erase(id); }

// Clearing programs_tried_ lets a later first object build the programs again.
void ktv_3D_selectable_object::on_last_instance() {
  for (auto& p : programs_) p.reset();
  reader_.reset();
  programs_tried_ = false;
}

void ktv_3D_selectable_object::make_programs() {
  if (programs_tried_ || !keystone3D_gl_ready()) return;
  // Set after the GL check, so a call made too early doesn't use up the attempt, and before
  // loading, so a failing shader isn't tried again on every draw.
  programs_tried_ = true;
  // The row order is fixed by the accessors below, which use indices 0 to 3.
  static const char* const kFiles[4][3] = {
      {"ktv_3D_selectable_object selection_shader_object", "shaders/keystone3D_object_select.vert",
       "shaders/keystone3D_object_select.frag"},
      {"ktv_3D_selectable_object selection_shader_vertex", "shaders/keystone3D_vertex_select.vert",
       "shaders/keystone3D_vertex_select.frag"},
      {"ktv_3D_selectable_object selection_shader_facet", "shaders/keystone3D_facet_select.vert",
       "shaders/keystone3D_facet_select.frag"},
      {"ktv_3D_selectable_object render_shader_facet", "shaders/keystone3D_facet_render.vert",
       "shaders/keystone3D_facet_render.frag"},
  };
  for (int i = 0; i < 4; ++i) {
    programs_[i] = std::make_unique<ktv_glslproxy>();
    programs_[i]->load_shaders(kFiles[i][0], kFiles[i][1], kFiles[i][2]);
  }
  reader_ = std::make_unique<ktv_pbo_readback>();
  reader_->resize(1, 1, GL_RGBA);
}

namespace {
// A program that failed to compile counts as absent, so callers need just one null check.
ktv_glslproxy* usable(const std::unique_ptr<ktv_glslproxy>& p) { return p && p->compiled ? p.get() : nullptr; }
}  // namespace

ktv_glslproxy* ktv_3D_selectable_object::object_select_program() {
  make_programs();
  return usable(programs_[0]);
}
ktv_glslproxy* ktv_3D_selectable_object::vertex_select_program() {
  make_programs();
  return usable(programs_[1]);
}
ktv_glslproxy* ktv_3D_selectable_object::facet_select_program() {
  make_programs();
  return usable(programs_[2]);
}
ktv_glslproxy* ktv_3D_selectable_object::facet_render_program() {
  make_programs();
  return usable(programs_[3]);
}

void ktv_3D_selectable_object::draw_with_wireframe(float line_width, const glm::vec4& c) {
  gl_set_color(c.r, c.g, c.b, c.a);
  // The negative offset pulls the fill towards the viewer, to win the usual depth test against the
  // same mesh drawn without an offset.
  glPolygonOffset(-4, -4);
  {
    const ktv_gl_enable_scope offset(GL_POLYGON_OFFSET_FILL, true);
    draw_mesh();
  }
  const ktv_gl_enable_scope smooth(GL_LINE_SMOOTH, true);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glLineWidth(line_width);
  gl_set_color(0, 0, 0, 1);
  draw_mesh();
  // The scope objects don't cover polygon mode and line width, so both are put back by hand.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glLineWidth(1);
}

// Sets up no vertex source: the caller must have bound the numbered vertices, as each index is
// used as the first vertex to draw. Sizes fall from 42 to 30 to 24, so a vertex that is active,
// selected and hovered shows as nested marks.
void ktv_3D_selectable_object::draw_vertex_markers() {
  const ktv_gl_enable_scope smooth(GL_POINT_SMOOTH, true);
  const ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
  if (active_vertex >= 0) {
    glPointSize(42);
    gl_set_color(1, 161.0f / 255, 0, 1);
    glDrawArrays(GL_POINTS, active_vertex, 1);
  }
  glPointSize(30);
  for (const auto& [index, v] : selected_vertices) {
    // glDrawArrays rejects a negative first vertex.
    if (index < 0) continue;
    if (v.is_positioned) {
      gl_set_color(0, 1, 0, 1);
    } else {
      gl_set_color(0.6f, 0, 0, 1);
    }
    glDrawArrays(GL_POINTS, index, 1);
  }
  glPointSize(24);
  gl_set_color(1, 161.0f / 255, 0, 1);
  if (has_hovered_vertex()) glDrawArrays(GL_POINTS, hovered_vertex(), 1);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glPointSize(1);
}

void ktv_3D_selectable_object::draw_facet_overlay(int lookup_edge_size) {
  draw_with_wireframe(8, {1, 1, 1, 0.8f});
  // Stronger than the -4 of the wireframe's fill, so the facet pass lands in front of it. Without
  // a usable program only the wireframe is drawn.
  glPolygonOffset(-8, -8);
  const ktv_gl_enable_scope offset(GL_POLYGON_OFFSET_FILL, true);
  ktv_glslproxy* program = facet_render_program();
  if (!program) return;
  program->use(true);
  glUniform1i(program->get_uniform_location("lookup_texture_edge_size"), lookup_edge_size);
  glUniform1i(program->get_uniform_location("current_selected_primitive_id"), hovered_facet());
  draw_mesh();
  program->use(false);
}

void ktv_3D_selectable_object::render_object_id() {
  ktv_glslproxy* program = object_select_program();
  if (!program) return;
  program->use(true);
  // The flat colour carries the object's id; pick_object_at() reads it back from the pixel under
  // the cursor.
  const glm::vec4 c = keystone3D_id_colour(id);
  glUniform4f(program->get_uniform_location("picking_color"), c.r, c.g, c.b, c.a);
  draw_mesh();
  program->use(false);
}

void ktv_3D_selectable_object::render_facet_ids() {
  ktv_glslproxy* program = facet_select_program();
  if (!program) return;
  program->use(true);
  draw_pick_facets();
  program->use(false);
}

void ktv_3D_selectable_object::render_vertex_ids() {
  ktv_glslproxy* program = vertex_select_program();
  if (!program) return;
  program->use(true);
  draw_pick_vertices();
  program->use(false);
}

void ktv_3D_selectable_object::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement e("SelectableObject3D");
  for (const auto& [index, v] : selected_vertices) v.save_xml(&e);
  parent->InsertEndChild(e);
}

// Adds to the current selection without clearing it. The id read from the record is the key, so of
// two records with the same id the later one wins.
void ktv_3D_selectable_object::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  for (const TiXmlElement* c = element->FirstChildElement("SelectedVertex"); c;
       c = c->NextSiblingElement("SelectedVertex")) {
    t_selected_vertex v;
    v.load_xml(c, load_tag);
    selected_vertices[v.id] = v;
  }
}

std::string ktv_3D_selectable_object::get_id_string() const {
  char number[16];
  std::snprintf(number, sizeof number, "%u", id);
  return std::string(typeid(*this).name()) + number;
}

void ktv_3D_selectable_object::toggle_hovered_vertex(bool* selected_after, bool* selected_before) {
  // Taken once, so the last lookup uses the same index even after channel 2 is cleared.
  const int hovered = hovered_vertex();
  if (selected_before) *selected_before = selected_vertices.count(hovered) > 0;
  if (has_hovered_vertex()) {
    if (selected_vertices.erase(hovered)) {
      channels_[2] = 0;
    } else {
      t_selected_vertex v;
      v.id = hovered;
      selected_vertices[hovered] = v;
    }
  }
  if (selected_after) *selected_after = has_hovered_vertex() && selected_vertices.count(hovered) > 0;
}

void ktv_3D_selectable_object::position_vertex(uint32_t index, const glm::vec2& p2D, const glm::vec3& vertex) {
  // Creates the entry if it is missing, so positioning a vertex also selects it.
  t_selected_vertex& v = selected_vertices[static_cast<int32_t>(index)];
  v.id = static_cast<int32_t>(index);
  v.is_positioned = true;
  v.p2D = p2D;
  v.vertex = vertex;
}

// ---- picking ----

uint32_t ktv_3D_selectable_object::store_pick_value(int channel, uint32_t value) {
  if (channel < 0 || channel > 2) return 0;
  channels_[channel] = value;
  // Vertex ids are one higher than the index, leaving 0 for no hit: value 5 is vertex 4. A miss
  // keeps the last hovered vertex.
  if (channel == 2 && value != 0) last_hovered_vertex_ = static_cast<int>(value) - 1;
  return value;
}

uint32_t ktv_3D_selectable_object::read_pick_id(int x, int y, int channel) {
  make_programs();
  uint32_t value = 0;
  if (reader_) {
    // The bytes are decoded before unmap(), since the mapped memory can't be used after it. A
    // failed read stays 0, the same as a miss.
    if (const uint8_t* p = reader_->read(x, y)) value = keystone3D_decode_id(p[0], p[1], p[2]);
    reader_->unmap();
  }
  return store_pick_value(channel, value);
}

ktv_3D_selectable_object* ktv_3D_selectable_object::find_object(uint32_t id) {
  const auto it = registry_.find(id);
  return it == registry_.end() ? nullptr : it->second;
}

ktv_3D_selectable_object* ktv_3D_selectable_object::picked_object() { return find_object(channels_[0]); }

// The old object is told first, then the new one: from 3 to 5, object 3 leaves and 5 enters. An id
// no longer registered is skipped, and a change to 0 only leaves.
void ktv_3D_selectable_object::object_pick_changed(uint32_t old_value, uint32_t new_value) {
  if (new_value == old_value) return;
  if (ktv_3D_selectable_object* old = find_object(old_value)) old->on_pick_leave();
  if (new_value == 0) return;
  if (ktv_3D_selectable_object* now = find_object(new_value)) now->on_pick_enter();
}

void ktv_3D_selectable_object::pick_object_at(int x, int y) {
  // Must be saved first, because read_pick_id() overwrites channel 0.
  const uint32_t old_value = channels_[0];
  object_pick_changed(old_value, read_pick_id(x, y, 0));
}

void ktv_3D_selectable_object::pick_facet_at(int x, int y) { read_pick_id(x, y, 1); }

void ktv_3D_selectable_object::pick_vertex_at(int x, int y) { read_pick_id(x, y, 2); }

// ---- groups ----

std::set<ktv_3D_selectable_group*>& ktv_3D_selectable_group::groups() {
  // Built on first use, so a group constructed during static initialisation can already register.
  static std::set<ktv_3D_selectable_group*> all;
  return all;
}

ktv_3D_selectable_group::ktv_3D_selectable_group() { groups().insert(this); }

ktv_3D_selectable_group::~ktv_3D_selectable_group() { groups().erase(this); }

void ktv_3D_selectable_group::release_all_mice() {
  // Works on a copy, since release_mouse() may create or destroy groups and so change the set. The
  // membership test skips those that have gone meanwhile.
  const auto all = groups();
  for (ktv_3D_selectable_group* g : all)
    if (groups().count(g)) g->release_mouse();
}

std::string keystone3D_tr(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }

// The number keeps labels with the same text apart: untranslated "Load" with 3 gives "Load##3".
std::string keystone3D_label(const char* text, int number) {
  return keystone3D_tr(text) + "##" + std::to_string(number);
}

// Keeps exceptions from reaching the caller. A std::exception logs its own text and failure is
// used for other types; whatever body changed before throwing stays changed.
void keystone3D_guarded_load(const std::function<void()>& body, const char* failure) {
  try {
    body();
  } catch (const std::exception& e) {
    KTV_ERROR(e.what());
  } catch (...) {
    KTV_ERROR(failure);
  }
}
