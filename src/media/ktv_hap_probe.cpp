/*
 * Decides whether a video file can be played as HAP by opening it, checking the codec tag and
 * decoding the first texture of its first video packet. hap_probe runs the steps in order:
 * basic_hap_check finds the streams and the tag, hap_frame_fits compares the frame with the
 * picture size, and only then is a buffer allocated and filled. The tag selects the expected
 * formats and sizes throughout. The accepted tags are process-wide state behind a mutex.
 * hap_prefetch_window stands apart and works out which frames to load ahead.
 */
#include "media/ktv_hap_probe.h"

#include "core/ktv_log.h"
#include "gl/ktv_glstate.h"
#include "media/ktv_decode_pool.h"
#include "media/ktv_ffmpeg_open.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_hap.h"
#include "media/ktv_media_types.h"

#include <GL/glew.h>
#include <GL/glx.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace {

// The mutex guards every access to tags, as hap_tag_accepted both removes from and searches the
// set.
struct t_known_tags {
  std::mutex mutex;
  std::set<std::string> tags{"HapY", "Hap1", "Hap5", "HapM", "Hap7"};
};
t_known_tags& known_tags() {
  static t_known_tags k;
  return k;
}

}  // namespace

// The format the codec must report for texture 0 of a frame; 0 for an unknown tag.
unsigned int hap_texture_format_of_tag(const std::string& tag) {
  if (tag == "Hap1") return HAP_TEXTURE_FORMAT_RGB_DXT1;
  if (tag == "Hap5") return HAP_TEXTURE_FORMAT_RGBA_DXT5;
  if (tag == "HapY" || tag == "HapM") return HAP_TEXTURE_FORMAT_YCOCG_DXT5;
  if (tag == "Hap7") return HAP_TEXTURE_FORMAT_RGBA_BPTC_UNORM;
  return 0;
}

// Differs from the codec's formats for the YCoCg tags: HapY gives the DXT5 format its data is
// stored in, HapM an uncompressed RGBA one.
unsigned int gl_format_of_tag(const std::string& tag) {
  if (tag == "Hap1") return 0x83F0;
  if (tag == "Hap5" || tag == "HapY") return 0x83F3;
  if (tag == "HapM") return GL_RGBA8;
  if (tag == "Hap7") return 0x8E8C;
  return 0;
}

bool hap_tag_accepted(const std::string& tag, bool bptc_supported) {
  t_known_tags& k = known_tags();
  {
    std::lock_guard lock(k.mutex);
    // Removed before the lookup, so the same call already refuses Hap7. The set is static, so the
    // removal holds for later calls too.
    if (!bptc_supported) k.tags.erase("Hap7");
    if (k.tags.count(tag)) return true;
  }
  // Tags of other codecs are refused without a message.
  if (tag.size() > 2 && tag.compare(0, 3, "Hap") == 0) KTV_INFO("ME018: HAP unknown codec: " + tag);
  return false;
}

bool hap_bptc_supported() {
  // GLEW's extension query needs a current context, so without one the answer is no.
  if (!glXGetCurrentContext()) return false;
  return glewIsSupported("GL_ARB_texture_compression_bptc") == GL_TRUE;
}

int hap_texture_size_limit() {
  // The cached limit comes first because it needs no GL context on this thread; GL is asked next,
  // and the fixed default is the last resort.
  int limit = g_globalmediacache ? g_globalmediacache->max_texture_size() : 0;
  if (limit <= 0 && glXGetCurrentContext()) limit = gl_max_texture_size();
  return limit > 0 ? limit : kHapDefaultTextureLimit;
}

int64_t hap_texture_bytes_of_tag(const std::string& tag, unsigned int index, int width, int height) {
  // Texture 1 is the alpha plane. HapM's colour texture is sized as DXT5 here, because
  // gl_format_of_tag gives an uncompressed format for it.
  const unsigned int format = index == 1 ? HAP_TEXTURE_FORMAT_A_RGTC1 : tag == "HapM" ? 0x83F3 : gl_format_of_tag(tag);
  return format ? gl_compressed_image_size(width, height, 1, format) : 0;
}

bool hap_frame_fits(const void* frame, size_t length, const std::string& tag, int width, int height, std::string& why) {
  const int limit = hap_texture_size_limit();
  if (width <= 0 || height <= 0 || width > limit || height > limit) {
    why = "picture of " + std::to_string(width) + " x " + std::to_string(height) + " beyond the texture limit of " +
          std::to_string(limit);
    return false;
  }
  // The frame's own textures decide: a container that claims another size than its frames hold
  // would make every buffer of that size.
  for (unsigned int index = 0; index < (tag == "HapM" ? 2u : 1u); ++index) {
    uint64_t bytes = 0;
    if (hap_get_texture_bytes(frame, length, index, &bytes) != HAP_RESULT_NO_ERROR) {
      why = "unreadable texture " + std::to_string(index);
      return false;
    }
    const int64_t expected = hap_texture_bytes_of_tag(tag, index, width, height);
    // Only an exact match passes; a frame that decodes to fewer bytes is refused just like one
    // with more.
    if (static_cast<int64_t>(bytes) != expected) {
      why = "frame of " + std::to_string(bytes) + " bytes where " + std::to_string(width) + " x " +
            std::to_string(height) + " needs " + std::to_string(expected);
      return false;
    }
  }
  return true;
}

// On true the packet holds a reference the caller must release. False means the end of the file or
// a read error, without telling them apart.
bool hap_read_video_packet(AVFormatContext* context, int video_stream, AVPacket* packet) {
  while (av_read_frame(context, packet) >= 0) {
    if (packet->stream_index == video_stream) return true;
    av_packet_unref(packet);
  }
  return false;
}

// Both stream indices must come in negative, since that marks them as not found yet. The context
// may be open even when this returns false, and closing it is up to the caller.
bool basic_hap_check(const std::string& path, AVFormatContext*& context, int& video_stream, int& audio_stream,
                     std::string& tag) {
  if (path.empty() || ffmpeg_open_local_file(context, path) < 0) return false;
  if (avformat_find_stream_info(context, nullptr) < 0) {
    KTV_INFO("ME014: Warning: cannot get HAP stream info in basic_hap_check()");
  }
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVMediaType type = context->streams[i]->codecpar->codec_type;
    // The first stream of each kind wins.
    if (type == AVMEDIA_TYPE_VIDEO && video_stream < 0) video_stream = static_cast<int>(i);
    if (type == AVMEDIA_TYPE_AUDIO && audio_stream < 0) audio_stream = static_cast<int>(i);
  }
  if (video_stream < 0) return false;
  char text[AV_FOURCC_MAX_STRING_SIZE] = {};
  av_fourcc_make_string(text, context->streams[video_stream]->codecpar->codec_tag);
  tag = text;
  return hap_tag_accepted(tag, hap_bptc_supported());
}

bool hap_probe(const std::string& path) {
  AVFormatContext* context = nullptr;
  AVPacket* packet = av_packet_alloc();
  bool accepted = false;
  // Nothing may leave this block by exception, or the packet and the context below would not be
  // released.
  try {
    int video = -1, audio = -1;
    std::string tag;
    if (packet && basic_hap_check(path, context, video, audio, tag)) {
      const bool found = hap_read_video_packet(context, video, packet);
      unsigned int textures = 0, format = 0;
      const AVCodecParameters* par = context->streams[video]->codecpar;
      const auto* data = found ? packet->data : nullptr;
      const size_t size = found ? static_cast<size_t>(packet->size) : 0;
      std::string why;
      if (!found || hap_get_texture_count(data, size, &textures) != HAP_RESULT_NO_ERROR) {
        KTV_INFO("Hap probe failed, HapGetFrameTextureCount error in " + path);
      } else if (hap_get_texture_format(data, size, 0, &format) != HAP_RESULT_NO_ERROR ||
                 format != hap_texture_format_of_tag(tag)) {
        KTV_INFO("Hap probe failed, unsupported texture format in " + path);
      } else if (!hap_frame_fits(data, size, tag, par->width, par->height, why)) {
        KTV_INFO("Hap probe failed, " + why + " in " + path);
      } else {
        // Allocated only after hap_frame_fits has matched this size with the frame's own, so a
        // false picture size in the container cannot cause a huge buffer.
        std::vector<uint8_t> out(static_cast<size_t>(hap_texture_bytes_of_tag(tag, 0, par->width, par->height)));
        unsigned int out_format = 0;
        if (hap_decode(data, size, 0, hap_pool_decode_callback, nullptr, out.data(), out.size(), nullptr,
                       &out_format) != HAP_RESULT_NO_ERROR) {
          KTV_INFO("Hap probe failed, HapDecode error in " + path);
        } else {
          accepted = true;
        }
      }
    }
  } catch (...) {
    KTV_INFO("Hap probe failed, exception in " + path);
    accepted = false;
  }
  av_packet_free(&packet);
  if (context) avformat_close_input(&context);
  return accepted;
}

std::vector<uint32_t> hap_prefetch_window(uint32_t frame, double speed, double factor, float frame_ms,
                                          uint32_t frame_count, int prefetch_count, double output_ms) {
  std::vector<uint32_t> window;
  if (frame_count == 0 || output_ms <= 0 || !std::isfinite(speed)) return window;
  // Frames to advance per output tick, at most one either way so that no frame is left out. With
  // frame_ms 8, output_ms 16 and speed 1 the step is 0.5.
  const double step = std::clamp(frame_ms / output_ms * speed, -1.0, 1.0);
  for (int i = 0; i < 60; ++i) {
    const double x = frame + step * i;
    // From frame 10 with step 0.5, a prefetch_count of 4 and factor 1, this lets through 10, 10,
    // 11, 11, 12, 12, 13, 13. With step 0 only the cap of 60 rounds ends the loop.
    if (!(prefetch_count * factor > std::fabs(x - frame))) break;
    double wrapped = std::fmod(std::floor(x), static_cast<double>(frame_count));
    // fmod keeps the sign, so playing backwards past the start gives a negative value: -1 in a
    // clip of 100 frames becomes 99.
    if (wrapped < 0) wrapped += frame_count;
    window.push_back(static_cast<uint32_t>(wrapped) % frame_count);
  }
  return window;
}
