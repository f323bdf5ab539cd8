#include "media/ktv_ffmpeg_open.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <mutex>

int ffmpeg_open_local_file(AVFormatContext*& context, const std::string& path) {
  static std::once_flag bounded;
  std::call_once(bounded, [] { av_max_alloc(kFfmpegMaxAllocationBytes); });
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
