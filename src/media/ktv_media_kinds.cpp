#include "media/ktv_media_kinds.h"

#include "core/ktv_configuration.h"
#include "media/ktv_swf_header.h"
#include "media/ktv_texturepool.h"

bool ktv_unreadable_media::openVerifyInit(const std::string& path) {
  set_file_name(path);
  set_error_text(unavailable_reason());
  return false;
}

void ktv_unreadable_media::loadFrameIntoTexture(unsigned int& texture, user_ptr, uint32_t) { texture = g_tex_black; }

std::string ktv_cachedrichtext::open_editor(ktv_cached_media*, const std::string&) { return "(ktv_no_richtext)"; }



bool ktv_cached_swf::openVerifyInit(const std::string& path) {
  set_file_name(path);
  {
    ktv_singleton_ref<ktv_configuration> config;
    if (!config->get_bool("/media/swf/", "open", true)) {
      set_error_text("SWF files are not opened (\"/media/swf/\" \"open\" is off)");
      return false;
    }
  }
  t_swf_info info;
  std::string reason;
  if (!swf_read_header(path, info, reason)) {
    set_error_text("flash error: can't get info (" + reason + ")");
    return false;
  }
  open_media(info.width, info.height, info.frame_count, static_cast<float>(1000.0 / info.frames_per_second), false);
  set_error_text(unavailable_reason());
  return false;
}
