// The clip's transport row: play and pause, the position as time code, the play mode, the key range
// bar with its "Copy to Key In/Out" menu, the key times and the speed. Every change goes through the
// clip's own children. GUI thread, inside the caller's GUI window.

#include "clips/ktv_clip.h"
#include "controls/ktv_clip_position_bar.h"

#include "imgui/ktv_imgui_time_entry.h"
#include "imgui/ktv_imgui_value_widgets.h"
#include "media/ktv_cached_media.h"

#include <imgui.h>
#include <wx/intl.h>

#include <string>
#include <string_view>

namespace {

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

}  // namespace

void ktv_clip::copy_position_to_key(bool key_out) {
  const auto p = static_cast<float>(position_);
  if (!key_out) {
    keyin_slider.setValue(p);
    return;
  }
  keyout_slider.setValue(p);
  jump_before_keyout();
}

void ktv_clip::imgui_draw_transport(const std::string& suffix) {
  const int64_t frames = media ? media->frame_count() : 0;
  const double frame_ms = media ? media->frame_ms() : 0;
  const float font = ImGui::GetFontSize();

  // A click flips the button's toggle: it shows playing after a click that should play.
  if (play_button.imgui_draw("##button_play_pause" + suffix, ImVec2(0, 0))) {
    if (play_button.toggled) {
      press_play();
    } else {
      press_pause();
    }
  }
  ImGui::SameLine();
  float position = static_cast<float>(position_);
  if (imgui_timecode_field(("current_video_time" + suffix).c_str(), position, frames, frame_ms)) {
    position_slider.setValue(position);
  }

  ImGui::SetNextItemWidth(4 * font);
  const std::string mode = get_playmode_name();
  if (ImGui::BeginCombo(("##play_mode_combo" + suffix).c_str(), mode.c_str())) {
    for (const char* name : t_clip_playmode::names) {
      // The last entry fills the top of the Mode slider and reads "stop" too: the list names it once.
      if (std::string_view(name).find("###") != std::string_view::npos) continue;
      const bool refused = media && !media->supports_play_mode(name);
      ImGui::BeginDisabled(refused);
      const bool selected = mode == name || (mode.rfind(std::string(name) + "###", 0) == 0);
      if (ImGui::Selectable(name, selected)) mode_slider.setValue(static_cast<float>(clip_playmode_value(name)));
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }

  float keyin = get_keyin(), keyout = get_keyout();
  const float mode_value = mode_slider.getValue();
  const bool playing = mode_value != 0 && mode_value != 1;
  ImGui::SetNextItemWidth(-1);
  if (imgui_clip_position_bar(("clip" + suffix).c_str(), &position, ktv_wptr<ktv_slider>(&position_slider), playing,
                              &keyin, ktv_wptr<ktv_slider>(&keyin_slider), &keyout,
                              ktv_wptr<ktv_slider>(&keyout_slider), nullptr, nullptr)) {
    if (position != position_slider.getValue()) position_slider.setValue(position);
    if (keyin != get_keyin()) {
      keyin_slider.setValue(keyin);
      rewind_to_keyin();
    }
    if (keyout != get_keyout()) keyout_slider.setValue(keyout);
  }
  const std::string popup = "set_key_in_out" + suffix;
  if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup(popup.c_str());
  if (ImGui::BeginPopup(popup.c_str())) {
    if (ImGui::Selectable(translated("Copy to Key In").c_str())) copy_position_to_key(false);
    if (ImGui::Selectable(translated("Copy to Key Out").c_str())) copy_position_to_key(true);
    ImGui::EndPopup();
  }

  float key = get_keyin();
  if (imgui_timecode_field(("keyin" + suffix).c_str(), key, frames, frame_ms)) {
    keyin_slider.setValue(key);
    rewind_to_keyin();
  }
  ImGui::SameLine();
  key = get_keyout();
  if (imgui_timecode_field(("keyout" + suffix).c_str(), key, frames, frame_ms)) keyout_slider.setValue(key);

  float low = 1, high = 1;
  if (media) media->get_speed_range(low, high);
  const float before = static_cast<float>(get_speed());
  float speed = before;
  if (imgui_slider_float((translated("Speed") + "##" + suffix).c_str(), &speed, low, high, "%.3f", 0)) {
    if (speed != 0) {
      if (before == 0) press_play();
      speed_slider.setValue((speed + 5) / 10);
    } else {
      speed_slider.setValue(0.5f);
      press_pause();
    }
  }
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) speed_slider.reset_to_default();
}
