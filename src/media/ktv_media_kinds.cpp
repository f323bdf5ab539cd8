/*
 * Opening always fails after recording the name and the reason; each frame request gets the shared
 * black texture.
 */
#include "media/ktv_media_kinds.h"

#include "media/ktv_texturepool.h"

bool ktv_unreadable_media::openVerifyInit(const std::string& path) {
  set_file_name(path);
  set_error_text(unavailable_reason());
  return false;
}

void ktv_unreadable_media::loadFrameIntoTexture(unsigned int& texture, user_ptr, uint32_t) { texture = g_tex_black; }
