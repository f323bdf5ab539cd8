/*
 * Works out the default frame cache folder, with a temporary fallback, and names its configuration
 * key.
 */
#include "media/ktv_filecache_settings.h"

#include "core/ktv_folders.h"
#include "platform/user_folders.h"

std::string filecache_default_folder() {
  const std::string folder = user_local_data_subdir("framecache");
  // The subfolder is returned as is; only the fallback gets a separator appended here.
  return folder.empty() ? ktv::platform::temp_folder() + "/" : folder;
}

std::string filecache_abspath_key() { return "abspath_x64"; }
