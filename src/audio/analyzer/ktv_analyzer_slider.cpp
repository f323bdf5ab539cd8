/*
 * Draws the analyser's sliders over its graph, stores and reloads their settings, and manages the
 * list that owns them. The container makes each slider with a local ID, which fixes its address,
 * and draw_sliders then draws them one after another from the same canvas origin. A delete chosen
 * in a slider's menu is only noted while the list is walked and is carried out afterwards. Sliders
 * leave through delete_slider, which normally leaves the deletion to the widget registry.
 */
#include "audio/analyzer/ktv_analyzer_slider.h"

#include "core/ktv_configuration.h"
#include "core/ktv_globals.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "imgui/ktv_imgui_value_widgets.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

// A finite number of the attribute, when it is there.
bool read_finite(const TiXmlElement& e, const char* name, float& value) {
  // Read into a local first, so a missing or non-finite attribute leaves the caller's value alone.
  float v = 0;
  if (!xml_attr_read_float(e, name, v)) return false;
  if (!std::isfinite(v)) {
    KTV_INFO(std::string("Audio analyzer file: the slider value ") + name + " is no number; it is left as it was");
    return false;
  }
  value = v;
  return true;
}

void delete_slider(ktv_analyzer_slider* slider) {
  // During shutdown the slider is deleted at once even if the registry still exists. Either way
  // the caller must not use the pointer afterwards.
  if (g_widgetregistry && !g_shutting_down.load()) {
    g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(slider));
  } else {
    delete slider;
  }
}

}  // namespace

std::string analyzer_slider_address(int32_t local_id) { return "/ktv/audiochannel" + std::to_string(local_id); }

// ---- ktv_analyzer_slider ----

ktv_analyzer_slider::ktv_analyzer_slider(int32_t id, ktv_analyzer_sliders_container& owner)
    : local_id(id), container(owner) {
  set_name("audio channel " + std::to_string(id) + " / shift-drag to create link");
  set_registry_name(analyzer_slider_address(id));
}

ktv_analyzer_slider::~ktv_analyzer_slider() = default;

void ktv_analyzer_slider::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement e("Audioslider");
  xml_attr_write_double(e, "AnalyzerSliderWidth", width);
  xml_attr_write_double(e, "AnalyzerSliderPosition", position);
  xml_attr_write_double(e, "AnalyzerSliderSensitivity", sensitivity);
  xml_attr_write_int32(e, "LocalID", local_id);
  // TinyXML inserts a copy, so the element may live on the stack.
  parent->InsertEndChild(e);
}

void ktv_analyzer_slider::load_xml(const TiXmlElement* element, uint32_t) {
  if (!element) return;
  // LocalID is not read here because local_id is const: whoever creates the slider has to pass the
  // stored ID to the constructor.
  read_finite(*element, "AnalyzerSliderSensitivity", sensitivity);
  // A stored position of 1.3 becomes 1. Sensitivity and width are taken as they are once they are
  // finite.
  if (read_finite(*element, "AnalyzerSliderPosition", position)) position = std::clamp(position, 0.0f, 1.0f);
  read_finite(*element, "AnalyzerSliderWidth", width);
}

void ktv_analyzer_slider::draw_in_canvas(float canvas_width) {
  const float w = 0.7f * ImGui::GetFontSize();
  const ImVec2 canvas_origin = ImGui::GetCursorScreenPos();
  const float height = ImGui::GetContentRegionAvail().y;
  // Centres the narrow child on the position: with a canvas of 400, position 0.25 and a font size
  // of 20, w is 14 and the child starts 100 - 7 = 93 to the right.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + canvas_width * position - w / 2);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // The registry name serves as the child's ID. It differs for each local ID, so the "##band"
  // control and the popup of one slider do not clash with those of another.
  const bool shown = ImGui::BeginChild(
      get_registry_name().c_str(), ImVec2(w, height), false,
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
  // The padding is needed only while the child begins; popping it here gives the popup below its
  // normal padding.
  ImGui::PopStyleVar();
  if (shown) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    imgui_band_control("##band", ImVec2(w, height), &width, &sensitivity, getValue());
    show_status_on_hover();
    // Dragged sideways the slider moves along the bands, from where the drag started; with Shift the
    // drag is a widget drag that makes a route or maps an IO key.
    if (ImGui::IsItemActivated()) drag_start_position_ = position;
    if (ImGui::IsItemActive() && !ImGui::GetIO().KeyShift && canvas_width > 0) {
      // The offset is counted from the start of the drag, not summed per frame, so a pointer that
      // overshoots the edge and comes back still matches the slider. On a canvas of 400, a drag of
      // 100 pixels from 0.25 gives 0.5.
      position = std::clamp(drag_start_position_ + ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0).x / canvas_width,
                            0.0f, 1.0f);
    }
    if (ImGui::GetIO().KeyShift || ImGui::GetDragDropPayload()) imgui_drag_drop(nullptr, 0, true);
    draw_route_connector(at.x + 4, at.y + 4);
    if (ImGui::BeginPopupContextWindow("remove analizer slider")) {
      // Only noted here: removing the slider now would alter the vector draw_sliders is walking
      // and could delete the object being drawn.
      if (ImGui::MenuItem(translated("Delete slider").c_str())) container.remove_after_drawing(this);
      ImGui::EndPopup();
    }
  }
  // ImGui wants EndChild even when BeginChild returned false.
  ImGui::EndChild();

  // The hump of the band window, over the graph.
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float centre = canvas_origin.x + canvas_width * position;
  // The width is a half-width, so the hump spans twice that share of the canvas.
  const float half = width * canvas_width;
  const float bottom = canvas_origin.y + height;
  // Higher sensitivity gives a more opaque hump: 0.5 yields 0.9 * 0.2 = 0.18, an alpha of 45. It
  // is invisible at -0.4 and below and solid from 4.6.
  const auto alpha = static_cast<int>(std::clamp((sensitivity + 0.4f) * 0.2f, 0.0f, 1.0f) * 255);
  if (half > 0) {
    constexpr int kSteps = 20;
    list->PathLineTo(ImVec2(centre - half, bottom));
    for (int i = 0; i <= kSteps; ++i) {
      // A raised cosine: 0 at the foot, 0.5 at step 10, 1 at step 20, the centre.
      const float rise = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(i) / kSteps);
      list->PathLineTo(ImVec2(centre - half + half * static_cast<float>(i) / kSteps, bottom - rise * height));
    }
    // Starts one step below the top, whose point is already in the path, and runs down to the
    // right foot.
    for (int i = kSteps - 1; i >= 0; --i) {
      const float rise = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(i) / kSteps);
      list->PathLineTo(ImVec2(centre + half - half * static_cast<float>(i) / kSteps, bottom - rise * height));
    }
    list->PathFillConvex(IM_COL32(255, 255, 255, alpha));
  }
  // Puts the cursor back where it was on entry, since the next slider takes its canvas origin from
  // it.
  ImGui::SetCursorScreenPos(canvas_origin);
}

// ---- ktv_analyzer_sliders_container ----

ktv_analyzer_sliders_container::~ktv_analyzer_sliders_container() {
  // Does not go through clear(), so "dampvalue" is not written when the container is destroyed.
  while (!sliders_.empty()) {
    delete_slider(sliders_.back());
    sliders_.pop_back();
  }
}

ktv_analyzer_slider* ktv_analyzer_sliders_container::add_slider(float position, float width, float sensitivity) {
  // The ID counter is a limit of its own: once 999999999 has been handed out, nothing is added
  // until the counter is reset, however few sliders there are.
  if (sliders_.size() >= kAnalyzerMaxSliders || next_local_id_ < 0 || next_local_id_ > kAnalyzerMaxLocalId) {
    KTV_INFO("The audio analyzer holds " + std::to_string(sliders_.size()) + " sliders; no slider is added");
    return nullptr;
  }
  auto* slider = new ktv_analyzer_slider(next_local_id_++, *this);
  slider->position = position;
  slider->width = width;
  slider->sensitivity = sensitivity;
  sliders_.push_back(slider);
  return slider;
}

int ktv_analyzer_sliders_container::set_slider(int32_t id, float position, float width, float sensitivity) {
  if (id < 0 || id > kAnalyzerMaxLocalId) return -1;
  // An existing slider is changed in place, so its address, its index and pointers to it stay
  // valid. The position is stored as given, without clamping.
  if (ktv_analyzer_slider* s = find_slider(id)) {
    s->position = position;
    s->width = width;
    s->sensitivity = sensitivity;
    return static_cast<int>(std::find(sliders_.begin(), sliders_.end(), s) - sliders_.begin());
  }
  if (sliders_.size() >= kAnalyzerMaxSliders) {
    KTV_INFO("The audio analyzer holds " + std::to_string(sliders_.size()) + " sliders; the slider " +
             std::to_string(id) + " is not added");
    return -1;
  }
  auto* slider = new ktv_analyzer_slider(id, *this);
  slider->position = position;
  slider->width = width;
  slider->sensitivity = sensitivity;
  sliders_.push_back(slider);
  return static_cast<int>(sliders_.size() - 1);
}

void ktv_analyzer_sliders_container::remove_slider(ktv_analyzer_slider* slider) {
  // The pointer is only compared until it is found in the list, so null or a slider already
  // removed does nothing.
  const auto it = std::find(sliders_.begin(), sliders_.end(), slider);
  if (it == sliders_.end()) return;
  sliders_.erase(it);
  delete_slider(slider);
}

void ktv_analyzer_sliders_container::clear() {
  if (!sliders_.empty()) {
    ktv_singleton_ref<ktv_configuration> config;
    // Has to come before the loop, while the first slider still exists.
    config->set_double("/generators/", "dampvalue", sliders_.front()->getValue());
  }
  while (!sliders_.empty()) {
    delete_slider(sliders_.back());
    sliders_.pop_back();
  }
  // Pending removals point to sliders that have just gone.
  removals_.clear();
  next_local_id_ = 0;
}

void ktv_analyzer_sliders_container::draw_sliders(float canvas_width) {
  for (ktv_analyzer_slider* slider : sliders_) slider->draw_in_canvas(canvas_width);
  // Works on a list of its own, emptying the member before any removal. A slider noted twice is
  // harmless, as remove_slider no longer finds it the second time.
  const std::vector<ktv_analyzer_slider*> removals = std::move(removals_);
  removals_.clear();
  for (ktv_analyzer_slider* slider : removals) remove_slider(slider);
}

ktv_analyzer_slider* ktv_analyzer_sliders_container::find_slider(int32_t id) const {
  for (ktv_analyzer_slider* s : sliders_)
    if (s->local_id == id) return s;
  return nullptr;
}
