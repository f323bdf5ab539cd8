#include "media/ktv_media_kinds.h"

#include "media/ktv_texturepool.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

struct format_closer {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

// The file's container when FFmpeg can open it and read its stream information; null otherwise.
std::unique_ptr<AVFormatContext, format_closer> open_container(const std::string& file_name) {
  AVFormatContext* context = nullptr;
  if (file_name.empty() || avformat_open_input(&context, file_name.c_str(), nullptr, nullptr) < 0) return nullptr;
  std::unique_ptr<AVFormatContext, format_closer> owned(context);
  if (avformat_find_stream_info(context, nullptr) < 0) return nullptr;
  return owned;
}

}  // namespace

bool ktv_unreadable_media::openVerifyInit(const std::string& path) {
  set_file_name(path);
  set_error_text(unavailable_reason());
  return false;
}

void ktv_unreadable_media::loadFrameIntoTexture(unsigned int& texture, user_ptr, uint32_t) { texture = g_tex_black; }

bool ktv_media_hap::probe(const std::string& file_name) {
  auto container = open_container(file_name);
  if (!container) return false;
  for (unsigned i = 0; i < container->nb_streams; ++i) {
    if (container->streams[i]->codecpar->codec_id == AV_CODEC_ID_HAP) return true;
  }
  return false;
}

std::string ktv_cachedrichtext::open_editor(ktv_cached_media*, const std::string&) { return "(ktv_no_richtext)"; }


