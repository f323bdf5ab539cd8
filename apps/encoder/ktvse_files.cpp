/*
 * Turns the file cache settings and a source path into the folders, names and headers the encoder
 * writes. encoder_cache_folder picks a base folder by mode, adds a leaf made from the source's
 * file name and creates the result; the chunk suffix and header then describe one file of a
 * source. Absolute folders pass through with_separator when read and when stored, because paths
 * here are built by plain concatenation. The same holds for the video information path, so a
 * folder given to it must already end with a slash.
 */
#include "ktvse_files.h"

#include "core/ktv_configuration.h"
#include "core/ktv_file_io.h"
#include "media/ktv_filecache_settings.h"
#include "media/ktv_video_framecache.h"
#include "platform/user_folders.h"

#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>

namespace {

// An empty folder stays empty instead of becoming "/", the file system root, so callers can still
// test for a missing setting.
std::string with_separator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

// Any frame of a chunk gives the same suffix: frames 100 to 149 all give "__100.kqc".
std::string encoder_cache_chunk_suffix(uint32_t first_frame) {
  return "__" + std::to_string(framecache_chunk_start(first_frame)) + ".kqc";
}

t_cachefile_header encoder_cache_header(const std::string& chunk_path, int width, int height, int frame_count,
                                        float ms_per_frame, uint32_t first_frame, int quality) {
  t_cachefile_header h;
  h.version = kCacheVersionEncoder;
  h.created = cachefile_local_seconds_now();
  // A negative frame count is taken as 0 before the cast, which would otherwise turn it into a
  // huge unsigned number.
  h.frames = static_cast<int32_t>(
      framecache_chunk_frames(static_cast<uint32_t>(std::max(frame_count, 0)), framecache_chunk_start(first_frame)));
  h.fourcc =
      quality == ENC_LOSSLESS ? std::array<char, 4>{{'k', 't', 'v', '5'}} : std::array<char, 4>{{'k', 't', 'v', '6'}};
  h.width = width;
  h.height = height;
  // The cast drops the fraction: 33.3667 ms per frame is stored as 33366.
  h.frame_us = static_cast<int32_t>(ms_per_frame * 1000.0f);
  h.source_name = chunk_path;
  h.name_bytes = 256;
  return h;
}

std::string encoder_videoinfo_path(const std::string& folder) { return folder + "ktvvideoinfo.ktvvideoinfo"; }

bool encoder_write_videoinfo(const std::string& folder, const t_encoder_video_info& info, std::string* why) {
  TiXmlDocument doc;
  // LinkEndChild hands the raw pointers over to the document, which deletes them, so nothing is
  // freed here.
  auto* root = new TiXmlElement("KTVVideoinfo");
  root->SetAttribute("ktvversion", 5000);
  auto* video = new TiXmlElement("videoinfo");
  video->SetAttribute("width", info.width);
  video->SetAttribute("height", info.height);
  video->SetAttribute("length", info.frames);
  // Whole milliseconds only: 33.37 is written as 33, while the chunk header keeps microseconds.
  video->SetAttribute("millisperframe", static_cast<int>(info.ms_per_frame));
  root->LinkEndChild(video);
  doc.LinkEndChild(root);
  return ktv::write_xml_file(encoder_videoinfo_path(folder), doc, why);
}

std::string encoder_absolute_cache_folder() {
  ktv_singleton_ref<ktv_configuration> config;
  return with_separator(config->get_string(kFilecacheSection, filecache_abspath_key(), filecache_default_folder()));
}

std::string encoder_cache_folder(const std::string& source, bool relative_forced) {
  ktv_singleton_ref<ktv_configuration> config;
  const int mode = relative_forced ? 1 : config->get_int(kFilecacheSection, kFilecacheModeKey, kFilecacheModeDefault);
  const auto slash = source.rfind('/');
  // The slash stays with the folder part. A source without a slash gives an empty folder, so a
  // relative base then starts at the working directory.
  const std::string source_folder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
  std::string base;
  if (mode == 0 || mode == 2) {
    base = encoder_absolute_cache_folder();
    if (base.empty()) return {};
    ktv::platform::make_folders(base);
    // When the base cannot be created, its own path is returned without the source's leaf. The
    // result is then not empty but names a folder that does not exist.
    if (!ktv::platform::folder_exists(base)) return base;
  } else if (mode == 1) {
    base =
        source_folder + config->get_string(kFilecacheSection, kFilecacheRelativeKey, kFilecacheRelativeDefault) + "/";
  }
  // The name and the extension run together, as KTV looks for them.
  const std::string folder = base + filecache_folder_leaf(file) + "/";
  ktv::platform::make_folders(folder);
  return folder;
}

bool encoder_cache_path_usable() {
  const std::string folder = encoder_absolute_cache_folder();
  // Creating files in a directory needs search permission as well as write permission, hence both
  // flags.
  return ktv::platform::folder_exists(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool encoder_store_cache_folder(const std::string& folder) {
  if (folder.empty()) return false;
  ktv_singleton_ref<ktv_configuration> config;
  config->set_string(kFilecacheSection, filecache_abspath_key(), with_separator(folder));
  // The value is set before saving, so false here means that the save failed, not that the folder
  // was refused.
  return config->save();
}
