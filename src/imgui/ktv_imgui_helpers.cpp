/*
 * Wraps ImGui widgets for the program's own value and string types. The editors work on a copy and
 * store it only when ImGui reports an edit, so merely drawing a value cannot round or normalise
 * it. Combo texts are converted to UTF-8 once and served from a shared cache, which must be
 * trimmed only at a frame start, while no pointer into it is in use.
 */
#include "imgui/ktv_imgui_helpers.h"

#include "core/ktv_configuration.h"
#include "core/ktv_values.h"
#include "imgui/ktv_imgui_sizer.h"
#include "imgui/ktv_imgui_widget_link.h"

#include <map>

namespace {

// Item texts by their toolkit form. The map is node-based, so a text's pointer stays valid until the
// entry goes; entries go only when the cache is restarted at a frame start.
constexpr size_t kItemTextCacheLimit = 4096;
std::map<std::wstring, std::string>& item_text_cache() {
  static std::map<std::wstring, std::string> cache;
  return cache;
}

// ImGui reads items up to an empty string, so the extra zero bytes end the list, even one without
// items. "a" and "b" give a, 0, b, 0, 0, 0.
std::string zero_separated(const wxArrayString& items) {
  std::string out;
  for (const wxString& item : items) {
    out += item.utf8_string();
    out += '\0';
  }
  out += '\0';
  out += '\0';
  return out;
}

}  // namespace

bool imgui_drag_int(const char* label, int& value, float speed, int min, int max, const char* format) {
  int copy = value;
  if (!ImGui::DragInt(label, &copy, speed, min, max, format)) return false;
  value = copy;
  return true;
}

bool imgui_slider_double(const char* label, double& value, float min, float max, const char* format, float power) {
  float copy = static_cast<float>(value);
  // The power only chooses between a linear and a logarithmic scale: 2 and 3 act alike.
  const ImGuiSliderFlags flags = power != 1.0f ? ImGuiSliderFlags_Logarithmic : 0;
  if (!ImGui::SliderScalar(label, ImGuiDataType_Float, &copy, &min, &max, format, flags)) return false;
  // The edit is made in float, so the double has float precision from the first change on.
  value = copy;
  return true;
}

bool imgui_drag_double_speed(const char* label, double& value, float speed, float min, float max, const char* format,
                             float power) {
  float copy = static_cast<float>(value);
  const ImGuiSliderFlags flags = power != 1.0f ? ImGuiSliderFlags_Logarithmic : 0;
  if (!ImGui::DragScalar(label, ImGuiDataType_Float, &copy, speed, &min, &max, format, flags)) return false;
  value = copy;
  return true;
}

bool imgui_checkbox(const char* label, uint8_t& flag) {
  // Any non-zero flag shows as ticked; a 5 stays 5 until the box is clicked, and then becomes 0.
  bool copy = flag != 0;
  if (!ImGui::Checkbox(label, &copy)) return false;
  flag = copy ? 1 : 0;
  return true;
}

bool imgui_input_int(const char* label, int& value, int step, int fast_step, ImGuiInputTextFlags flags) {
  int copy = value;
  if (!ImGui::InputInt(label, &copy, step, fast_step, flags)) return false;
  value = copy;
  return true;
}

// The text goes through "%s", so percent signs in it are not taken as formats; null shows as empty
// text.
void imgui_text_buffer(const char* utf8) { ImGui::Text("%s", utf8 ? utf8 : ""); }
void imgui_tooltip_buffer(const char* utf8) { ImGui::SetTooltip("%s", utf8 ? utf8 : ""); }

std::string imgui_combo_items(const wxArrayString& items) { return zero_separated(items); }
std::string imgui_combo_items_from_list(const wxArrayString& items) { return zero_separated(items); }

const char* imgui_item_text(const wxString& text) {
  auto& cache = item_text_cache();
  const std::wstring key = text.ToStdWstring();
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, text.utf8_string()).first;
  return it->second.c_str();
}

void imgui_item_text_cache_trim() {
  // The whole cache goes at once, which ends every pointer handed out before. 4096 entries are
  // still kept; 4097 are dropped.
  if (item_text_cache().size() > kItemTextCacheLimit) item_text_cache().clear();
}

bool imgui_combo_item_getter(void* data, int index, const char** out_text) {
  const auto* items = static_cast<const wxArrayString*>(data);
  if (out_text && items && index >= 0 && static_cast<size_t>(index) < items->size()) {
    *out_text = imgui_item_text((*items)[static_cast<size_t>(index)]);
  }
  return true;
}

bool imgui_combo_item_getter_strings(void* data, int index, const char** out_text) {
  const auto* items = static_cast<const wxString*>(data);
  // The array comes without a length, so the caller's item count must not exceed it.
  if (out_text && items && index >= 0) *out_text = imgui_item_text(items[index]);
  return true;
}

float imgui_tooltip_width_px() {
  // Read from the configuration once, at the first call; a later change shows only after a
  // restart.
  static const float width = [] {
    ktv_singleton_ref<ktv_configuration> config;
    return static_cast<float>(config->get_int("/windows/imgui/", "tooltip_width_px", 300));
  }();
  return width;
}

void imgui_help_marker(const char* text) {
  ImGui::TextDisabled("(?)");
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(imgui_tooltip_width_px());
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void offset_by_viewport(t_bbox& box) {
  // Both corners move by the same amount, so the size stays. With a work position of (0, 25), y
  // from 10 to 50 becomes 35 to 75.
  const ImVec2 work = imgui_viewport_work_pos();
  box.x1 += work.x;
  box.x2 += work.x;
  box.y1 += work.y;
  box.y2 += work.y;
}
