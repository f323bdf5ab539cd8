#include "audio/analyzer/ktv_beatcircle.h"

#include "controls/ktv_button.h"
#include "imgui/ktv_imgui_value_widgets.h"
#include "widgets/ktv_widget_input.h"

#include <imgui.h>
#include <wx/intl.h>

#include <cmath>

namespace {

std::vector<std::string> translated(std::initializer_list<const char*> texts) {
  std::vector<std::string> out;
  for (const char* t : texts) out.push_back(wxGetTranslation(t).utf8_string());
  return out;
}

// One choice of the menu: a radio button bound to the value and beside it the name, which chooses
// it too.
void menu_choice(const std::string& id, const std::string& name, int32_t index, int32_t& value) {
  int v = value;
  if (ImGui::RadioButton(id.c_str(), &v, index)) value = v;
  ImGui::SameLine();
  if (ImGui::Selectable(name.c_str(), value == index)) value = index;
}

}  // namespace

ktv_beatcircle::ktv_beatcircle() { set_value_range(0, 1); }

ktv_beatcircle::~ktv_beatcircle() = default;

const std::vector<std::string>& ktv_beatcircle::beat_type_names() {
  static const std::vector<std::string> names = translated({"Bounce", "Slope", "Stop"});
  return names;
}

const std::vector<std::string>& ktv_beatcircle::speed_names() {
  static const std::vector<std::string> names =
      translated({"Quarter Speed", "Half Speed", "Normal Speed", "Double Speed"});
  return names;
}

void ktv_beatcircle::setValue(float x) {
  float delta = x > previous_input ? x - previous_input : x + 1 - previous_input;
  previous_input = x;
  switch (speed) {
    case BEATCIRCLE_QUARTER_SPEED:
      delta *= 0.25f;
      break;
    case BEATCIRCLE_HALF_SPEED:
      delta *= 0.5f;
      break;
    case BEATCIRCLE_DOUBLE_SPEED:
      delta *= 2;
      break;
    default:
      break;
  }
  accumulator += delta;
  const auto c = static_cast<float>(std::fmod(accumulator, 1.0));
  switch (beat_type) {
    case BEATCIRCLE_BOUNCE:
      if (previous_output_phase > c) direction = !direction;
      ktv_widget::setValue(direction ? c : 1 - c);
      break;
    case BEATCIRCLE_SLOPE:
      ktv_widget::setValue(c);
      break;
    default:
      break;
  }
  previous_output_phase = c;
}

bool ktv_beatcircle::imgui_draw(const std::string& label, const ImVec2& size) {
  const float radius = size.x / 2;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Dragging the circle shows the drag but changes nothing: the value is the beat's.
  float shown = getValue();
  const bool activated = imgui_value_circle(("##" + label).c_str(), radius, &shown, 0.0f, 1.0f, "%.2f");
  // With Shift the circle is dragged onto a slider (a route) or an IO map key.
  if (ImGui::GetIO().KeyShift || ImGui::GetDragDropPayload()) imgui_drag_drop(nullptr, 0, true);
  draw_route_connector(at.x + 4 + 0.2f * radius, at.y + 4 + 0.2f * radius);
  // After the connector's own menu, so that a right click on the circle opens this one.
  if (ImGui::BeginPopupContextItem("beatcircle type menu")) {
    draw_menu();
    ImGui::EndPopup();
  }
  return activated;
}

void ktv_beatcircle::draw_menu() {
  const std::vector<std::string>& types = beat_type_names();
  for (size_t i = 0; i < types.size(); ++i)
    menu_choice("##beatcircle_beat_type_" + std::to_string(i), types[i], static_cast<int32_t>(i), beat_type);
  ImGui::Separator();
  const std::vector<std::string>& speeds = speed_names();
  for (size_t i = 0; i < speeds.size(); ++i)
    menu_choice("##beatcircle_speed_type_" + std::to_string(i), speeds[i], static_cast<int32_t>(i), speed);
}

bool ktv_beatcircle::drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t) {
  if (!onto || onto.raw() == static_cast<ktv_widget*>(this)) return false;
  const int type = static_cast<int>(onto->get_type());
  if (type == WIDGET_TYPE_SLIDER && widget_shift_down()) {
    store_w(onto);
  } else if (type == WIDGET_TYPE_MAPFACET) {
    connect_io_key(*onto, *this);
  }
  return true;
}
