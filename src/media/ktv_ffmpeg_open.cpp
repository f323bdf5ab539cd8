#include "media/ktv_ffmpeg_open.h"

#include "media/ktv_picture_file.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

int ffmpeg_open_local_file(AVFormatContext*& context, const std::string& path) {
  // Process-wide in FFmpeg; set at every open, so a changed setting holds from the next file on.
  av_max_alloc(static_cast<size_t>(picture_bounds().max_bytes));
  context = avformat_alloc_context();
  if (!context) return AVERROR(ENOMEM);
  const std::string url = "file:" + path;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int result = avformat_open_input(&context, url.c_str(), nullptr, &options);
  if (result < 0) context = nullptr;  // freed by avformat_open_input on failure
  av_dict_free(&options);
  return result;
}
