#include "media/ktv_ffmpeg_open.h"

#include "core/ktv_log.h"
#include "media/ktv_picture_file.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstdarg>
#include <mutex>

namespace {

// FFmpeg's own messages come as pieces of lines from any thread. Each whole line goes to the log
// window (errors, as notices) or to the developers' diagnostics (everything else), with its time,
// instead of raw to the terminal.
void ffmpeg_log_line(void* context, int level, const char* format, va_list arguments) {
  if (level > av_log_get_level()) return;
  thread_local std::string line;
  thread_local int print_prefix = 1;
  char piece[1024];
  av_log_format_line2(context, level, format, arguments, piece, sizeof piece, &print_prefix);
  line += piece;
  if (line.empty() || line.back() != '\n') {
    if (line.size() < 4096) return;  // a piece without its end: bounded, then logged as it is
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) {
    if (level <= AV_LOG_ERROR) {
      KTV_INFO("ME031: FFmpeg: " + line);
    } else {
      KTV_DEBUG("FFmpeg: " + line);
    }
  }
  line.clear();
}

}  // namespace

int ffmpeg_open_local_file(AVFormatContext*& context, const std::string& path) {
  static std::once_flag logging;
  std::call_once(logging, [] { av_log_set_callback(ffmpeg_log_line); });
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

bool ffmpeg_knows_extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot + 1 == path.size() || path.find('/', dot) != std::string::npos) return false;
  void* position = nullptr;
  while (const AVInputFormat* format = av_demuxer_iterate(&position)) {
    if (format->extensions && av_match_ext(path.c_str(), format->extensions)) return true;
  }
  return av_guess_format(nullptr, path.c_str(), nullptr) != nullptr;
}
