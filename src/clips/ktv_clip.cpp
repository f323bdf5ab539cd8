#include "clips/ktv_clip.h"

#include "compositing/ktv_layer.h"
#include "controls/ktv_liveeditor_window.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "widgets/ktv_widgetresolver.h"

#include <imgui.h>

#include <algorithm>

namespace {

ktv_wptr<ktv_clip> user_ptr_of(ktv_clip& clip) { return ktv_wptr<ktv_clip>(&clip); }

}  // namespace

int ktv_clip::register_layer(const ktv_wptr<ktv_layer>& layer, bool add) {
  std::erase_if(layers_, [&](const ktv_wptr<ktv_layer>& l) { return !l || l.raw() == layer.raw(); });
  if (add && layer) layers_.push_back(layer);
  return static_cast<int>(layers_.size());
}

int ktv_clip::get_layer_count_showing() const {
  return static_cast<int>(std::count_if(layers_.begin(), layers_.end(), [](const auto& l) { return bool(l); }));
}

int ktv_clip::effect_slot_index(const std::string& slot) {
  int index;
  if (widget_address_equals_nocase(slot, "active")) {
    index = get_selected_effect_slot_index();
  } else {
    index = widget_address_parse_index(slot);
    if (index == KTV_MARKER_ACTIVE) return -1;
  }
  return index >= 0 && index < get_effect_slot_count() ? index : -1;
}

ktv_wptr<ktv_widget> ktv_clip::find_effect_slot(const std::string& slot) {
  const int index = effect_slot_index(slot);
  return index < 0 ? ktv_wptr<ktv_widget>() : get_effect_slot(index);
}

ktv_wptr<ktv_widget> ktv_clip::get_selected_effect_slot() { return find_effect_slot("active"); }

ktv_wptr<ktv_widget> ktv_clip::get_effect_param_widget(const std::string& slot, int index) {
  const int s = effect_slot_index(slot);
  return s < 0 ? ktv_wptr<ktv_widget>() : get_effect_param_widget_at(s, index);
}

ktv_wptr<ktv_widget> ktv_clip::get_effect_color_widget(const std::string& slot, int index) {
  const int s = effect_slot_index(slot);
  return s < 0 ? ktv_wptr<ktv_widget>() : get_effect_color_widget_at(s, index);
}

// ---- media and the Live Editor ----

ktv_clip::~ktv_clip() {
  end_sync();
  if (media && g_globalmediacache) {
    media->request_frames(false, user_ptr_of(*this));
    media->set_holder(false, user_ptr_of(*this));
  }
  media = nullptr;
}

void ktv_clip::set_media(ktv_cached_media* m, bool) {
  if (m == media) return;
  const ktv_cached_media::user_ptr self = user_ptr_of(*this);
  if (media) {
    media->request_frames(false, self);
    media->set_holder(false, self);
  }
  media = m;
  if (media) {
    media->set_holder(true, self);
    media->request_frames(true, self);
  }
}

void ktv_clip::set_liveeditor_position(int x, int y) {
  liveeditor_position_ = {static_cast<float>(x), static_cast<float>(y)};
  liveeditor_handle_size = kLiveEditorNodeSize / 12;
}

void ktv_clip::draw_liveeditor_window(std::pair<float, float> zoom, std::pair<float, float> origin) {
  if (!ImGui::GetCurrentContext()) return;
  auto [x, y] = liveeditor_position_;
  if (x == -1 && y == -1) x = y = 0;  // not placed: at the canvas centre
  const float side = kLiveEditorNodeSize;
  ImGui::SetCursorPos(ImVec2(origin.first + x * zoom.first, origin.second + y * zoom.second));
  ImGui::PushID(this);
  ImGui::BeginChild("main", ImVec2(side * zoom.first, side * zoom.second), true,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  const float handle = std::max(1.0f, liveeditor_handle_size * zoom.second);
  ImGui::Button("##liveclip_dragable", ImVec2(-1, handle));
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0)) {
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    std::pair<float, float> p{liveeditor_position_.first + d.x / zoom.first, liveeditor_position_.second + d.y / zoom.second};
    if (g_liveeditor_window) g_liveeditor_window->clamp_clip_rect(p, {side, side});
    liveeditor_position_ = p;
  }
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && g_liveeditor_window)
    g_liveeditor_window->focus_on({liveeditor_position_.first + side / 2, liveeditor_position_.second + side / 2});
  const std::string shown = media ? media->get_filename() : std::string();
  ImGui::TextUnformatted(shown.empty() ? "-" : shown.c_str());
  ImGui::EndChild();
  ImGui::PopID();
}
