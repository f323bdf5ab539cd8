#include "playlist/items/ktv_playlistitem_ptzcam.h"

#include "core/ktv_configuration.h"
#include "imgui/ktv_imgui_helpers.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kDefaults = "/windows/misc/playlistgrid/plitemdefault";
constexpr const char* kStoreInConfig = "store_and_load_ptz_preset_values_via_config";

std::string tr(const std::string& text) { return wxGetTranslation(wxString::FromUTF8(text)).utf8_string(); }

std::shared_ptr<ktv_cached_media> ptz_camera(const std::string& name) {
  if (!g_globalmediacache || name.empty()) return nullptr;
  std::shared_ptr<ktv_cached_media> media = g_globalmediacache->find_live_media(name);
  return media && media->ptz_is_supported() ? media : nullptr;
}

// The camera side reads its arguments as decimal texts.
std::vector<std::string> argument_texts(const std::vector<float>& arguments) {
  std::vector<std::string> texts;
  for (const float v : arguments) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    texts.emplace_back(text);
  }
  return texts;
}

}  // namespace

const std::vector<t_ptzcam_command>& ptzcam_command_table() {
  static const std::vector<t_ptzcam_command> table{
      {"Zoom", "ptz_zoom", 1, {"Zoom Value"}, {PTZCAM_ARG_FLOAT}},
      {"Zoom Speed", "ptz_zoom_speed", 1, {"Zoom Speed"}, {PTZCAM_ARG_FLOAT}},
      {"Store Preset", "ptz_store_preset", 1, {"Preset Index"}, {PTZCAM_ARG_INT}},
      {"Focus", "ptz_focus", 1, {"Focus Value"}, {PTZCAM_ARG_FLOAT}},
      {"Focus Speed", "ptz_focus_speed", 1, {"Focus Speed"}, {PTZCAM_ARG_FLOAT}},
      {"Exposure Manual", "ptz_exposure_manual", 1, {"Exposure Level"}, {PTZCAM_ARG_FLOAT}},
      {"Recall Preset", "ptz_recall_preset", 2, {"Preset Index", "Speed"}, {PTZCAM_ARG_INT, PTZCAM_ARG_FLOAT}},
      {"Pan Tilt", "ptz_pan_tilt", 2, {"Pan Value", "Tilt Value"}, {PTZCAM_ARG_FLOAT, PTZCAM_ARG_FLOAT}},
      {"Pan Tilt Speed", "ptz_pan_tilt_speed", 2, {"Pan Speed", "Tilt Speed"}, {PTZCAM_ARG_FLOAT, PTZCAM_ARG_FLOAT}},
      {"White Balance Manual", "ptz_white_balance_manual", 2, {"Red", "Blue"}, {PTZCAM_ARG_FLOAT, PTZCAM_ARG_FLOAT}},
  };
  return table;
}

const t_ptzcam_command* ptzcam_find_command(const std::string& key) {
  for (const t_ptzcam_command& row : ptzcam_command_table()) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

std::vector<float> ptzcam_default_position() { return {0.0f, 0.0f, 0.5f, 0.5f}; }

std::vector<float> ptzcam_four_values(std::vector<float> values) {
  const std::vector<float> defaults = ptzcam_default_position();
  for (size_t i = values.size(); i < defaults.size(); ++i) values.push_back(defaults[i]);
  values.resize(defaults.size());
  return values;
}

std::string& ptzcam_last_camera() {
  static std::string camera;
  return camera;
}

std::vector<float>& ptzcam_last_position(const std::string& camera) {
  static std::map<std::string, std::vector<float>> positions;
  auto [it, added] = positions.try_emplace(camera, ptzcam_default_position());
  return it->second;
}

std::string ptzcam_preset_section(int preset) {
  return std::string(kDefaults) + "/ptz_preset_" + std::to_string(preset) + "/";
}

std::span<const t_playlistitem_field<t_playlistitem_ptzcam_data>> ktv_playlistitem_ptzcam::fields() {
  using D = t_playlistitem_ptzcam_data;
  // Edited in the item's own two tabs.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "PTZCameraName", .member = &D::camera_name},
      {.attribute = "PTZCommandName", .member = &D::command_name},
      {.attribute = "PTZCommandArgumentVector", .member = &D::command_arguments},
      {.attribute = "PTZPositionVector", .member = &D::position},
      {.attribute = "PTZPresetIndex", .member = &D::preset_index, .read = t_playlistitem_read::whole_int},
  };
  return table;
}

ktv_playlistitem_ptzcam::ktv_playlistitem_ptzcam(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_PTZCAM, t_playlistitem_frame_update::every_frame,
                                   t_playlistitem_first_step::normal) {
  // The camera chosen last, where it was sent last.
  camera_name = ptzcam_last_camera();
  this->position = ptzcam_last_position(camera_name);
}

bool ktv_playlistitem_ptzcam::send(const std::string& command, const std::vector<float>& arguments) const {
  std::shared_ptr<ktv_cached_media> camera = ptz_camera(camera_name);
  return camera && camera->ptz_command(command, argument_texts(arguments));
}

void ktv_playlistitem_ptzcam::action() {
  if (!g_globalmediacache) return;
  std::shared_ptr<ktv_cached_media> camera = g_globalmediacache->find_live_media(camera_name);
  if (!camera) return;
  // A longer list than the command takes (left from another command) is cut, not refused.
  std::vector<float> arguments = command_arguments;
  if (const t_ptzcam_command* row = ptzcam_find_command(command_name);
      row && arguments.size() > static_cast<size_t>(row->argument_count)) {
    arguments.resize(static_cast<size_t>(row->argument_count));
  }
  camera->ptz_command(command_name, argument_texts(arguments));
}

std::vector<std::string> ktv_playlistitem_ptzcam::camera_names() {
  std::vector<std::string> names;
  if (!g_globalmediacache) return names;
  for (const std::weak_ptr<ktv_cached_media>& weak : g_globalmediacache->get_media_of_type(MEDIA_TYPE_LIVE)) {
    std::shared_ptr<ktv_cached_media> media = weak.lock();
    if (media && media->ptz_is_supported()) names.push_back(media->get_filename());
  }
  return names;
}

wxString ktv_playlistitem_ptzcam::get_title() { return wxGetTranslation("PTZ Camera Control Item"); }

void ktv_playlistitem_ptzcam::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_ptzcam::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, [this](t_playlistitem_panel&) {
    if (ImGui::BeginTabItem((tr("Camera Command") + "##PTZ1").c_str())) {
      draw_camera_command();
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem((tr("Camera Setup") + "##PTZ2").c_str())) {
      draw_camera_setup();
      ImGui::EndTabItem();
    }
  });
}

void ktv_playlistitem_ptzcam::draw_camera_command() {
  const std::vector<std::string> cameras = camera_names();
  if (cameras.empty()) {
    ImGui::TextWrapped("%s", tr("No PTZ camera: no live source that takes PTZ commands is open.").c_str());
  }
  int current = -1;
  wxArrayString items;
  for (size_t i = 0; i < cameras.size(); ++i) {
    items.Add(wxString::FromUTF8(cameras[i]));
    if (cameras[i] == camera_name) current = static_cast<int>(i);
  }
  if (ImGui::Combo((tr("PTZ Camera") + "##1").c_str(), &current, imgui_combo_items(items).c_str()) && current >= 0) {
    camera_name = cameras[static_cast<size_t>(current)];
    ptzcam_last_camera() = camera_name;
    position = ptzcam_last_position(camera_name);
  }
  const std::vector<t_ptzcam_command>& table = ptzcam_command_table();
  int row = -1;
  wxArrayString labels;
  for (size_t i = 0; i < table.size(); ++i) {
    labels.Add(wxGetTranslation(wxString::FromUTF8(table[i].label)));
    if (table[i].key == command_name) row = static_cast<int>(i);
  }
  if (ImGui::Combo((tr("PTZ Command") + "##2").c_str(), &row, imgui_combo_items(labels).c_str()) && row >= 0) {
    command_name = table[static_cast<size_t>(row)].key;
    // The chosen command's arguments only: a longer list would make the camera refuse it.
    if (command_arguments.size() > static_cast<size_t>(table[static_cast<size_t>(row)].argument_count)) {
      command_arguments.resize(static_cast<size_t>(table[static_cast<size_t>(row)].argument_count));
    }
  }
  if (row < 0) return;
  const t_ptzcam_command& command = table[static_cast<size_t>(row)];
  for (int i = 0; i < command.argument_count; ++i) {
    const size_t at = static_cast<size_t>(i);
    if (command_arguments.size() <= at) command_arguments.push_back(0.5f);
    const std::string label = tr(command.argument_labels[at]) + "##a" + std::to_string(i);
    if (command.argument_kinds[at] == PTZCAM_ARG_INT) {
      int v = std::clamp(static_cast<int>(command_arguments[at]), 0, 99);
      if (ImGui::InputInt(label.c_str(), &v, 1, 100)) command_arguments[at] = static_cast<float>(std::clamp(v, 0, 99));
    } else {
      ImGui::SliderFloat(label.c_str(), &command_arguments[at], 0.0f, 1.0f, "%.3f");
    }
  }
}

void ktv_playlistitem_ptzcam::draw_camera_setup() {
  ktv_singleton_ref<ktv_configuration> config;
  bool store = config->get_bool(kDefaults, kStoreInConfig, true);
  position = ptzcam_four_values(position);
  bool moved = false;
  moved |= ImGui::SliderFloat((tr("Pan") + "##p").c_str(), &position[0], -1.0f, 1.0f, "%.3f");
  moved |= ImGui::SliderFloat((tr("Tilt") + "##t").c_str(), &position[1], -1.0f, 1.0f, "%.3f");
  moved |= ImGui::SliderFloat((tr("Zoom") + "##z").c_str(), &position[2], 0.0f, 1.0f, "%.3f");
  moved |= ImGui::SliderFloat((tr("Focus") + "##f").c_str(), &position[3], 0.0f, 1.0f, "%.3f");
  preset_index = std::clamp(preset_index, 0, 99);
  int preset = preset_index;
  const bool preset_changed = ImGui::InputInt((tr("Preset Index") + "##pi").c_str(), &preset, 1, 100);
  if (preset_changed) preset_index = preset;
  bool read_preset = false;
  if (preset_changed || setup_sync_pending) {
    setup_sync_pending = false;
    preset_index = std::clamp(preset_index, 0, 99);
    if (store) {
      const std::string section = ptzcam_preset_section(preset_index);
      const char* keys[] = {"pan_value", "tilt_value", "zoom_value", "focus_value"};
      for (size_t i = 0; i < 4; ++i)
        position[i] = static_cast<float>(config->get_double(section, keys[i], position[i]));
      read_preset = true;
    }
  }
  if (read_preset || moved) {
    if (ptz_camera(camera_name)) {
      send("ptz_pan_tilt", {position[0], position[1]});
      send("ptz_zoom", {position[2]});
      send("ptz_focus", {position[3]});
      ptzcam_last_position(camera_name) = position;
    }
  }
  if (ImGui::Button((tr("Store Preset") + "##sp").c_str())) {
    send("ptz_store_preset", {static_cast<float>(preset_index)});
    if (store) {
      const std::string section = ptzcam_preset_section(preset_index);
      const char* keys[] = {"pan_value", "tilt_value", "zoom_value", "focus_value"};
      for (size_t i = 0; i < 4; ++i) config->set_double(section, keys[i], position[i]);
    }
  }
  if (ImGui::Checkbox((tr("Store preset values in config") + "##sc").c_str(), &store)) {
    config->set_bool(kDefaults, kStoreInConfig, store);
  }
}
