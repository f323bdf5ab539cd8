/*
 * Lets the user move, turn and scale 3D objects with the mouse or an ImGui editor. It builds up in
 * three steps: a handle made of seven meshes, an OBJ or SVG model that carries such a handle, and
 * a fixed plane used as a texture projector. Drawing and picking share the same placement helpers
 * and mesh order, so the mesh found under the mouse is the one seen there. A drag depends on
 * press() having recorded its start, and the pivot depends on the model's bounds, so it is worked
 * out again after a load.
 */
#include "mapping/ktv_3D_handles.h"

#include <imgui.h>
#include <tinyxml.h>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "core/ktv_dialog_provider.h"
#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"

namespace {

// The index is the meaning of a mesh: drag_mesh() moves with 0 to 2, scales with 3 and turns with
// 4 to 6, and for_each_drawn_mesh() relies on the same numbers. Reordering the names means
// changing both.
const char* const kMeshFiles[7] = {"handle_x.obj",    "handle_y.obj",    "handle_z.obj",   "handle_scale.obj",
                                   "handle_xrot.obj", "handle_yrot.obj", "handle_zrot.obj"};
constexpr const char* kModelFilter = "SVG and OBJ files (*.svg;*.obj)|*.svg;*.obj";

t_gl_matrix to_gl(const glm::mat4& m) {
  t_gl_matrix out;
  std::copy(glm::value_ptr(m), glm::value_ptr(m) + 16, out.begin());
  return out;
}

glm::mat4 from_gl(const t_gl_matrix& m) { return glm::make_mat4(m.data()); }

// "Model.OBJ" gives "obj", and a name without an extension gives an empty string. The characters
// pass through unsigned char because tolower is undefined for negative values.
std::string lower_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace

std::string keystone3D_skin_object_path(const std::string& name) { return app_relative_path("skin/objects/" + name); }

// ---- translation handle ----

ktv_widget3D_translation_handle::ktv_widget3D_translation_handle(ktv_3D_selectable_group* owner)
    : ktv_3D_selectable_group_member(owner) {
  reset_transform();
  // Each mesh is a member of this handle's group with an object id of its own, by which
  // handle_event() finds the part being dragged.
  for (const char* file : kMeshFiles)
    meshes.push_back(std::make_unique<ktv_3D_selectable_group_member_obj>(this, keystone3D_skin_object_path(file)));
}

ktv_widget3D_translation_handle::~ktv_widget3D_translation_handle() { meshes.clear(); }

std::string ktv_widget3D_translation_handle::get_display_name() const { return keystone3D_tr("3D Object"); }

bool ktv_widget3D_translation_handle::toggle_editor_window() {
  editor_window_open = !editor_window_open;
  return editor_window_open;
}

void ktv_widget3D_translation_handle::set_position(const glm::vec4& p) {
  position = p;
  changed = true;
}
void ktv_widget3D_translation_handle::set_scale(const glm::vec4& s) {
  scale = s;
  changed = true;
}
void ktv_widget3D_translation_handle::set_rotation(const glm::mat4& r) {
  rotation = r;
  changed = true;
}

void ktv_widget3D_translation_handle::reset_transform() {
  position = default_position;
  scale = default_scale;
  rotation = default_rotation;
  changed = true;
}

// Makes the present placement the one reset_transform() returns to. The pivot is not stored, as it
// follows from the model or is set by the owner.
void ktv_widget3D_translation_handle::store_default_transform() {
  default_position = position;
  default_scale = scale;
  default_rotation = rotation;
}

// Reading clears the flag, so a change reaches one caller only.
bool ktv_widget3D_translation_handle::take_changed() {
  const bool was = changed;
  changed = false;
  return was;
}

// OpenGL applies the last call to a vertex first: scaling about the pivot, then turning about the
// pivot, then the move to position. With a pivot at z 0.3 and scale 2, a vertex at z 0.3 stays
// there and one at 0.5 goes to 0.7.
void ktv_widget3D_translation_handle::apply_transform(bool with_scale) {
  gl_translate(position.x, position.y, position.z);
  gl_translate(pivot.x, pivot.y, pivot.z);
  gl_mult_matrix(to_gl(rotation));
  gl_translate(-pivot.x, -pivot.y, -pivot.z);
  if (with_scale) {
    gl_translate(pivot.x, pivot.y, pivot.z);
    gl_scale(scale.x, scale.y, scale.z);
    gl_translate(-pivot.x, -pivot.y, -pivot.z);
  }
}

glm::mat4 ktv_widget3D_translation_handle::world_matrix() const {
  return glm::scale(glm::mat4(1.0f), glm::vec3(scale)) * glm::translate(glm::mat4(1.0f), glm::vec3(position)) *
         rotation;
}

void ktv_widget3D_translation_handle::screen_constant_scale() {
  const glm::mat4 m = from_gl(glstate_get_matrix(GL_MODELVIEW_MATRIX));
  const glm::mat4 p = from_gl(glstate_get_matrix(GL_PROJECTION_MATRIX));
  // The last column of the inverted modelview matrix is the eye in local coordinates, so d is its
  // distance from the handle's origin.
  const float d = glm::length(glm::vec3(glm::inverse(m)[3]));
  const float t = p[1][1] != 0 ? 1.0f / p[1][1] : 1.0f;  // tan(fovy / 2)
  // The factor grows with the distance, which cancels the shrinking by perspective. With t = 1 it
  // is 0.5625 at 10 units and 1.125 at 20 units, so the handle keeps its size on screen as the eye
  // moves away.
  const float s = d * 0.1125f / (2 * t);
  gl_scale(s, s, s);
}

namespace {

// The placement of the handle meshes: at position + pivot, turned with the object, not scaled.
void place_handle(ktv_widget3D_translation_handle& h) {
  gl_translate(h.position.x, h.position.y, h.position.z);
  gl_translate(h.pivot.x, h.pivot.y, h.pivot.z);
  gl_mult_matrix(to_gl(h.rotation));
  // This move and the next cancel each other, which leaves the origin at the turned pivot. The
  // scaling has to come last because it measures the distance from the modelview matrix built up
  // to here.
  gl_translate(-h.pivot.x, -h.pivot.y, -h.pivot.z);
  gl_translate(h.pivot.x, h.pivot.y, h.pivot.z);
  h.screen_constant_scale();
}

// The mesh order of drawing: x arrow, x ring, y arrow, y ring, z arrow, z ring, scale knob.
template <class F>
void for_each_drawn_mesh(ktv_widget3D_translation_handle& h, F f) {
  const int order[7] = {0, 4, 1, 5, 2, 6, 3};
  // Bit 0 of ring_flags shows the y ring, bit 1 the x ring and bit 2 the z ring; -1 marks the
  // arrows and the scale knob, which no flag hides. With ring_flags 4 the meshes 0, 1, 2, 6 and 3
  // are drawn.
  const int ring_bit[7] = {-1, 1, -1, 0, -1, 2, -1};
  for (int i = 0; i < 7; ++i) {
    if (ring_bit[i] >= 0 && !(h.ring_flags & (1 << ring_bit[i]))) continue;
    if (static_cast<size_t>(order[i]) < h.meshes.size()) f(*h.meshes[order[i]]);
  }
}

}  // namespace

void ktv_widget3D_translation_handle::draw_handle() {
  if (!keystone3D_gl_ready()) return;
  // The handle is drawn with the fixed pipeline, so the current shader program is remembered,
  // switched off and put back at the end.
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glUseProgram(0);
  const ktv_gl_enable_scope no_texture(GL_TEXTURE_2D, false);
  // Without the depth test the handle shows through the model, and where two of its meshes overlap
  // the one drawn later is on top.
  const ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
  gl_set_color(80.0f / 255, 165.0f / 255, 241.0f / 255, 1);
  gl_push_matrix();
  place_handle(*this);
  // The qualified call draws the plain mesh, whatever the member class does in a draw() of its
  // own.
  for_each_drawn_mesh(*this, [](ktv_3D_selectable_group_member_obj& m) { m.ktv_obj_object::draw(); });
  gl_pop_matrix();
  glUseProgram(static_cast<GLuint>(program));
}

void ktv_widget3D_translation_handle::render_object_ids() {
  if (!keystone3D_gl_ready()) return;
  gl_push_matrix();
  // Placement, mesh order and the disabled depth test must match draw_handle(); otherwise a click
  // would pick a different part from the one visible at that pixel.
  place_handle(*this);
  {
    const ktv_gl_enable_scope no_texture(GL_TEXTURE_2D, false);
    const ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
    for_each_drawn_mesh(*this, [](ktv_3D_selectable_group_member_obj& m) { m.render_object_id(); });
  }
  gl_pop_matrix();
}

void ktv_widget3D_translation_handle::press(int mouse_x, int mouse_y) {
  press_mouse[0] = mouse_x;
  press_mouse[1] = mouse_y;
  // Stores the position in the object's own axes, so a drag along an arrow is a change of one
  // component. Turned 90 degrees about z, an object at (2, 0, 0) has the local position (0, -2,
  // 0).
  for (int c = 0; c < 4; ++c) press_position[c] = glm::dot(position, rotation[c]);
  press_rotation = rotation;
  press_scale = scale;
}

// dx and dy count from the press, not from the last event, so each step is worked out afresh from
// the recorded start and rounding does not add up. Moves and scaling take 0.01 per pixel, turns a
// quarter of a degree: 100 pixels are 1 unit or 25 degrees.
bool ktv_widget3D_translation_handle::drag_mesh(int mesh, int dx, int dy) {
  glm::quat q = glm::quat_cast(press_rotation);
  glm::vec4 local = press_position;
  switch (mesh) {
    case 0:
      local.x += 0.01f * dx;
      break;
    case 1:
      local.y += 0.01f * dy;
      break;
    case 2:
      local.z += -0.01f * dx;
      break;
    case 3:
      for (int c = 0; c < 4; ++c) scale[c] = press_scale[c] + 0.01f * dy;
      break;
    case 4:
      // Multiplying on the right turns the object about its own axis; on the left it would turn
      // about the world's.
      q = q * glm::angleAxis(glm::radians(-0.25f * dx), glm::vec3(1, 0, 0));
      break;
    case 5:
      q = q * glm::angleAxis(glm::radians(0.25f * dx), glm::vec3(0, 1, 0));
      break;
    case 6:
      q = q * glm::angleAxis(glm::radians(-0.25f * dx), glm::vec3(0, 0, 1));
      break;
    default:
      return false;
  }
  // Leads from the object's axes back to the world. In the example at press(), 100 pixels on the x
  // arrow make the local position (1, -2, 0), which becomes (2, 1, 0): the object moved along its
  // turned x axis. Turns and scaling leave the position alone.
  if (mesh <= 2) position = rotation * glm::vec4(local.x, local.y, local.z, 0);
  const float len = glm::length(q);
  // Only a unit quaternion gives a pure rotation matrix. One of length 0 cannot be normalised and
  // falls back to no rotation.
  q = len > 0 ? q / len : glm::quat(1, 0, 0, 0);
  rotation = glm::mat4_cast(q);
  changed = true;
  return true;
}

t_eventreceiver_event_result ktv_widget3D_translation_handle::handle_event(wxMouseEvent event) {
  const auto [mx, my] = mouse_position_gl_pixels();
  // The start is recorded at every left press, whichever object it hits, and the event is passed
  // on because nothing has moved yet.
  if (event.LeftDown()) {
    press(mx, my);
    return EVENT_PASSED_ON;
  }
  if (event.RightUp()) {
    toggle_editor_window();
    return EVENT_CONSUMED;
  }
  if (event.Dragging()) {
    // The picked id decides which mesh is dragged. When it belongs to none of this handle's
    // meshes, the event is left to others.
    const uint32_t picked = picked_object_id();
    for (size_t i = 0; i < meshes.size(); ++i)
      if (meshes[i]->get_id() == picked)
        return drag_mesh(static_cast<int>(i), mx - press_mouse[0], my - press_mouse[1]) ? EVENT_CONSUMED
                                                                                        : EVENT_PASSED_ON;
  }
  return EVENT_PASSED_ON;
}

void ktv_widget3D_translation_handle::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  ktv_3D_selectable_object::save_xml(parent);
  TiXmlElement e("ObjectHandle3D");
  xml_write_vec4(e, "transform", std::span<const float, 4>(glm::value_ptr(position), 4));
  xml_write_mat4(e, "rotation", std::span<const float, 16>(glm::value_ptr(rotation), 16));
  xml_write_vec4(e, "scale", std::span<const float, 4>(glm::value_ptr(scale), 4));
  parent->InsertEndChild(e);
}

namespace {

// Reads the suffixed float attributes of a group, each only when present.
void read_present(const TiXmlElement& e, const std::string& name, const std::vector<std::string>& suffixes,
                  float* values) {
  // values must have room for as many floats as there are suffixes. An absent or non-finite
  // attribute leaves its entry unchanged, so an incomplete record keeps the present placement for
  // the rest.
  for (size_t i = 0; i < suffixes.size(); ++i) {
    float v = 0;
    if (xml_attr_read_float(e, (name + suffixes[i]).c_str(), v) && std::isfinite(v)) values[i] = v;
  }
}

const std::vector<std::string> kVec4 = {".x", ".y", ".z", ".w"};
// The order is that of glm's memory, one column after another: "_v2.x" is entry 4 and fills
// rotation[1].x.
const std::vector<std::string> kMat4 = {"_v1.x", "_v1.y", "_v1.z", "_v1.w", "_v2.x", "_v2.y", "_v2.z", "_v2.w",
                                        "_v3.x", "_v3.y", "_v3.z", "_v3.w", "_v4.x", "_v4.y", "_v4.z", "_v4.w"};

}  // namespace

void ktv_widget3D_translation_handle::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  keystone3D_guarded_load(
      [&] {
        read_present(*element, "transform", kVec4, glm::value_ptr(position));
        read_present(*element, "rotation", kMat4, glm::value_ptr(rotation));
        read_present(*element, "scale", kVec4, glm::value_ptr(scale));
        changed = true;
        // Must follow the reads above, so that a reset returns to the loaded placement and not to
        // the built-in one.
        store_default_transform();
        if (const TiXmlElement* s = element->FirstChildElement("SelectableObject3D"))
          ktv_3D_selectable_object::load_xml(s, load_tag);
      },
      "LS002: Cannot load ktv_widget3D_translation_handle. Possibly corrupted file.");
}

void ktv_widget3D_translation_handle::imgui_edit() {
  if (!ImGui::CollapsingHeader((get_display_name() + "##" + get_id_string()).c_str())) return;
  ImGui::DragFloat3(keystone3D_label("Position", 401).c_str(), glm::value_ptr(position), 0.01f, -10, 10, "%.3f");
  ImGui::DragFloat3(keystone3D_label("Scale", 402).c_str(), glm::value_ptr(scale), 0.01f, 0.001f, 10, "%.3f");
  // The angles are derived afresh in every frame for display, but the matrix is rebuilt from them
  // only when the user drags one. Writing it back each time would put the rotation through the
  // conversion over and over.
  const glm::quat q = glm::normalize(glm::quat_cast(rotation));
  glm::vec3 angles = glm::degrees(glm::eulerAngles(q));
  if (ImGui::DragFloat3(keystone3D_label("Rotation", 403).c_str(), glm::value_ptr(angles), 1, -90, 90, "%.3f"))
    rotation = glm::mat4_cast(glm::quat(glm::radians(angles)));
  if (ImGui::Checkbox(keystone3D_label("Auto Scale", 404).c_str(), &auto_scale)) changed = true;
  ImGui::SameLine();
  if (ImGui::Checkbox(keystone3D_label("Auto Center", 405).c_str(), &auto_center)) changed = true;
  ImGui::SameLine();
  if (ImGui::Button(keystone3D_label("Reset", 406).c_str())) reset_transform();
  ImGui::Checkbox(keystone3D_label("Show handle", 407).c_str(), &handle_visible);
  // Lets an owner or derived class add its own widgets at the end of the editor, such as the
  // button for opening a model file.
  if (on_edit) on_edit();
}

void ktv_widget3D_translation_handle::imgui_window() {
  const auto [x, y] = mouse_position_canvas_pixels();
  // ImGuiCond_Appearing moves the window to the mouse each time it opens, not just the first time.
  ImGui::SetNextWindowPos(ImVec2(static_cast<float>(x), static_cast<float>(y)), ImGuiCond_Appearing,
                          ImVec2(-0.5f, -0.5f));
  if (ImGui::Begin(get_id_string().c_str())) {
    // Has to come directly before imgui_edit(), whose collapsing header it expands on the first
    // visible frame.
    if (!window_opened_) ImGui::SetNextItemOpen(true);
    window_opened_ = true;
    imgui_edit();
    if (ImGui::Button(keystone3D_label("Close", 408).c_str())) handle_visible = editor_window_open = false;
  }
  // ImGui requires End() after every Begin(), also when that returned false for a collapsed
  // window, so it stands outside the condition.
  ImGui::End();
  // Forgetting the opened state here makes the header start expanded the next time.
  if (!editor_window_open) window_opened_ = false;
}

// ---- model with handle ----

ktv_filebased_3D_object_with_handle::ktv_filebased_3D_object_with_handle() : ktv_widget3D_translation_handle(nullptr) {
  // The callback holds a plain pointer to this object, so the object must stay at its address
  // while the callback is set.
  on_edit = [this] { open_file_button(); };
}

// The models have this object as their group, and the OBJ model's callback points to it, so they
// go first.
ktv_filebased_3D_object_with_handle::~ktv_filebased_3D_object_with_handle() {
  obj_model.reset();
  svg_model.reset();
}

std::string ktv_filebased_3D_object_with_handle::get_display_name() const { return keystone3D_tr("3D Object"); }

// At most one of the two models exists, since each place that creates one clears both before.
// mesh() gives its geometry, and model_object() the selection and picking side of the same object.
ktv_3D_vao_object* ktv_filebased_3D_object_with_handle::mesh() const {
  if (obj_model) return obj_model.get();
  if (svg_model) return svg_model.get();
  return nullptr;
}

ktv_3D_selectable_object* ktv_filebased_3D_object_with_handle::model_object() const {
  if (obj_model) return obj_model.get();
  if (svg_model) return svg_model.get();
  return nullptr;
}

// The old model is dropped before the new one is tried, so a failed load leaves no model. An empty
// path counts as success and just removes the model, while an extension other than obj or svg
// returns false.
bool ktv_filebased_3D_object_with_handle::set_model_file(const std::string& path) {
  obj_model.reset();
  svg_model.reset();
  if (path.empty()) return true;
  const std::string ext = lower_extension(path);
  bool loaded = false;
  if (ext == "obj") {
    obj_model = std::make_unique<ktv_3D_selectable_group_member_obj>(this, std::string());
    // Set before loading starts, so that it is in place whenever the model finishes. The update at
    // the end of this method works with the bounds known at that moment.
    obj_model->on_loaded = [this] { update_pivot(); };  // a model read on its own thread
    loaded = obj_model->load_file(path);
  } else if (ext == "svg") {
    svg_model = std::make_unique<ktv_3D_selectable_group_member_svg3D>(this, std::string());
    loaded = svg_model->load_file(path);
  } else {
    return false;
  }
  if (!loaded) {
    set_model_file({});
    return false;
  }
  update_pivot();
  return true;
}

void ktv_filebased_3D_object_with_handle::update_pivot() {
  // Puts the handle slightly above the model's highest z: with scale 1 and a top at 0.2 the pivot
  // is at 0.25. Without a model the old pivot stays.
  if (const ktv_3D_vao_object* m = mesh()) pivot = glm::vec4(0, 0, 0.05f * scale.z + m->bounds_max.z, 0);
}

glm::vec3 ktv_filebased_3D_object_with_handle::model_bounds_min() const {
  return mesh() ? mesh()->bounds_min : glm::vec3(0);
}
glm::vec3 ktv_filebased_3D_object_with_handle::model_bounds_max() const {
  return mesh() ? mesh()->bounds_max : glm::vec3(0);
}

// Drawing, highlighting and the id passes all run inside this transform, which keeps picking in
// line with the picture. Without a model the operation is not called.
void ktv_filebased_3D_object_with_handle::with_model_transform(const std::function<void()>& operation) {
  ktv_3D_vao_object* m = mesh();
  if (!m) return;
  gl_push_matrix();
  apply_transform(true);
  // For a vertex the order is reversed: centring first, in the model's own units, then the fitting
  // scale, then the object's placement. With an offset of -1 and s = 2, x = 1.5 becomes 0.5 and
  // then 1.
  if (auto_scale) {
    const float s = 4 * m->fit_scale();
    gl_scale(s, s, s);
  }
  if (auto_center) {
    const glm::vec3 c = m->center_offset();
    gl_translate(c.x, c.y, c.z);
  }
  operation();
  gl_pop_matrix();
}

t_eventreceiver_event_result ktv_filebased_3D_object_with_handle::handle_event(wxMouseEvent event) {
  if (ktv_widget3D_translation_handle::handle_event(event) == EVENT_CONSUMED) return EVENT_CONSUMED;
  if (event.ButtonDClick()) {
    // Both flags follow the handle's visibility, which brings them together again after a right
    // click has switched the editor alone. With the handle visible and the editor closed, a double
    // click turns both off.
    handle_visible = editor_window_open = !handle_visible;
    changed = true;
    return EVENT_CONSUMED;
  }
  return EVENT_PASSED_ON;
}

void ktv_filebased_3D_object_with_handle::render_object_ids() {
  ktv_3D_selectable_object* m = model_object();
  if (!m) return;
  with_model_transform([m] { m->render_object_id(); });
  // The handle comes after the model and without a depth test, so its ids win where the two
  // overlap, as they do on screen.
  if (handle_visible) ktv_widget3D_translation_handle::render_object_ids();
}

void ktv_filebased_3D_object_with_handle::draw_selected() {
  if (ktv_3D_selectable_object* m = model_object()) with_model_transform([m] { m->draw_selected(); });
}

void ktv_filebased_3D_object_with_handle::draw_facet_overlay(int n) {
  if (ktv_3D_selectable_object* m = model_object()) with_model_transform([m, n] { m->draw_facet_overlay(n); });
}

void ktv_filebased_3D_object_with_handle::render_facet_ids() {
  if (ktv_3D_selectable_object* m = model_object()) with_model_transform([m] { m->render_facet_ids(); });
}

void ktv_filebased_3D_object_with_handle::render_vertex_ids() {
  if (ktv_3D_selectable_object* m = model_object()) with_model_transform([m] { m->render_vertex_ids(); });
  // The handle is included in the vertex pass too, so it can still be grabbed while vertices are
  // being picked.
  if (handle_visible) ktv_widget3D_translation_handle::render_object_ids();
}

void ktv_filebased_3D_object_with_handle::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement e("FilebasedObjectWithHandle3D");
  if (obj_model) obj_model->save_xml(&e);
  if (svg_model) svg_model->save_xml(&e);
  ktv_widget3D_translation_handle::save_xml(&e);
  parent->InsertEndChild(e);
}

void ktv_filebased_3D_object_with_handle::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  keystone3D_guarded_load(
      [&] {
        if (const TiXmlElement* m = element->FirstChildElement("SelectableGroupMemberOBJObject3D")) {
          // The present model is dropped only when the record brings one; a record without a model
          // changes just the placement.
          obj_model.reset();
          svg_model.reset();
          obj_model = std::make_unique<ktv_3D_selectable_group_member_obj>(this, std::string());
          obj_model->on_loaded = [this] { update_pivot(); };  // a model read on its own thread
          obj_model->load_xml(m, load_tag);
        }
        if (const TiXmlElement* m = element->FirstChildElement("SelectableGroupMemberSVGObject3D")) {
          obj_model.reset();
          svg_model.reset();
          svg_model = std::make_unique<ktv_3D_selectable_group_member_svg3D>(this, std::string());
          svg_model->load_xml(m, load_tag);
        }
        // Comes after the model, because the pivot is worked out from the model's bounds.
        load_handle_and_pivot(element, load_tag);
      },
      "LS002: Cannot load ktv_filebased_3D_object_with_handle. Possibly corrupted file.");
}

void ktv_filebased_3D_object_with_handle::load_handle_and_pivot(const TiXmlElement* element, uint32_t load_tag) {
  // The handle is read before the pivot is computed, since update_pivot() uses the loaded scale.
  if (const TiXmlElement* h = element->FirstChildElement("ObjectHandle3D"))
    ktv_widget3D_translation_handle::load_xml(h, load_tag);
  update_pivot();
}

// The file name is the visible title, and the part after ## keeps two windows apart that show the
// same file.
std::string ktv_filebased_3D_object_with_handle::get_id_string() const {
  return std::filesystem::path(get_model_filename()).filename().string() + "##" +
         ktv_3D_selectable_object::get_id_string();
}

void ktv_filebased_3D_object_with_handle::clear_selected_vertices() {
  if (ktv_3D_selectable_object* m = model_object()) m->clear_selected_vertices();
}

void ktv_filebased_3D_object_with_handle::set_active_vertex(int index) {
  if (ktv_3D_selectable_object* m = model_object()) m->set_active_vertex(index);
}

void ktv_filebased_3D_object_with_handle::erase_model_vertex(int index) {
  if (ktv_3D_selectable_object* m = model_object()) m->erase_selected_vertex(index);
}

void ktv_filebased_3D_object_with_handle::toggle_hovered_vertex(bool* after, bool* before) {
  if (ktv_3D_selectable_object* m = model_object()) m->toggle_hovered_vertex(after, before);
}

void ktv_filebased_3D_object_with_handle::set_selected_vertices(const t_selected_vertices& vertices) {
  if (ktv_3D_selectable_object* m = model_object()) m->selected_vertices = vertices;
}

void ktv_filebased_3D_object_with_handle::position_model_vertex(uint32_t index, const glm::vec2& p2D) {
  ktv_3D_selectable_object* m = model_object();
  ktv_3D_vao_object* v = mesh();
  if (!m || !v) return;
  // The list of unique vertices is built on first use, as unique_vertex() is asked for one of them
  // by index.
  if (v->unique_vertices.empty()) v->build_unique_vertices();
  m->position_vertex(index, p2D, v->unique_vertex(index));
}

t_selected_vertices ktv_filebased_3D_object_with_handle::get_selected_vertices(bool model_space) const {
  const ktv_3D_selectable_object* m = model_object();
  if (!m) return {};
  // The caller gets a copy, so the model keeps its own coordinates when these are converted to
  // world space.
  t_selected_vertices out = m->selected_vertices;
  if (!model_space) {
    const glm::mat4 w = world_matrix();
    for (auto& [index, v] : out) v.vertex = glm::vec3(w * glm::vec4(v.vertex, 1));
  }
  return out;
}

int32_t ktv_filebased_3D_object_with_handle::needs_generated_texture_coordinates() const {
  // Without a model the answer is 1, that is, coordinates have to be generated.
  return mesh() ? mesh()->needs_generated_texture_coordinates : 1;
}

std::string ktv_filebased_3D_object_with_handle::get_model_filename() const {
  if (obj_model) return obj_model->get_filename();
  if (svg_model) return svg_model->get_filename();
  return {};
}

void ktv_filebased_3D_object_with_handle::draw(bool with_gui) {
  ktv_3D_selectable_object* m = model_object();
  // Without a model nothing is shown at all, neither the handle nor the editor window.
  if (!m) return;
  gl_push_matrix();
  with_model_transform([m] { m->draw_mesh(); });
  if (with_gui) {
    if (editor_window_open) imgui_window();
    if (handle_visible) draw_handle();
  }
  gl_pop_matrix();
}

void ktv_filebased_3D_object_with_handle::open_file_button() {
  if (!ImGui::Button(keystone3D_label("Open file", 409).c_str())) return;
  ktv_dialog_provider* provider = get_dialog_provider();
  // Without a dialog provider the button does nothing. Otherwise the dialog starts in the folder
  // of the current model, and the first chosen path is used.
  if (!provider) return;
  t_file_dialog_request request;
  request.message = keystone3D_tr("Open file");
  const std::filesystem::path current(get_model_filename());
  request.folder = current.parent_path().string();
  request.file = current.filename().string();
  request.wildcard = kModelFilter;
  const t_file_dialog_answer answer = provider->show_file_dialog(request);
  if (answer.confirmed && !answer.paths.empty()) set_model_file(answer.paths.front());
}

// ---- texture projector ----

ktv_widget3D_texture_projector_shape_planar::ktv_widget3D_texture_projector_shape_planar() {
  // The argument is ignored by this class's set_model_file(), so this loads the plane.
  set_model_file({});
  // The base constructor installed the file button here. The projector's shape is fixed, so the
  // button is taken out again.
  on_edit = nullptr;
  ring_flags = 4;
}

std::string ktv_widget3D_texture_projector_shape_planar::get_display_name() const {
  return keystone3D_tr("UV Projector");
}

bool ktv_widget3D_texture_projector_shape_planar::set_model_file(const std::string&) {
  return ktv_filebased_3D_object_with_handle::set_model_file(
      app_relative_path("skin/objects/mapping_objects/uv_plane.obj"));
}

void ktv_widget3D_texture_projector_shape_planar::update_pivot() {
  // The pivot is the middle of the plane, so it turns and scales about its own centre instead of a
  // point above the model.
  pivot = glm::vec4((model_bounds_min() + model_bounds_max()) / 2.0f, 0);
}

void ktv_widget3D_texture_projector_shape_planar::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  // Only the placement is read; the plane itself was loaded by the constructor.
  keystone3D_guarded_load([&] { load_handle_and_pivot(element, load_tag); },
                          "LS004: Cannot load ktv_widget3D_texture_projector_shape_planar. Possibly corrupted file.");
}

void ktv_widget3D_texture_projector_shape_planar::draw_plane(bool with_handle) {
  gl_push_matrix();
  gl_push_matrix();
  apply_transform(true);
  {
    const ktv_gl_enable_scope no_texture(GL_TEXTURE_2D, false);
    const glm::vec3 lo = model_bounds_min(), hi = model_bounds_max();
    const float z = lo.z;
    // The corners run round the outline, as the triangle fan and the line loop need them. Corners
    // 0 and 1 are where the lines of the first grid loop start, 0 and 3 those of the second.
    const float corners[4][2] = {{lo.x, lo.x}, {lo.x, hi.x}, {hi.x, hi.x}, {hi.x, lo.x}};
    glLineWidth(5);
    gl_set_color(0.9f, 0.9f, 0.9f, 0.4f);
    glBegin(GL_TRIANGLE_FAN);
    for (const auto& c : corners) glVertex3f(c[0], c[1], z);
    glEnd();
    const ktv_gl_enable_scope smooth(GL_LINE_SMOOTH, true);
    gl_set_color(1, 1, 0, 1);
    glBegin(GL_LINE_LOOP);
    for (const auto& c : corners) glVertex3f(c[0], c[1], z);
    glEnd();
    glBegin(GL_LINES);
    // Spacing is divided by the scale that the transform multiplies back in: with scale 4 the
    // lines are at 0, 0.25, 0.5 and 0.75, which is 1 unit apart once scaled. A scale of 0 or less
    // skips the loop and with it the division, and the limit of 1000 bounds the work for huge
    // scales.
    for (int i = 0; i < scale.x && i < 1000; ++i) {
      const float dx = i / scale.x;
      glVertex3f(corners[0][0] + dx, corners[0][1], z);
      glVertex3f(corners[1][0] + dx, corners[1][1], z);
    }
    for (int i = 0; i < scale.y && i < 1000; ++i) {
      const float dy = i / scale.y;
      glVertex3f(corners[0][0], corners[0][1] + dy, z);
      glVertex3f(corners[3][0], corners[3][1] + dy, z);
    }
    glEnd();
    glLineWidth(1);
  }
  // The plane's transform has to be gone before draw_handle(), which places itself from the same
  // position, pivot and rotation; otherwise these would apply twice.
  gl_pop_matrix();
  if (with_handle && handle_visible) draw_handle();
  gl_pop_matrix();
}

// Read from the bottom up for a point: it is moved against the plane's x and y position, scaled by
// 1 / scale about the pivot and turned back. Unrotated, with the pivot at 0, position x 1 and
// scale 2, a point at x 3 comes out at 1. No component of scale may be 0, since each is a divisor.
glm::mat4 ktv_widget3D_texture_projector_shape_planar::projection_matrix() const {
  glm::mat4 m(1.0f);
  m = glm::translate(m, glm::vec3(pivot));
  m = m * glm::inverse(rotation);
  m = glm::scale(m, glm::vec3(1 / scale.x, 1 / scale.y, 1 / scale.z));
  m = glm::translate(m, -glm::vec3(pivot));
  m = glm::translate(m, glm::vec3(-position.x, -position.y, position.z));
  return m;
}
