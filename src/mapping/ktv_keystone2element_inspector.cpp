// The element's inspector as the context popup and the editor's element list show it: name, modes,
// geometry (rotation, scale, pivots, grade), content source, helper image, and the Duplicate and
// Delete buttons. Every change is one undo step of the element.

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>

#include "core/ktv_globals.h"
#include "core/ktv_utf8_buffer.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_helpers.h"
#include "mapping/ktv_keystone2.h"
#include "widgets/ktv_widget_input.h"

// Draws the ImGui controls of one element and writes changed values back to its fields.
// imgui_popup and imgui_list_entry are the two ways in; both run imgui_mode_buttons and then
// imgui_inspector, which walks through the sections and ends with the buttons. The geometry rows
// edit local copies and hand a changed value to an inspector_set_ method, which clamps it, applies
// it and stores the undo step. The helper section stores that step itself. The lists here are what
// the combos offer.
std::vector<std::string> g_keystone2_helper_images;
std::vector<std::string> g_keystone2_track_items;
std::vector<std::string> g_keystone2_layer_items;

namespace {

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }
// ImGui shows the text before ## but hashes the whole string as the widget's ID, so equal captions
// stay apart: ids 420 and 431 both show Content.
std::string label(const char* text, int id) { return tr(text) + "##" + std::to_string(id); }

constexpr size_t kNameBuffer = 2048;
constexpr float kRotationLimit = 9000;

int index_of(const std::vector<std::string>& list, const std::string& value) {
  const auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Packs the items in the form ImGui::Combo reads, each ended by a zero byte and the list by one
// more: A and B become A, 0, B, 0, 0. An empty item would end the list early.
bool combo(const char* text, int id, int& index, const std::vector<std::string>& items) {
  std::string packed;
  for (const std::string& item : items) packed += item + '\0';
  packed += '\0';
  return ImGui::Combo(label(text, id).c_str(), &index, packed.c_str());
}

}  // namespace

// Built on the first call and kept, so the language of that moment stays. A label's position is
// the mode value its radio button sets.
const std::vector<std::string>& keystone2_mode_labels() {
  static const std::vector<std::string> labels{tr("Lock"), tr("Element Mode"), tr("Pivot Mode")};
  return labels;
}

std::string keystone2_mode_help() {
  const auto& labels = keystone2_mode_labels();
  return tr("Doubleclick an element:") + " " + labels[0] + " > " + labels[1] + " > " + labels[2] + "\n" + labels[2] +
         ": " + tr("drag its pivots");
}

// ---- the fields ----

void ktv_keystone2element::inspector_set_rotation(float hundredths) {
  // std::clamp would let a NaN through, as comparisons with it are false, so a value that is not
  // finite is dropped without an undo step.
  if (!std::isfinite(hundredths)) return;
  frotation = std::clamp(hundredths, -kRotationLimit, kRotationLimit);
  apply_rotation();
  store_undo_step(false);
}

void ktv_keystone2element::inspector_set_scale(int32_t scale) {
  iscale = std::clamp(scale, KEYSTONE2_SCALE_MIN, KEYSTONE2_SCALE_MAX);
  apply_scale();
  store_undo_step(false);
}

// Goes to Pivot Mode first, so that the mode and the new count fall into one undo step. The mesh
// code reads inumpivots * inumpivots pivots, so the count must not change without rebuild_pivots.
void ktv_keystone2element::inspector_set_pivots(int32_t pivots_per_side) {
  set_construction_mode(KEYSTONE2_MODE_PIVOT);
  inumpivots = std::clamp(pivots_per_side, KEYSTONE2_PIVOTS_MIN, KEYSTONE2_PIVOTS_MAX);
  rebuild_pivots(false);
  store_undo_step(false);
}

void ktv_keystone2element::inspector_set_grade(int32_t grade) {
  iprecision = std::clamp(grade, KEYSTONE2_PRECISION_MIN, KEYSTONE2_PRECISION_MAX);
  rebuild_pivots(false);
  store_undo_step(false);
}

// An index outside its list, such as the -1 of index_of, keeps the current value. The mesh is
// marked for rebuilding because texture_coordinate depends on whether a helper image is in use.
// The undo step is left to the caller.
void ktv_keystone2element::inspector_set_helper(int32_t image_index, int32_t resolution_index) {
  if (image_index >= 0 && image_index < static_cast<int32_t>(g_keystone2_helper_images.size()))
    helper_texture = g_keystone2_helper_images[static_cast<size_t>(image_index)];
  if (resolution_index >= 0 && resolution_index < static_cast<int32_t>(g_keystone2_helper_resolutions.size()))
    helper_texture_size = g_keystone2_helper_resolutions[static_cast<size_t>(resolution_index)];
  geometry_changed = true;
}

// ---- the sections ----

void ktv_keystone2element::imgui_popup() {
  // Drawn outside a GUI frame (off-screen passes), there is no popup.
  if (!ImGui::GetCurrentContext()) return;
  const std::string name = widget_id_text(id);
  const auto [px, py] = widget_pointer_position();
  const ImVec2 work = ImGui::GetMainViewport()->WorkPos;
  // The pointer's y runs up from the canvas bottom and ImGui's runs down, hence the flip: height
  // 1080 and py 200 give 880. The negative pivot shifts the window right by a tenth of its width
  // and down by a quarter of its height. ImGuiCond_Appearing keeps it from following the pointer.
  ImGui::SetNextWindowPos(ImVec2(px + work.x, static_cast<float>(g_canvas_height.load()) - py + work.y),
                          ImGuiCond_Appearing, ImVec2(-0.1f, -0.25f));
  // The request is cleared as it is served; left in place, it would open the popup again in the
  // next frame.
  if (g_keystone2_surface && g_keystone2_surface->popup_request == name) {
    g_keystone2_surface->popup_request.clear();
    ImGui::OpenPopup(name.c_str());
  }
  if (!ImGui::BeginPopup(name.c_str())) return;
  char buffer[kNameBuffer];
  ktv::copy_utf8_bounded(buffer, sizeof buffer, keystone_element_name);
  if (ImGui::InputText("##Expression", buffer, sizeof buffer)) keystone_element_name = buffer;
  imgui_mode_buttons();
  imgui_inspector();
  ImGui::EndPopup();
}

void ktv_keystone2element::imgui_mode_buttons() {
  int mode = construction_mode;
  const auto& labels = keystone2_mode_labels();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine();
    ImGui::RadioButton((labels[static_cast<size_t>(i)] + "##" + std::to_string(400 + i)).c_str(), &mode, i);
  }
  ImGui::SameLine();
  imgui_help_marker(keystone2_mode_help().c_str());
  if (mode != construction_mode) {
    set_construction_mode(mode);
    store_undo_step(false);
  }
}

void ktv_keystone2element::imgui_inspector() {
  imgui_helpers();
  if (type == KEYSTONE2_ELEMENT) imgui_content();
  const float s = main_window_scale_factor();
  ImGui::PushItemWidth(75 * s);
  if (ImGui::TreeNode(label("Geometry", 410).c_str())) {
    float rotation = frotation;
    if (ImGui::DragFloat(label("Rotation", 411).c_str(), &rotation, 1.0f, -kRotationLimit, kRotationLimit, "%.0f"))
      inspector_set_rotation(rotation);
    int value = iscale;
    if (ImGui::InputInt(label("Scale", 412).c_str(), &value, 1, 100)) inspector_set_scale(value);
    value = inumpivots;
    if (ImGui::InputInt(label("Pivots", 413).c_str(), &value, 1, 100)) inspector_set_pivots(value);
    value = iprecision;
    if (ImGui::InputInt(label("Grade", 414).c_str(), &value, 1, 100)) inspector_set_grade(value);
    ImGui::TreePop();
  }
  ImGui::PopItemWidth();
  if (type == KEYSTONE2_ELEMENT) imgui_show_in_uv();
  // The frame in which Duplicate is pressed leaves out Delete. Delete comes last: after it,
  // neither imgui_popup nor imgui_list_entry reads a member of the element, and that must stay so
  // in case delete_element ends its life.
  if (!imgui_duplicate_button()) {
    ImGui::SameLine(0, 2);
    imgui_delete_button();
  }
}

void ktv_keystone2element::imgui_content() {
  ImGui::PushItemWidth(100 * main_window_scale_factor());
  if (ImGui::TreeNode(label("Content", 420).c_str())) {
    // Row 0 is the mixed output and row n is track n. The clamp affects the shown row alone: with
    // 4 items a stored 7 shows row 3, and video_track_number stays 7 until another row is picked.
    int track = std::clamp(video_track_number, 0, std::max(0, static_cast<int>(g_keystone2_track_items.size()) - 1));
    if (!g_keystone2_track_items.empty() && combo("Track", 421, track, g_keystone2_track_items)) {
      video_track_number = track;
      store_undo_step(false);
    }
    if (video_track_number > 0 && !g_keystone2_layer_items.empty()) {
      int layer = std::clamp(video_layer_number, 0, static_cast<int>(g_keystone2_layer_items.size()) - 1);
      if (combo("Layer", 422, layer, g_keystone2_layer_items)) {
        video_layer_number = layer;
        store_undo_step(false);
      }
    }
    ImGui::TreePop();
  }
  ImGui::PopItemWidth();
}

void ktv_keystone2element::imgui_helpers() {
  ImGui::PushItemWidth(100 * main_window_scale_factor());
  if (ImGui::TreeNode(label("Helpers", 430).c_str())) {
    int image = index_of(g_keystone2_helper_images, helper_texture);
    int resolution = index_of(g_keystone2_helper_resolutions, helper_texture_size);
    bool changed = combo("Content", 431, image, g_keystone2_helper_images);
    // combo stands left of || so that the row is drawn even when changed is already true; the
    // other way round it would vanish for that frame.
    if (uses_helper_image()) changed = combo("Resolution", 432, resolution, g_keystone2_helper_resolutions) || changed;
    if (changed) {
      inspector_set_helper(image, resolution);
      store_undo_step(false);
    }
    if (uses_helper_image() && ImGui::Checkbox(label("Use Element UV", 433).c_str(), &use_element_uv))
      geometry_changed = true;
    ImGui::TreePop();
  }
  ImGui::PopItemWidth();
}

void ktv_keystone2element::imgui_show_in_uv() { ImGui::Checkbox(label("Show in UV View", 440).c_str(), &bshow_in_uv); }

bool ktv_keystone2element::imgui_duplicate_button() {
  if (!ImGui::Button(label("Duplicate", 441).c_str())) return false;
  select(this, true);
  if (g_keystone2_surface) g_keystone2_surface->duplicate_selected();
  return true;
}

bool ktv_keystone2element::imgui_delete_button() {
  if (!ImGui::Button(label("Delete", 442).c_str())) return false;
  if (g_keystone2_surface) g_keystone2_surface->delete_element(ktv_wptr<ktv_keystone2element>(this));
  return true;
}

bool ktv_keystone2element::imgui_list_entry(int32_t index) {
  const bool hovered =
      g_keystone2_surface && g_keystone2_surface->is_hovered_element(ktv_wptr<ktv_keystone2element>(this));
  // Tells whether the text colour is still on ImGui's style stack, so that it is popped exactly
  // once: before the contents of an open entry, or at the end for a closed one.
  bool pushed = hovered;
  if (pushed) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.63f, 0.0f, 1.0f));
  const bool open = ImGui::TreeNode((keystone_element_name + "##" + std::to_string(index)).c_str());
  // The entry takes and gives elements for reordering.
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("element_in_list")) {
      ktv_keystone2element* dragged = *static_cast<ktv_keystone2element* const*>(payload->Data);
      if (g_keystone2_surface && dragged)
        g_keystone2_surface->move_element_to(ktv_wptr<ktv_keystone2element>(dragged),
                                             ktv_wptr<ktv_keystone2element>(this));
    }
    ImGui::EndDragDropTarget();
  }
  if (ImGui::BeginDragDropSource()) {
    ktv_keystone2element* self = this;
    // The payload is the element's address, not the element. ImGui copies these bytes, so the
    // local may go out of scope before the drop.
    ImGui::SetDragDropPayload("element_in_list", &self, sizeof self);
    ImGui::TextUnformatted(keystone_element_name.c_str());
    ImGui::EndDragDropSource();
  }
  if (open) {
    if (pushed) ImGui::PopStyleColor();
    pushed = false;
    hook_52();
    imgui_mode_buttons();
    imgui_inspector();
    ImGui::NewLine();
    ImGui::TreePop();
  }
  if (pushed) ImGui::PopStyleColor();
  return true;
}
