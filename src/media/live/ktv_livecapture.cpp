#include "media/live/ktv_livecapture.h"

#include "controls/ktv_skin.h"
#include "core/ktv_configuration.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex& directory_mutex() {  // guards directory()
  static std::mutex m;
  return m;
}
t_live_source_directory& directory() {
  static t_live_source_directory d;
  return d;
}

}  // namespace

bool ktv_livecapture::openVerifyInit(const std::string& device_name) {
  set_file_name(make_registry_safe_name(device_name));
  bool found;
  {
    std::lock_guard lock(directory_mutex());
    const auto& names = directory().openable;
    found = std::find(names.begin(), names.end(), device_name) != names.end();
  }
  if (!found) {
    set_error_text("live source not found");
    return false;
  }
  return open_media(640, 480, 1, 40.0f, false);
}

void ktv_livecapture::set_running(int active_users) { running_ = active_users > 0; }

t_skin_image livecapture_ndi_placeholder_image(int variant) {
  if (variant == 0) return ktv_skin::get_image({"media", "ndi", "ndi_256x256_basic_flipped_mini_16-9"});
  if (variant == 1) return ktv_skin::get_image({"media", "ndi", "ndi_256x256_delayed"});
  return {};
}

void livecapture_register_virtual_camera(bool) {}

std::vector<std::string> livecapture_find_spout_senders() {
  std::lock_guard lock(directory_mutex());
  return directory().spout_senders;
}

std::vector<std::string> livecapture_get_ndi_source_names() {
  std::lock_guard lock(directory_mutex());
  return directory().ndi_sources;
}

void livecapture_shutdown() {}

bool livecapture_get_opening_state(const std::string& device_name) {
  ktv_singleton_ref<ktv_configuration> config;
  const std::string section = "/media/live/" + make_registry_safe_name(device_name) + "/";
  return config->get_string(section, "opening_state", "unknown") == "known";
}

void livecapture_set_source_directory(const t_live_source_directory& d) {
  std::lock_guard lock(directory_mutex());
  directory() = d;
}
