/*
 * Provides a keystone element that shows a 3D model on one output display, and handles its setup,
 * undo state, XML record and creation panel. The panel stores a display index and a model path in
 * the configuration; create() reads both back and hands them to set_up(), which loads the model
 * and derives the projector, camera, element rectangle and pivots from it. The display list built
 * by output_displays() serves both the panel and create(), so an index means the same in each.
 * Saving and loading must mirror each other: child order matters, and whatever load_xml() does not
 * recognise is kept in unknown_ and written out again by save_xml().
 */
#include "mapping/ktv_keystone2element_3D.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "core/ktv_configuration.h"
#include "core/ktv_conversions.h"
#include "core/ktv_dialog_provider.h"
#include "core/ktv_folders.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_utf8_buffer.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"

namespace {

// Limit for render sizes while there is no GL to ask, so a record can still be checked when it is
// loaded early.
constexpr int32_t kRenderSizeWithoutGl = 16384;
// Children that save_xml() writes from live objects. load_xml() leaves them out of unknown_; a
// child that is saved but not listed here would appear twice in the next saved record.
constexpr const char* const kKnownChildren[] = {"Keystone2Element", "FilebasedObjectWithHandle3D", "Filebased3DCamera",
                                                "facet_assignments", "facet_content"};

// These helpers give the XML functions a view straight into the glm storage. Nothing is copied, so
// a read through the non-const versions changes the vector or matrix itself, and a span must not
// outlive it.
std::span<const float, 3> span3(const glm::vec3& v) { return std::span<const float, 3>(glm::value_ptr(v), 3); }
std::span<float, 3> span3(glm::vec3& v) { return std::span<float, 3>(glm::value_ptr(v), 3); }
std::span<const float, 16> span16(const glm::mat4& m) { return std::span<const float, 16>(glm::value_ptr(m), 16); }
std::span<float, 16> span16(glm::mat4& m) { return std::span<float, 16>(glm::value_ptr(m), 16); }

}  // namespace

// Never returns less than 1, even if GL reports 0. The result can differ before and after GL is
// ready, so callers should ask again instead of keeping it.
int32_t keystone3D_max_render_size() {
  if (keystone3D_gl_ready()) return std::max(1, gl_max_texture_size());
  return kRenderSizeWithoutGl;
}

// Turns a display in pixels, with y running down, into a rectangle in 0..1 with y running up. On a
// 3840x1080 output, a 1920x1080 display at 1920,0 gives x 0.5..1 and y 0..1. With an output frame
// at 1920,0 and an output of 1920x1080, the same display moves to x 0 and fills the whole
// rectangle.
t_bbox keystone3D_element_rect(t_rect4i d, int W, int H, bool has_output_frame, int frame_x, int frame_y) {
  // A display right of (below) the output frame's origin is taken relative to it, on both axes.
  if (has_output_frame) {
    if (d.x >= frame_x) d.x -= frame_x;
    if (d.y >= frame_y) d.y -= frame_y;
  }
  // An output size of zero or less counts as 1, which keeps the divisions below defined.
  const double w = std::max(W, 1), h = std::max(H, 1);
  // The sums are made in double, so a large position plus a large size cannot overflow an int.
  const float x1 = static_cast<float>(d.x / w), x2 = static_cast<float>((static_cast<double>(d.x) + d.w) / w);
  // The flip swaps the edges: y1 comes from the bottom of the display and y2 from its top. A
  // display covering the upper 540 of 1080 rows gives 0.5..1.
  const float y1 = static_cast<float>(1 - (static_cast<double>(d.y) + d.h) / h), y2 = static_cast<float>(1 - d.y / h);
  const auto unit = [](float v) { return v >= 0 && v <= 1; };
  // Rejects empty rectangles as well as those reaching outside the output. A 1920 wide display at
  // x 1920 on a 1920 wide output gives 1..2, so the element falls back to the full area.
  if (!(unit(x1) && unit(y1) && unit(x2) && unit(y2) && x2 > x1 && y2 > y1)) {
    KTV_INFO("M004: 3D keystone element error: size either null or too large");
    return t_bbox(0, 0, 1, 1);
  }
  return t_bbox(x1, y1, x2, y2);
}

// ---- construction ----

ktv_keystone2element_3D::ktv_keystone2element_3D()
    : ktv_keystone2element(t_bbox(-0.5f, -0.5f, 0.5f, 0.5f), t_bbox(0, 0, 1, 1), 8, 20, KEYSTONE2_ELEMENT),
      model(std::make_unique<ktv_filebased_3D_object_with_handle>()),
      texture_projector(std::make_unique<ktv_widget3D_texture_projector_shape_planar>()),
      camera(std::make_unique<ktv_widget3D_camera>()) {
  {
    ktv_singleton_ref<ktv_configuration> config;
    const int count = config->get_int("/keystone/", "facet_assignment_slot_count", 8);
    // The cast to unsigned makes a negative setting very large, so it ends up at
    // KEYSTONE3D_MAX_SLOTS and not below zero.
    facet_slot_count = std::min(static_cast<uint32_t>(count), static_cast<uint32_t>(KEYSTONE3D_MAX_SLOTS));
  }
  // Slot 0 gets no content entry. With a count of 8, slots 3 to 7 keep what is set here, from {2,
  // 0, 2} up to {2, 0, 6}.
  for (uint32_t k = 1; k < facet_slot_count; ++k)
    facet_content[static_cast<int32_t>(k)] = {2, 0, static_cast<int32_t>(k) - 1};
  // Slots 1 and 2 replace their entries from the loop, and exist even when the configured count is
  // below 3.
  facet_content[1] = {1, 0, 0};
  facet_content[2] = {1, 1, 1};
  keystone_element_name = keystone3D_tr("3D Element");
  set_xy(0.5f, 0.5f);
  set_bbox(t_bbox(0, 0, 1, 1));
  set_construction_mode(KEYSTONE2_MODE_PIVOT);
  model->set_active_vertex(KTV_3D_NO_VERTEX);
}

// Teardown runs in a fixed order: the event receivers first, then the GL objects while the model,
// projector and camera still exist, and last those three in the reverse of the order they were
// made.
ktv_keystone2element_3D::~ktv_keystone2element_3D() {
  ktv_mutual_exclusive_eventreceiver<wxMouseEvent>::release();
  ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>::release();
  release_gl_objects();
  camera.reset();
  texture_projector.reset();
  model.reset();
}

std::string ktv_keystone2element_3D::get_default_model_path() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_string("/keystone/", "widget3D_obj_default",
                            app_relative_path("./skin/objects/examples/sphere.obj"));
}

// Entry 0 is the render size, placed at the position of the first host monitor, whose own size is
// replaced. The list is therefore never empty, and index 0 is a valid fallback. With monitors at
// 0,0 and 1920,0 and a render size of 3840x1080, the result is 3840x1080 at 0,0 followed by the
// second monitor unchanged.
std::vector<t_monitor_info> ktv_keystone2element_3D::output_displays() {
  std::vector<t_monitor_info> displays;
  if (ktv_host* host = ktv_get_host()) displays = host->host_monitors();
  const auto [w, h] = keystone2_output_size();
  t_monitor_info render;
  render.width = w;
  render.height = h;
  render.name = keystone3D_tr("Simulate with render size");
  if (displays.empty()) {
    displays.push_back(render);
  } else {
    render.x = displays[0].x;
    render.y = displays[0].y;
    displays[0] = render;
  }
  return displays;
}

// Labels keep the order of output_displays(), since the panel stores the position in this list as
// the display index. The printed number starts at 1, the stored index at 0.
wxArrayString ktv_keystone2element_3D::list_outputs() {
  wxArrayString out;
  const std::vector<t_monitor_info> displays = output_displays();
  for (size_t i = 0; i < displays.size(); ++i) {
    const t_monitor_info& d = displays[i];
    out.Add(wxString::FromUTF8(std::to_string(i + 1) + ": " + std::to_string(d.width) + "x" + std::to_string(d.height) +
                               " at " + std::to_string(d.x) + "x" + std::to_string(d.y) + " " + d.name));
  }
  return out;
}

ktv_keystone2element_3D* ktv_keystone2element_3D::create() {
  int index = 0;
  {
    ktv_singleton_ref<ktv_configuration> config;
    index = config->get_int("/keystone/", "widget3D_monitordefault", 0);
  }
  const std::vector<t_monitor_info> displays = output_displays();
  // A display that has gone since the setting was stored: the render size instead.
  if (index < 0 || static_cast<size_t>(index) >= displays.size()) index = 0;
  const t_monitor_info& d = displays[static_cast<size_t>(index)];
  auto* e = keystone2_make_element<ktv_keystone2element_3D>();
  // The display rectangle keeps its desktop position, which places the element on the output,
  // while the render rectangle has the same size but starts at 0,0.
  e->set_up({d.x, d.y, d.width, d.height}, {0, 0, d.width, d.height}, get_default_model_path());
  return e;
}

// The model has to be loaded first, because its bounds decide the projector scale and the camera
// position. The element rectangle comes next, and the pivots are rebuilt only once the new bounds
// are in place.
void ktv_keystone2element_3D::set_up(const t_rect4i& display, const t_rect4i& render, const std::string& path) {
  // The model is asked to load even an empty path. The file name joins the element name only if
  // the load succeeded and there is a path to show.
  if (model->set_model_file(path) && !path.empty())
    keystone_element_name = keystone3D_tr("3D Element") + " " + std::filesystem::path(path).filename().string();
  const glm::vec3 lo = model->model_bounds_min(), hi = model->model_bounds_max();
  // Projector and camera are fitted to the model bounds. For a model spanning -1..1 on each axis,
  // the projector scale is 2 by 2, the camera target 0,0,1 and the camera position 0,2,6.
  texture_projector->set_position({-0.5f, 1.5f, 4.0f, 0});
  texture_projector->set_scale({hi.x - lo.x, hi.y - lo.y, 1, 1});
  // Stored after position and scale are set, so the default transform already fits this model.
  texture_projector->store_default_transform();
  // A model without texture coordinates of its own takes them from the projector. For other models
  // the current mode is left alone.
  if (model->needs_generated_texture_coordinates()) current_projector_mode = KEYSTONE3D_UV_FROM_PROJECTOR;
  const glm::vec3 c = (lo + hi) / 2.0f;
  camera->set_target({c.x, c.y, c.z + 1});
  camera->set_position({c.x, c.y + 2, c.z + 6});
  creation_rect = display;
  const auto [W, H] = keystone2_output_size();
  int fx = 0, fy = 0;
  ktv_host* host = ktv_get_host();
  // Without a host, or without a frame origin, has_frame is false and keystone3D_element_rect()
  // ignores fx and fy.
  const bool has_frame = host && host->host_output_frame_origin(fx, fy);
  const t_bbox r = keystone3D_element_rect(display, W, H, has_frame, fx, fy);
  set_bbox(r);
  const float cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2;
  // The centre is remembered as the reset position as well as being set as the current one.
  reset_position[0] = cx;
  reset_position[1] = cy;
  set_xy(cx, cy);
  uv_bounds = t_bbox(0, 0, 1, 1);
  const float w = r.x2 - r.x1, h = r.y2 - r.y1;
  // Bounds are relative to the element centre, which set_xy() has placed. A rectangle of x 0.5..1
  // and y 0..1 has its centre at 0.75,0.5 and bounds of -0.25..0.25 by -0.5..0.5.
  position_bounds = t_bbox(-w / 2, -h / 2, w / 2, h / 2);
  clear_pivots();
  rebuild_pivots(false);
  mark_geometry_changed();
  set_render_rect(render);
  eye = {10, 10, 10};
  look = {0, 1, 0};
  up = {0, 1, 0};
  request_passes(2);
}

// ---- element operations ----

void ktv_keystone2element_3D::bind_output_texture() { glBindTexture(GL_TEXTURE_2D, output_texture); }

// The 2D warp view shows the output texture, and every other view mode the preview texture.
void ktv_keystone2element_3D::bind_view_texture() {
  glBindTexture(GL_TEXTURE_2D, view_mode == KEYSTONE3D_VIEW_2D_WARP ? output_texture : preview_texture);
}

// Always throws, so a caller that duplicates elements of mixed types has to catch this.
ktv_wptr<ktv_keystone2element> ktv_keystone2element_3D::duplicate() {
  throw std::runtime_error("M011: Cannot duplicate this type of keystone2 element");
}

// The base class modes apply to the 2D warp; in the other view modes the request is ignored.
void ktv_keystone2element_3D::cycle_mode() {
  if (view_mode == KEYSTONE3D_VIEW_2D_WARP) ktv_keystone2element::cycle_mode();
}

std::string ktv_keystone2element_3D::get_id_string() const { return ktv_keystone2element::get_id_string() + "3D"; }

// ---- undo ----

std::shared_ptr<void> ktv_keystone2element_3D::get_state() {
  // The snapshot holds the view vectors, vertex selection, facet maps and base class state.
  // Projector mode, calibration matrices and render size are not in it, so undo leaves them as
  // they are.
  auto s = std::make_shared<t_keystone_3d_undoable>();
  const glm::vec3* v[3] = {&eye, &look, &up};
  // The nine values are laid out as eye 0..2, look 3..5 and up 6..8. set_state() unpacks them by
  // the same formula, so both loops must change together.
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) s->view[i * 3 + c] = (*v[i])[c];
  s->selected_vertices = model->get_selected_vertices(true);
  s->facet_content = facet_content;
  s->facet_assignments = facet_assignments;
  s->base_state = ktv_keystone2element::get_state();
  return s;
}

// The pointer carries no type, so it must come from get_state() of this class; the cast below
// cannot check that. A null state changes nothing.
void ktv_keystone2element_3D::set_state(std::shared_ptr<void> state) {
  if (!state) return;
  const auto& s = *static_cast<const t_keystone_3d_undoable*>(state.get());
  glm::vec3* v[3] = {&eye, &look, &up};
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) (*v[i])[c] = s.view[i * 3 + c];
  facet_content = s.facet_content;
  facet_assignments = s.facet_assignments;
  mark_facets_changed();
  ktv_keystone2element::set_state(s.base_state);
  // The selection is put back after the base class state, so it has the last word.
  model->set_selected_vertices(s.selected_vertices);
  request_passes(2);
}

// ---- record ----

void ktv_keystone2element_3D::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement e("Keystone2Element3D");
  // Only the size is recorded; load_xml() restores the rectangle with its origin at 0,0.
  xml_attr_write_int32(e, "render_res_x", render_rect.w);
  xml_attr_write_int32(e, "render_res_y", render_rect.h);
  xml_write_point3(e, "eye", span3(eye));
  xml_write_point3(e, "look", span3(look));
  xml_write_point3(e, "up", span3(up));
  xml_write_mat4(e, "calib_proj", span16(calib_proj));
  xml_write_mat4(e, "calib_view", span16(calib_view));
  xml_attr_write_int32(e, "output_modelviewprojectionmatrix", output_modelviewprojectionmatrix);
  xml_attr_write_int32(e, "current_projector_mode", current_projector_mode);
  xml_attr_write_int32(e, "keystone3D_element_preview_texture", keystone3D_element_preview_texture);
  xml_attr_write_int(e, "show_texture_projection_shape", show_texture_projection_shape ? 1 : 0);
  xml_attr_write_int(e, "show_projector_with_target", show_projector_with_target ? 1 : 0);
  ktv_keystone2element::save_xml(&e);
  // The model must be written before the texture projector. load_xml() tells them apart by
  // position alone, taking the first FilebasedObjectWithHandle3D for the model and the next one
  // for the projector.
  model->save_xml(&e);
  texture_projector->save_xml(&e);
  camera->save_xml(&e);
  TiXmlElement assignments("facet_assignments");
  for (const auto& [slot, facets] : facet_assignments) {
    TiXmlElement s("facet_assignment_slot");
    xml_attr_write_int32(s, "slot_index", slot);
    // The count lets read_facets() check the size of the unpacked data: 3 facets must give 12
    // bytes. An empty slot is written with a count of 0 and no data, and is skipped on loading.
    xml_attr_write_int32(s, "facet_count", static_cast<int32_t>(facets.size()));
    const std::vector<int32_t> data(facets.begin(), facets.end());
    if (!data.empty()) xml_write_lzf_base64(data.size() * sizeof(int32_t), data.data(), "data", s);
    assignments.InsertEndChild(s);
  }
  // TinyXML inserts a copy, so the slots have to be complete before this call; the same holds for
  // the contents and for the whole element below.
  e.InsertEndChild(assignments);
  TiXmlElement contents("facet_content");
  for (const auto& [slot, c] : facet_content) {
    TiXmlElement s("facet_content_slot");
    xml_attr_write_int32(s, "slot_index", slot);
    xml_attr_write_int32(s, "slot_render_track_layer", c.slot_render_track_layer);
    xml_attr_write_int32(s, "slot_track_index", c.slot_track_index);
    xml_attr_write_int32(s, "slot_layer_index", c.slot_layer_index);
    contents.InsertEndChild(s);
  }
  e.InsertEndChild(contents);
  if (unknown_) {
    // unknown_ holds all attributes of the loaded record, including those this class reads. Values
    // written above win, and only names not yet present are added, so old values cannot replace
    // current ones.
    for (const TiXmlAttribute* a = unknown_->FirstAttribute(); a; a = a->Next())
      if (!e.Attribute(a->Name())) e.SetAttribute(a->Name(), a->Value());
    for (const TiXmlNode* c = unknown_->FirstChild(); c; c = c->NextSibling()) e.InsertEndChild(*c);
  }
  parent->InsertEndChild(e);
}

// Each map is replaced only if its child element is present; otherwise the current one stays. If a
// slot index occurs twice, its facets are merged, while for content the last entry wins.
void ktv_keystone2element_3D::read_facets(const TiXmlElement& element) {
  mark_facets_changed();
  if (const TiXmlElement* a = element.FirstChildElement("facet_assignments")) {
    facet_assignments.clear();
    for (const TiXmlElement* s = a->FirstChildElement("facet_assignment_slot"); s;
         s = s->NextSiblingElement("facet_assignment_slot")) {
      int32_t slot = 0, count = 0;
      xml_attr_read_int32(*s, "slot_index", slot);
      xml_attr_read_int32(*s, "facet_count", count);
      if (count <= 0) continue;
      // Checked before the vector is allocated, so a damaged count cannot ask for a huge amount of
      // memory. Only this slot is dropped and the next ones are still read.
      if (static_cast<uint32_t>(count) > KEYSTONE3D_MAX_FACETS) {
        KTV_ERROR("LS002: Cannot load keystone element. Facet slot " + std::to_string(slot) + " names " +
                  std::to_string(count) + " facets, more than " + std::to_string(KEYSTONE3D_MAX_FACETS));
        continue;
      }
      std::vector<int32_t> data(static_cast<size_t>(count));
      const size_t bytes = static_cast<size_t>(count) * sizeof(int32_t);
      // Short or failed unpacking leaves the vector partly filled, so the slot is left out as a
      // whole.
      if (xml_read_lzf_base64_count(bytes, data.data(), "data", *s) != bytes) {
        KTV_ERROR("LS002: Cannot load keystone element. The facets of slot " + std::to_string(slot) +
                  " do not match their count.");
        continue;
      }
      facet_assignments[slot].insert(data.begin(), data.end());
    }
  }
  if (const TiXmlElement* c = element.FirstChildElement("facet_content")) {
    facet_content.clear();
    for (const TiXmlElement* s = c->FirstChildElement("facet_content_slot"); s;
         s = s->NextSiblingElement("facet_content_slot")) {
      int32_t slot = 0;
      t_facet_slot_content content;
      xml_attr_read_int32(*s, "slot_index", slot);
      xml_attr_read_int32(*s, "slot_render_track_layer", content.slot_render_track_layer);
      xml_attr_read_int32(*s, "slot_track_index", content.slot_track_index);
      xml_attr_read_int32(*s, "slot_layer_index", content.slot_layer_index);
      facet_content[slot] = content;
    }
  }
}

void ktv_keystone2element_3D::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  // What this program does not read is kept for saving.
  unknown_ = std::make_unique<TiXmlElement>(element->ValueStr().c_str());
  for (const TiXmlNode* c = element->FirstChild(); c; c = c->NextSibling()) {
    const TiXmlElement* ce = c->ToElement();
    // Comments and plain text are not elements and are not kept.
    if (!ce) continue;
    if (std::find(std::begin(kKnownChildren), std::end(kKnownChildren), ce->ValueStr()) != std::end(kKnownChildren))
      continue;
    unknown_->InsertEndChild(*ce);
  }
  // All attributes are copied, known or not; save_xml() sorts out which ones are still needed.
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
    unknown_->SetAttribute(a->Name(), a->Value());
  // An exception ends the reading but is logged here and not passed on. Values read before it stay
  // in place, so the element can be left partly loaded.
  try {
    xml_read_point3(*element, "eye", span3(eye));
    xml_read_point3(*element, "look", span3(look));
    xml_read_point3(*element, "up", span3(up));
    xml_read_mat4(*element, "calib_proj", span16(calib_proj));
    xml_read_mat4(*element, "calib_view", span16(calib_view));
    // Zero is written first, so an attribute missing from the record gives 0 instead of the value
    // the element had before.
    const auto read_int = [&](const char* name, int32_t& v) {
      v = 0;
      xml_attr_read_int32(*element, name, v);
    };
    read_int("current_projector_mode", current_projector_mode);
    read_int("output_modelviewprojectionmatrix", output_modelviewprojectionmatrix);
    read_int("keystone3D_element_preview_texture", keystone3D_element_preview_texture);
    int32_t flag = 0;
    read_int("show_projector_with_target", flag);
    show_projector_with_target = flag != 0;
    read_int("show_texture_projection_shape", flag);
    show_texture_projection_shape = flag != 0;
    int32_t rx = 0, ry = 0;
    read_int("render_res_x", rx);
    read_int("render_res_y", ry);
    // The limit depends on whether GL is ready. With 16384, a record of 20000 x 1080 is logged and
    // the current render rectangle kept, while the rest of the record is still loaded. A size of 0
    // is accepted.
    const int32_t limit = keystone3D_max_render_size();
    if (rx < 0 || ry < 0 || rx > limit || ry > limit) {
      KTV_ERROR("LS002: Cannot load keystone element. Render size " + std::to_string(rx) + " x " + std::to_string(ry) +
                " is outside 0 .. " + std::to_string(limit) + ".");
    } else {
      set_render_rect({0, 0, rx, ry});
    }
    if (const TiXmlElement* base = element->FirstChildElement("Keystone2Element")) {
      // The base record may bring its own type and an empty name. The type is set back to the one
      // the constructor chose, and the earlier name returns if the record has none.
      const std::string name = keystone_element_name;
      read_record(*base, load_tag);
      type = KEYSTONE2_ELEMENT;
      if (keystone_element_name.empty()) keystone_element_name = name;
    }
    if (const TiXmlElement* m = element->FirstChildElement("FilebasedObjectWithHandle3D")) {
      model->load_xml(m, load_tag);
      // The projector is the next sibling with the same element name, so it is found only when a
      // model record precedes it.
      if (const TiXmlElement* p = m->NextSiblingElement("FilebasedObjectWithHandle3D"))
        texture_projector->load_xml(p, load_tag);
    }
    if (const TiXmlElement* c = element->FirstChildElement("Filebased3DCamera")) camera->load_xml(c, load_tag);
    read_facets(*element);
    request_passes(2);
  } catch (const std::exception& e) {
    KTV_ERROR(e.what());
  } catch (...) {
    KTV_ERROR("LS002: Cannot load keystone element. Possibly corrupted file.");
  }
}

// ---- creation panel ----

void ktv_keystone2element_3D::imgui_creation_panel() {
  // Kept between calls, with -1 meaning not read yet, so the configuration is normally asked only
  // once.
  static int monitor = -1;
  ktv_singleton_ref<ktv_configuration> config;
  if (monitor < 0) monitor = config->get_int("/keystone/", "widget3D_monitordefault", 0);
  ImGui::TextUnformatted(keystone3D_tr("Select output").c_str());
  const wxArrayString outputs = list_outputs();
  std::vector<std::string> items;
  for (const wxString& o : outputs) items.push_back(o.utf8_string());
  // If the stored display is gone, entry 0 is shown, as create() would use it, but the setting
  // itself is not changed.
  const int shown = monitor >= 0 && static_cast<size_t>(monitor) < items.size() ? monitor : 0;
  if (ImGui::BeginCombo("##calibration_monitor", items.empty() ? "" : items[static_cast<size_t>(shown)].c_str())) {
    for (size_t i = 0; i < items.size(); ++i) {
      // ImGui derives a widget's identity from its label, and text after ## is not displayed. The
      // index keeps entries with equal labels apart.
      if (ImGui::Selectable((items[i] + "##" + std::to_string(i)).c_str(), static_cast<int>(i) == shown)) {
        monitor = static_cast<int>(i);
        // Stored at once, because create() takes the display from the configuration and not from
        // this panel.
        config->set_int("/keystone/", "widget3D_monitordefault", monitor);
      }
    }
    ImGui::EndCombo();
  }
  ImGui::TextUnformatted(keystone3D_tr("Select 3D Object").c_str());
  static char path[2048];
  const std::string current = get_default_model_path();
  ktv::copy_utf8_bounded(path, sizeof path, current);
  ImGui::PushItemWidth(120 * main_window_scale_factor());
  ImGui::InputText("##widget3D_obj_default", path, sizeof path);
  ImGui::PopItemWidth();
  ImGui::SameLine();
  if (ImGui::Button("...##widget3D_obj_default_button")) {
    if (ktv_dialog_provider* provider = get_dialog_provider()) {
      t_file_dialog_request request;
      request.message = keystone3D_tr("SVG or OBJ File");
      // The dialog opens at the folder and file of the current default model.
      const std::filesystem::path p(current);
      request.folder = p.parent_path().string();
      request.file = p.filename().string();
      request.wildcard = "SVG and OBJ files (*.svg;*.obj)|*.svg;*.obj";
      // A cancelled dialog or an empty answer leaves the setting alone. Otherwise the first path
      // becomes the default, which this panel shows on its next call and create() uses for the
      // next element.
      const t_file_dialog_answer answer = provider->show_file_dialog(request);
      if (answer.confirmed && !answer.paths.empty())
        config->set_string("/keystone/", "widget3D_obj_default", answer.paths.front());
    }
  }
}
