// The 3D element in the Keystone tab: its picture and popup in the Mapping View, the inspector of
// each view mode, the vertex placement of the calibration, the editor view's orbit, zoom and pan,
// and facet painting. GUI thread.

#include <GL/glew.h>
#include <imgui.h>
#include <wx/window.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/ktv_globals.h"
#include "core/ktv_host.h"
#include "core/ktv_utf8_buffer.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui.h"
#include "imgui/ktv_imgui_helpers.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2element_3D.h"
#include "widgets/ktv_widget_input.h"

namespace {

// Requested together wherever this code changes the editor view or a placement. Bits are only ORed
// into render_request, so repeated requests within a frame cost nothing extra.
constexpr uint32_t kShadowAndPreview = KEYSTONE3D_PASS_SHADOW | KEYSTONE3D_PASS_PREVIEW;
constexpr int kKeyTab = 9, kKeyEnter = 13, kKeyEscape = 27, kKeyNumpadEnter = 370;
constexpr int kKeyLeft = 314, kKeyUp = 315, kKeyRight = 316, kKeyDown = 317;
// A distance in element units, where 1 is the full width or height. On an element that is not
// square, the reach therefore covers an ellipse on screen rather than a circle.
constexpr float kMarkReach = 0.05f;

// Anything other than the 2D warp counts as 3D, including a value outside the enum.
bool is_3d_mode(int32_t mode) { return mode != KEYSTONE3D_VIEW_2D_WARP; }

// The order must follow t_keystone3D_view_mode: the inspector indexes this array with view_mode
// minus KEYSTONE3D_VIEW_2D_WARP, so 6001 gives entry 2, "3D Setup".
const char* const kViewLabels[] = {"2D Warp", "3D Calibrate", "3D Setup", "3D Facets"};
const char* const kRasterLabels[] = {"White Raster", "Black Raster", "Render Output"};

// Red below four, green from four on, the same threshold that makes the Calibrate button appear.
ImVec4 count_colour(int n) { return n < 4 ? ImVec4(0.6f, 0, 0, 1) : ImVec4(0, 1, 0, 1); }

// One cross of four segments from inner to outer along +x, +y, -x, -y.
void draw_cross(float x, float y, float inner, float outer) {
  // The quarter turns accumulate, so one segment along +x gives all four arms. The pushed matrix
  // keeps the position and the turns away from the caller. A positive inner leaves the centre
  // open, so the exact point stays visible.
  gl_push_matrix();
  gl_translate(x, y, 0);
  for (int i = 0; i < 4; ++i) {
    glBegin(GL_LINES);
    glVertex2f(inner, 0);
    glVertex2f(outer, 0);
    glEnd();
    gl_rotate(90, 0, 0, 1);
  }
  gl_pop_matrix();
}

}  // namespace

// Each channel runs through the slot number at half the speed of the one before, wrapping at 2,
// and the product is truncated. Slot 0 is black, slot 1 gives 127, 63, 31 and slot 7 gives 127,
// 191, 223. The colours repeat from slot 8, so the eight slots stay distinct.
std::array<int, 3> keystone3D_slot_colour(int slot) {
  const double i = slot;
  return {static_cast<int>(std::fmod(i, 2) * 127.5), static_cast<int>(std::fmod(i * 0.5, 2) * 127.5),
          static_cast<int>(std::fmod(i * 0.25, 2) * 127.5)};
}

// ---- the Mapping View ----

bool ktv_keystone2element_3D::is_input_enabled(const t_pointer_event& event) const {
  // In the 2D warp the base element decides. The 3D views accept each pointer event, whatever its
  // position.
  if (!is_3d_mode(view_mode)) return ktv_keystone2element::is_input_enabled(event);
  return true;
}

void ktv_keystone2element_3D::draw() {
  gl_set_color(0, 0, 0, 0);
  // With no width in the screen rectangle, the base draw runs an extra time and the preview is
  // requested, so that there is a picture to show.
  if (screen_rect.x2 - screen_rect.x1 <= 0) {
    ktv_widget::draw();
    request_passes(kShadowAndPreview);
  }
  ktv_widget::draw();
  gl_matrix_mode_modelview();
  // Lifts the picture and marks slightly above what the base widget drew at the same depth. The
  // opposite translation at the end undoes this, so the code in between must leave the modelview
  // matrix as it found it.
  gl_translate(0, 0, 0.0001f);
  if (is_3d_mode(view_mode)) {
    gl_push_matrix();
    draw_transformed(false);
    {
      const ktv_gl_enable_scope texture(GL_TEXTURE_2D, true);
      gl_set_color(1, 1, 1, 1);
      draw_textured_rect(bbox, 1, 1, preview_texture);
    }
    gl_pop_matrix();
    // Called after the pop, because the marks place themselves from bbox and must not also receive
    // the transform that draw_transformed applied to the picture.
    draw_calibration_marks();
  } else {
    ktv_keystone2element::draw();
  }
  imgui_element_popup();
  gl_translate(0, 0, -0.0001f);
}

// Shows the inspector as a popup in the Mapping View. The id string is both the key of the request
// and the ImGui popup id, so an element reacts only to a request that carries its own id.
void ktv_keystone2element_3D::imgui_element_popup() {
  if (!ImGui::GetCurrentContext()) return;
  const std::string name = get_id_string();
  if (g_keystone2_surface && g_keystone2_surface->popup_request == name) {
    // Cleared before opening, so one request opens the popup once and not again on each frame.
    g_keystone2_surface->popup_request.clear();
    ImGui::OpenPopup(name.c_str());
  }
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(400, 500));
  // ImGui requires EndPopup only after BeginPopup returned true, hence the early return.
  if (!ImGui::BeginPopup(name.c_str(), ImGuiWindowFlags_NoScrollbar)) return;
  char buffer[2048];
  // The copy is bounded by the buffer. A longer name appears cut, and the stored name stays whole
  // unless the user edits the text.
  ktv::copy_utf8_bounded(buffer, sizeof buffer, keystone_element_name);
  if (ImGui::InputText("##Expression", buffer, sizeof buffer)) keystone_element_name = buffer;
  imgui_inspector();
  ImGui::EndPopup();
}

// The marks are drawn over the warped mesh too, so a vertex can be lined up with the real object
// in the projector's picture.
void ktv_keystone2element_3D::draw_output_mesh() {
  ktv_keystone2element::draw_output_mesh();
  draw_calibration_marks();
}

void ktv_keystone2element_3D::draw_calibration_marks() {
  if (view_mode != KEYSTONE3D_VIEW_CALIBRATE) return;
  // Without depth test and texturing the lines stay visible over the picture and keep their plain
  // yellow.
  const ktv_gl_enable_scope depth(GL_DEPTH_TEST, false);
  const ktv_gl_enable_scope texture(GL_TEXTURE_2D, false);
  gl_set_color(1, 1, 0, 1);
  gl_matrix_mode_modelview();
  gl_push_matrix();
  // The element's 2D points span its rectangle.
  gl_translate(bbox.x1, bbox.y1, 0);
  // After this, 0..1 spans the element, which is the unit of pointer_point and p2D. The cross
  // sizes scale along: an arm of 0.02 in a bbox 0.5 wide measures 0.01.
  gl_scale(bbox.x2 - bbox.x1, bbox.y2 - bbox.y1, 1);
  // The vertex being placed gets a large crosshair. With arms of 0.75 it crosses the whole element
  // when the pointer is near the centre.
  if (placing_vertex != KTV_3D_NO_VERTEX) draw_cross(pointer_point[0], pointer_point[1], 0.005f, 0.75f);
  for (const auto& [index, v] : model->get_selected_vertices(false)) {
    if (index == marked_vertex)
      draw_cross(v.p2D.x, v.p2D.y, 0.01f, 0.02f);
    else
      draw_cross(v.p2D.x, v.p2D.y, 0.005f, 0.01f);
  }
  gl_pop_matrix();
}

// ---- the inspector ----

void ktv_keystone2element_3D::imgui_inspector() {
  const float scale = main_window_scale_factor();
  ImGui::PushItemWidth(100 * scale);
  // Left unclamped on purpose for the comparison below: a value outside the enum shows the first
  // or last label, but no entry appears selected.
  int mode = view_mode - KEYSTONE3D_VIEW_2D_WARP;
  if (ImGui::BeginCombo(keystone3D_label("View", 530).c_str(),
                        keystone3D_tr(kViewLabels[std::clamp(mode, 0, 3)]).c_str())) {
    for (int n = 0; n < 4; ++n)
      if (ImGui::Selectable((keystone3D_tr(kViewLabels[n]) + "##" + std::to_string(531 + n)).c_str(), n == mode))
        view_mode = KEYSTONE3D_VIEW_2D_WARP + n;
    ImGui::EndCombo();
  }
  ImGui::PopItemWidth();
  if (is_3d_mode(view_mode)) {
    ImGui::SameLine();
    imgui_help_marker("Ctrl: Pan\nShift: Zoom\nMousewheel: Zoom\n");
    ImGui::Separator();
  }
  // The combo above may just have changed view_mode, so the section drawn here already belongs to
  // the new mode.
  switch (view_mode) {
    case KEYSTONE3D_VIEW_2D_WARP:
      if (ImGui::Button(keystone3D_label("Reset 2D Warp", 540).c_str())) reset_2d_warp();
      ImGui::Separator();
      ktv_keystone2element::imgui_inspector();
      ImGui::Separator();
      break;
    case KEYSTONE3D_VIEW_CALIBRATE:
      imgui_calibrate_section();
      break;
    case KEYSTONE3D_VIEW_FACETS:
      imgui_facets_section();
      break;
    case KEYSTONE3D_VIEW_SETUP:
      imgui_setup_section();
      break;
    default:
      break;
  }
  if (is_3d_mode(view_mode) && ImGui::Button(keystone3D_label("Reset View", 541).c_str())) reset_view();
  // Any control above may have edited the scene without reporting it, so the preview is requested
  // on each frame the inspector is open.
  request_passes(kShadowAndPreview);
  if (is_3d_mode(view_mode)) imgui_delete_button();
}

void ktv_keystone2element_3D::imgui_calibrate_section() {
  const float scale = main_window_scale_factor();
  imgui_help_marker("1. Select four or more object edge vertices\n2. Position vertices in output \n3. Calibrate");
  ImGui::Spacing();
  // A local copy taken at the start of the frame. The buttons below may erase vertices from the
  // model without disturbing the loop or the pointer that chosen returns.
  const t_selected_vertices selection = model->get_selected_vertices(false);
  const int size = static_cast<int>(selection.size());
  const int positioned = ktv_widget3D_camera::count_positioned(selection);
  ImGui::TextColored(count_colour(size), "%s %d", keystone3D_tr("Selected").c_str(), size);
  ImGui::TextColored(count_colour(positioned), "%s %d", keystone3D_tr("Positioned").c_str(), positioned);
  ImGui::NewLine();
  int k = 0;
  for (const auto& [index, v] : selection) {
    ImGui::SameLine();
    // The label counts positions in the selection from 1 and is not the vertex index; the index is
    // what goes to begin_vertex_placement.
    if (ImGui::RadioButton((std::to_string(k + 1) + "##v" + std::to_string(k)).c_str(), &calibrate_radio_index, k))
      begin_vertex_placement(index);
    ++k;
  }
  const auto chosen = [&]() -> const std::pair<const int32_t, t_selected_vertex>* {
    // calibrate_radio_index is static and so shared by all 3D elements, and the selection can
    // shrink under it. An index past the end yields null, which callers must check.
    if (calibrate_radio_index < 0 || calibrate_radio_index >= size) return nullptr;
    return &*std::next(selection.begin(), calibrate_radio_index);
  };
  // Grabs the input and closes the popup, so the pointer is free to place the vertex. With an
  // empty selection the button is still drawn but does nothing.
  if (ImGui::Button(keystone3D_label("Position Vertex", 542).c_str(), ImVec2(140 * scale, 0)) && !selection.empty()) {
    set_input_grab(true);
    if (warp_pointer_flag) {
      if (const auto* c = chosen()) {
        int client_height = g_canvas_height.load();
        if (wxWindow* frame = ktv_host_main_window()) client_height = frame->GetClientSize().y;
        const float x1 = screen_rect.x1, x2 = screen_rect.x2, y1 = screen_rect.y1, y2 = screen_rect.y2;
        // screen_rect has y upward, the window's client area has y downward, hence the subtraction
        // from the height. With height 1000, y1 = 100, y2 = 500 and p2D.y = 0.25, the pointer goes
        // to y = 1000 - 100 - 100 = 800.
        warp_main_frame_pointer(static_cast<int>(std::lround(x1 + (x2 - x1) * c->second.p2D.x)),
                                static_cast<int>(std::lround(client_height - y1 - (y2 - y1) * c->second.p2D.y)));
      }
    }
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::Checkbox(keystone3D_label("Warp Pointer", 543).c_str(), &warp_pointer_flag);
  // Any running placement ends as well, since its vertex may be the one just erased.
  if (ImGui::Button(keystone3D_label("Deselect Vertex", 544).c_str(), ImVec2(140 * scale, 0))) {
    if (const auto* c = chosen()) model->erase_model_vertex(c->first);
    end_vertex_placement();
  }
  if (ImGui::Button(keystone3D_label("Clear Selection", 545).c_str(), ImVec2(140 * scale, 0))) {
    model->clear_selected_vertices();
    end_vertex_placement();
  }
  // The count is tested first, so with fewer than four positioned vertices the button is not drawn
  // at all.
  if (positioned >= 4 && ImGui::Button(keystone3D_label("Calibrate", 520).c_str(), ImVec2(140 * scale, 0))) {
    camera->calibrate_2D3D_openCV(selection, render_rect.w, render_rect.h, false);
    end_vertex_placement();
  }
  ImGui::Separator();
}

void ktv_keystone2element_3D::imgui_facets_section() {
  const float scale = main_window_scale_factor();
  for (uint32_t i = 0; i < facet_slot_count; ++i) {
    const int slot = static_cast<int>(i);
    ImGui::RadioButton((keystone3D_tr("Slot") + " " + std::to_string(slot) + "##s" + std::to_string(slot)).c_str(),
                       &selected_slot, slot);
    ImGui::SameLine();
    const std::array<int, 3> c = keystone3D_slot_colour(slot);
    const ImVec4 colour(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1);
    // This button is only a colour swatch: its result is ignored, and the same colour for all
    // three states hides hover and press. The pop count must match the three pushes.
    ImGui::PushStyleColor(ImGuiCol_Button, colour);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour);
    ImGui::Button(("  ##c" + std::to_string(slot)).c_str());
    ImGui::PopStyleColor(3);
  }
  ImGui::Separator();
  // Indexing creates the entry when the slot has none, with the mixed output as default. The
  // controls below write straight into the map through this reference.
  t_facet_slot_content& content = facet_content[selected_slot];
  ImGui::RadioButton(keystone3D_label("Render Output", 550).c_str(), &content.slot_render_track_layer, 0);
  ImGui::RadioButton(keystone3D_label("Track Output", 551).c_str(), &content.slot_render_track_layer, 1);
  ImGui::RadioButton(keystone3D_label("Layer Output", 552).c_str(), &content.slot_render_track_layer, 2);
  ImGui::PushItemWidth(80 * scale);
  // The track slider also shows for a layer, because a layer is addressed by track and layer.
  // Sliders count from 1 and the fields from 0, so slider 3 stores 2. Storing only on a change
  // leaves an index beyond the slider's range untouched until the user moves it.
  if (content.slot_render_track_layer > 0) {
    int track = content.slot_track_index + 1;
    if (ImGui::SliderInt(keystone3D_label("Track", 553).c_str(), &track, 1, 4)) content.slot_track_index = track - 1;
  }
  if (content.slot_render_track_layer > 1) {
    int layer = content.slot_layer_index + 1;
    if (ImGui::SliderInt(keystone3D_label("Layer", 554).c_str(), &layer, 1, 16)) content.slot_layer_index = layer - 1;
  }
  ImGui::PopItemWidth();
  ImGui::Separator();
}

void ktv_keystone2element_3D::imgui_setup_section() {
  const float scale = main_window_scale_factor();
  ImGui::PushItemWidth(100 * scale);
  // Turns the stored id into an index of kRasterLabels: 6021 gives 2, "Render Output". Values
  // outside the three ids are shown as the nearest end.
  const int shown = std::clamp(keystone3D_element_preview_texture - KEYSTONE3D_PREVIEW_WHITE, 0, 2);
  if (ImGui::BeginCombo(keystone3D_label("Content", 560).c_str(), keystone3D_tr(kRasterLabels[shown]).c_str())) {
    for (int n = 0; n < 3; ++n)
      if (ImGui::Selectable((keystone3D_tr(kRasterLabels[n]) + "##" + std::to_string(561 + n)).c_str(), n == shown))
        keystone3D_element_preview_texture = KEYSTONE3D_PREVIEW_WHITE + n;
    ImGui::EndCombo();
  }
  ImGui::PopItemWidth();
  ImGui::RadioButton(keystone3D_label("Use UV from .obj ", 564).c_str(), &current_projector_mode,
                     KEYSTONE3D_UV_FROM_OBJ);
  ImGui::RadioButton(keystone3D_label("Use UV from Texture Mapping Object", 565).c_str(), &current_projector_mode,
                     KEYSTONE3D_UV_FROM_PROJECTOR);
  if (current_projector_mode == KEYSTONE3D_UV_FROM_PROJECTOR)
    ImGui::Checkbox((keystone3D_tr("Show ") + keystone3D_tr("UV Projector") + "##566").c_str(),
                    &show_texture_projection_shape);
  ImGui::Checkbox((keystone3D_tr("Show ") + keystone3D_tr("Video Projector") + "##567").c_str(),
                  &show_projector_with_target);
  // The scene parts are dereferenced without a check here and throughout the editing code, so
  // model, texture_projector and camera must exist before the element is edited.
  camera->imgui_editor();
  model->imgui_edit();
  texture_projector->imgui_edit();
  ImGui::Separator();
}

// ---- pointer ----

void ktv_keystone2element_3D::on_mouse(const t_pointer_event& event) {
  // The undo step comes last on release, so it includes the placement or painted facet of that
  // click. Painting on both drag and release lets a single click colour a facet; paint_facet
  // itself ignores the other view modes.
  switch (event.code) {
    case POINTER_MOVE:
      on_pointer_over(event);
      break;
    case POINTER_DRAG:
      paint_facet();
      break;
    case POINTER_PRESS:
      select(this, true);
      break;
    case POINTER_RELEASE:
      if (view_mode == KEYSTONE3D_VIEW_CALIBRATE) placement_step();
      paint_facet();
      store_undo_step(false);
      break;
    case POINTER_DOUBLE_CLICK:
      cycle_mode();
      select(this, true);
      break;
    case POINTER_LEFT:
      set_input_grab(false);
      break;
    case POINTER_RIGHT_RELEASE:
      // A right click does nothing while an object is picked. Otherwise it first cancels a running
      // placement without applying the pointer position, and opens the popup only when there is
      // none.
      if (ktv_3D_selectable_object::has_picked_object()) break;
      if (view_mode == KEYSTONE3D_VIEW_CALIBRATE && placing_vertex != KTV_3D_NO_VERTEX) {
        end_vertex_placement();
      } else {
        open_popup();
      }
      break;
    case POINTER_WHEEL_REST:
      store_undo_step(false);
      break;
    default:
      break;
  }
  // Tested after the switch, so a view mode changed by the event is already taken into account.
  if (!is_3d_mode(view_mode) && construction_mode == KEYSTONE2_MODE_ELEMENT) ktv_pivot::on_mouse(event);
}

void ktv_keystone2element_3D::on_pointer_over(const t_pointer_event& event) {
  // Hovering claims mouse and key events, so that wheel, drags and placement keys reach
  // handle_event. An active pick keeps what it has.
  if (!ktv_3D_selectable_object::has_any_pick()) set_input_grab(true);
  if (view_mode == KEYSTONE3D_VIEW_CALIBRATE) {
    request_passes(KEYSTONE3D_PASS_PICK_VERTEX);
    const float w = screen_rect.x2 - screen_rect.x1, h = screen_rect.y2 - screen_rect.y1;
    // Converts the pointer to element units: with x1 = 200, x2 = 600 and event.x = 300 the result
    // is 0.25. An empty rectangle keeps the last point and avoids a division by zero.
    if (w > 0 && h > 0) {
      pointer_point[0] = (event.x - screen_rect.x1) / w;
      pointer_point[1] = (event.y - screen_rect.y1) / h;
    }
    marked_vertex = KTV_3D_NO_VERTEX;
    const glm::vec2 p(pointer_point[0], pointer_point[1]);
    // Of several vertices within reach, the last one in map order is marked, not the nearest.
    for (const auto& [index, v] : model->get_selected_vertices(false))
      if (glm::length(v.p2D - p) < kMarkReach) marked_vertex = index;
  } else if (view_mode == KEYSTONE3D_VIEW_SETUP) {
    request_passes(KEYSTONE3D_PASS_PICK_OBJECT);
  } else if (view_mode == KEYSTONE3D_VIEW_FACETS) {
    request_passes(KEYSTONE3D_PASS_PICK_FACET);
  }
}

void ktv_keystone2element_3D::placement_step() {
  // One click of the calibration. A marked vertex takes precedence, even over a running placement,
  // whose pointer position is then not applied. Next, with no placement running, the hovered model
  // vertex is toggled. Otherwise the click drops the vertex being placed.
  if (marked_vertex != KTV_3D_NO_VERTEX) {
    begin_vertex_placement(marked_vertex);
    marked_vertex = KTV_3D_NO_VERTEX;
  } else if (placing_vertex == KTV_3D_NO_VERTEX) {
    bool after = false, before = false;
    model->toggle_hovered_vertex(&after, &before);
    // A placement starts only when the toggle turned the vertex from unselected to selected;
    // deselecting one must not pick it up.
    if (after && !before) placing_vertex = ktv_3D_selectable_object::last_hovered_vertex();
  } else {
    // Must precede the end call, which clears placing_vertex; without it the apply would return at
    // once.
    apply_vertex_placement();
    end_vertex_placement();
  }
  request_passes(kShadowAndPreview);
}

void ktv_keystone2element_3D::begin_vertex_placement(int32_t index) {
  const t_selected_vertices selection = model->get_selected_vertices(false);
  const auto it = selection.find(index);
  // The index may come from a list that is out of date. If the vertex is no longer selected, the
  // placement ends rather than continuing with the previous vertex.
  if (it == selection.end()) {
    end_vertex_placement();
    return;
  }
  placing_vertex = index;
  // The crosshair starts at the vertex's stored position, so arrow keys move it from there.
  pointer_point[0] = it->second.p2D.x;
  pointer_point[1] = it->second.p2D.y;
  model->set_active_vertex(index);
  request_passes(kShadowAndPreview);
}

void ktv_keystone2element_3D::end_vertex_placement() {
  // Keeps placing_vertex and the model's active vertex in step. Nothing is applied here: callers
  // that want the position kept call apply_vertex_placement first.
  placing_vertex = KTV_3D_NO_VERTEX;
  model->set_active_vertex(KTV_3D_NO_VERTEX);
  request_passes(kShadowAndPreview);
}

// Stores the pointer position in the model, then recalibrates the camera from a freshly read
// selection, so the new point counts immediately. The placement stays active, which lets the arrow
// keys apply step after step.
void ktv_keystone2element_3D::apply_vertex_placement() {
  if (placing_vertex == KTV_3D_NO_VERTEX) return;
  model->position_model_vertex(static_cast<uint32_t>(placing_vertex), {pointer_point[0], pointer_point[1]});
  camera->calibrate_2D3D_openCV(model->get_selected_vertices(false), render_rect.w, render_rect.h, true);
}

void ktv_keystone2element_3D::paint_facet() {
  if (view_mode != KEYSTONE3D_VIEW_FACETS || !ktv_3D_selectable_object::has_hovered_facet()) return;
  const int32_t f = ktv_3D_selectable_object::hovered_facet();
  // The facet leaves each slot before joining the selected one. This keeps a facet in at most one
  // slot, as the lookup has a single byte for it.
  for (auto& [slot, facets] : facet_assignments) facets.erase(f);
  facet_assignments[selected_slot].insert(f);
  mark_facets_changed();
  // Also refreshes the preview, because a facet pick counts as a change when the passes are
  // chosen.
  request_passes(KEYSTONE3D_PASS_PICK_FACET);
}

void ktv_keystone2element_3D::reset_view() {
  eye = {10, 10, 10};
  look = {0, 1, 0};
  up = {0, 1, 0};
  request_passes(kShadowAndPreview);
}

void ktv_keystone2element_3D::reset_2d_warp() {
  rebuild_pivots(true);
  move_to_point({reset_position[0], reset_position[1]});
}

// Must use the same id string that imgui_element_popup compares and opens.
void ktv_keystone2element_3D::open_popup() { imgui_pending_window_name(get_id_string().c_str()); }

void ktv_keystone2element_3D::set_input_grab(bool grab) {
  // Only a grab can be refused, while something is picked; a release goes through. Mouse and key
  // receivers change together, so one is not left held without the other.
  if (grab && ktv_3D_selectable_object::has_any_pick()) return;
  if (grab) {
    ktv_mutual_exclusive_eventreceiver<wxMouseEvent>::grab();
    ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>::grab();
  } else {
    ktv_mutual_exclusive_eventreceiver<wxMouseEvent>::release();
    ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>::release();
  }
}

// ---- the editor view ----

void ktv_keystone2element_3D::zoom_view(float factor) {
  const glm::vec3 offset = eye - look;
  const float length = glm::length(offset);
  const glm::vec3 n = length > 0 ? offset / length : glm::vec3(0, 0, 1);
  // The clamp applies to the old distance, before the factor. At 0.5 a factor of 0.95 gives 0.475,
  // and the next step starts from 0.5 again, so zooming in settles there. With the eye on the look
  // point, the direction falls back to +z and the distance to 0.5.
  const float d = std::clamp(length, 0.5f, 250.0f);
  eye = look + n * d * factor;
}

void ktv_keystone2element_3D::orbit_view(float yaw_degrees, float pitch_degrees) {
  const glm::vec3 offset = eye - look;
  const float g = glm::length(offset);
  if (g <= 0) return;
  glm::vec3 n = offset / g;
  const glm::vec3 r = glm::cross(up, n);
  const float yaw = glm::radians(yaw_degrees);
  // Yaw about the vertical y axis: 90 degrees turn (0, 0, 1) into (1, 0, 0). The y component, and
  // so the height, stays the same.
  n = {std::cos(yaw) * n.x + std::sin(yaw) * n.z, n.y, std::cos(yaw) * n.z - std::sin(yaw) * n.x};
  // Pitch turns about the sideways axis. Looking straight along up makes that axis zero, which
  // cannot be normalised for the rotation, so pitch is skipped then. The last line restores the
  // original distance.
  if (glm::length(r) > 0) n = glm::vec3(glm::rotate(glm::mat4(1.0f), glm::radians(pitch_degrees), r) * glm::vec4(n, 0));
  eye = look + g * n;
}

void ktv_keystone2element_3D::drag_view(double x, double y) {
  // Offsets are measured from the press point, which does not move during the drag. Each drag
  // event therefore adds the full offset again, and the view moves faster the further the pointer
  // is from there: 100 pixels to the left yaw by 1 degree per event.
  const double px = press_point[0], py = press_point[1];
  if (widget_shift_down()) {
    // With y upward, 100 pixels above the press point give a factor of 0.9, which moves the eye
    // closer.
    zoom_view(static_cast<float>((py - y) * 0.001 + 1));
  } else if (widget_control_down()) {
    const glm::vec3 offset = eye - look;
    const glm::vec3 n = glm::length(offset) > 0 ? glm::normalize(offset) : glm::vec3(0, 0, 1);
    const glm::vec3 r = glm::cross(up, n);
    const glm::vec3 move =
        glm::vec3(0, -static_cast<float>((y - py) * 0.001), 0) - static_cast<float>((x - px) * 0.001) * r;
    // Eye and look point shift by the same amount, so a pan keeps viewing direction and distance.
    eye += move;
    look += move;
  } else {
    orbit_view(static_cast<float>((px - x) * 0.01), static_cast<float>((y - py) * 0.01));
  }
}

t_eventreceiver_event_result ktv_keystone2element_3D::handle_event(wxMouseEvent event) {
  if (!is_3d_mode(view_mode)) return ktv_keystone2element::handle_event(event);
  if (event.GetEventType() == wxEVT_MOUSEWHEEL) {
    // Wheel forward takes 5 percent off the distance, backward adds 5 percent.
    zoom_view(event.GetWheelRotation() > 0 ? 0.95f : 1.05f);
    request_passes(kShadowAndPreview);
  } else if (event.LeftDown()) {
    const auto [x, y] = mouse_position_gl_pixels_clamped_d();
    press_point[0] = x;
    press_point[1] = y;
  } else if (event.Dragging()) {
    const auto [x, y] = mouse_position_gl_pixels_clamped_d();
    drag_view(x, y);
    request_passes(kShadowAndPreview);
  }
  return EVENT_CONSUMED;
}

t_eventreceiver_event_result ktv_keystone2element_3D::handle_event(ktv_wxkeyevent event) {
  if (!is_3d_mode(view_mode)) return ktv_keystone2element::handle_event(event);
  // Only typed characters in the calibrate view are consumed, including those placement_key
  // ignores. Other key events pass on to the next receiver.
  if (view_mode != KEYSTONE3D_VIEW_CALIBRATE || event.kind != ktv_wxkeyevent::KEY_CHAR) return EVENT_PASSED_ON;
  placement_key(event.GetKeyCode());
  return EVENT_CONSUMED;
}

void ktv_keystone2element_3D::placement_key(int key) {
  const bool shift = widget_shift_down();
  const float w = screen_rect.x2 - screen_rect.x1, h = screen_rect.y2 - screen_rect.y1;
  // One screen pixel in element units, or a tenth of it with Shift: at a width of 400 the step is
  // 0.0025 or 0.00025. An empty rectangle gives a step of 0.
  const float sx = (w > 0 ? 1 / w : 0) * (shift ? 0.1f : 1.0f), sy = (h > 0 ? 1 / h : 0) * (shift ? 0.1f : 1.0f);
  const bool placing = placing_vertex != KTV_3D_NO_VERTEX;
  switch (key) {
    case kKeyEscape:
      // Ends without applying, but positions already applied by arrow keys remain.
      end_vertex_placement();
      break;
    case kKeyEnter:
    case kKeyNumpadEnter:
      if (placing) apply_vertex_placement();
      end_vertex_placement();
      break;
    case kKeyTab: {
      const t_selected_vertices selection = model->get_selected_vertices(false);
      // The lookups below dereference the first or last entry, which an empty selection does not
      // have.
      if (selection.empty()) break;
      int32_t next = 0;
      if (!placing) {
        next = shift ? selection.begin()->first : selection.rbegin()->first;
      } else if (!shift) {
        // Tab goes to the next lower index and wraps to the highest; Shift+Tab goes the other way.
        // With 3, 8, 12 selected and 8 being placed, Tab gives 3 and then 12, while Shift+Tab
        // gives 12 and then 3. The bound searches also work if the placed vertex has left the
        // selection.
        auto it = selection.lower_bound(placing_vertex);
        next = it == selection.begin() ? selection.rbegin()->first : std::prev(it)->first;
      } else {
        auto it = selection.upper_bound(placing_vertex);
        next = it == selection.end() ? selection.begin()->first : it->first;
      }
      begin_vertex_placement(next);
      break;
    }
    case kKeyLeft:
    case kKeyRight:
    case kKeyUp:
    case kKeyDown:
      // Arrows act only during a placement. Each press is applied and recalibrates at once, and
      // the point is not limited to 0..1.
      if (!placing) break;
      if (key == kKeyLeft) pointer_point[0] -= sx;
      if (key == kKeyRight) pointer_point[0] += sx;
      if (key == kKeyUp) pointer_point[1] += sy;
      if (key == kKeyDown) pointer_point[1] -= sy;
      apply_vertex_placement();
      break;
    default:
      break;
  }
}
