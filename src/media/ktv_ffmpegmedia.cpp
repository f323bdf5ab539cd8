// FFmpeg media: opening, the pipelines lent to users and kept spare, and the per-file codec choice.

#include "media/ktv_ffmpegmedia.h"

#include "media/ktv_media_user.h"
#include "media/ktv_media_skin.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_ffmpegdialog.h"
#include "media/ktv_ffmpeg_decoder.h"
#include "media/ktv_texturepool.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <wx/filename.h>
#include <wx/thread.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* kFFmpegSection = "/media/ffmpeg/";

t_skin_image audio_symbol() { return media_skin_image({"media", "audio", "800px-Volume_up_font_awesome"}); }

std::string name_with_extension(const std::string& path) {
  return wxFileName(wxString::FromUTF8(path)).GetFullName().utf8_string();
}

// Why a decoder could not open the file that the media opened before.
std::string decoder_failure_reason(const std::string& path, int result) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "the file does not exist" : std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "it is no longer a file";
  if (::access(path.c_str(), R_OK) != 0) return "it cannot be read";
  return "the decoder cannot open it (code " + std::to_string(result) + ")";
}

}  // namespace

ktv_ffmpegmedia::ktv_ffmpegmedia() = default;

ktv_ffmpegmedia::~ktv_ffmpegmedia() {
  // Every pipeline stops here, the lent ones too: their users would otherwise keep threads running
  // for a media that is gone.
  spares_.clear();
  users_.clear();
}

std::string ktv_ffmpegmedia::pixel_format_text(int format) {
  switch (format) {
    case 0: return "YUV420p";
    case 1: return "YUYV422";
    case 2: return "RGB24";
    case 4: return "YUV422p";
    case 5: return "YUV444p";
    case 6: return "YUV410p";
    case 7: return "YUV411p";
    case 15: return "UYVY422";
    case 16: return "UYYVYY411";
    case 31: return "YUV440p";
    default: return {};
  }
}

bool ktv_ffmpegmedia::openVerifyInit(const std::string& path) {
  set_file_name(path);
  std::string error = "FFMPEG Media/openVerifyInit: Cannot open Video " + name_with_extension(path) + ":";
  auto fail = [&](const char* reason) {
    set_error_text(error + reason);
    return false;
  };
  auto decoder = std::make_unique<ktv_ffmpeg_decoder>(path);
  try {
    if (decoder->open() != FFMPEG_DECODER_OK) return fail("cannot open video");
  } catch (...) {
    return fail("exception during opening");
  }
  has_video_ = decoder->has_video();
  // The first picture (the first pipeline shows it first); the first read also finds the duration,
  // and in a file of sound alone the first sound waits for the pipeline.
  if (has_video_) {
    decoder->decode_next_video_frame();
  } else {
    decoder->fill_queue(ktv_ffmpeg_decoder::t_stream::audio);
  }
  const AVCodecContext* video = decoder->get_video_codec_context();
  const AVCodecContext* sound = decoder->get_audio_codec_context();
  if (has_video_ && video) {
    decoder->get_video_codec_name(video_codec_name);
    video_bitrate = static_cast<int32_t>(std::min<int64_t>(video->bit_rate, INT32_MAX));
    pixel_format_name = pixel_format_text(video->pix_fmt);
    switch (video->colorspace) {
      case AVCOL_SPC_BT709:
        picture_colour_matrix = 1;
        break;
      case AVCOL_SPC_BT2020_NCL:
      case AVCOL_SPC_BT2020_CL:
        picture_colour_matrix = 2;
        break;
      default:  // untagged pictures read as BT.601, as ffmpeg's own conversion reads them
        picture_colour_matrix = 0;
    }
    picture_full_range = video->color_range == AVCOL_RANGE_JPEG;
  } else if (!decoder->has_audio()) {
    return fail("neither video nor audio codec");
  }
  if (decoder->has_audio() && sound) {
    decoder->get_audio_codec_name(audio_codec_name);
    audio_bitrate = static_cast<int32_t>(std::min<int64_t>(sound->bit_rate, INT32_MAX));
    audio_channels = decoder->get_audio_channels();
    audio_samplerate = decoder->get_sample_rate();
  }

  const double seconds = decoder->get_duration_seconds();
  int32_t w, h;
  uint32_t frames;
  float frame_ms;
  bool dxt5 = false;
  if (has_video_) {
    planar_420_ = video && video->pix_fmt == AV_PIX_FMT_YUV420P;
    dxt5 = video && video->bits_per_coded_sample == 32;
    w = decoder->get_width();
    h = decoder->get_height();
    const double fps = decoder->get_frame_rate() > 0 ? decoder->get_frame_rate() : 25.0;
    frames = static_cast<uint32_t>(std::max(0.0, std::floor(seconds * fps + 0.5)));
    frame_ms = static_cast<float>(1000.0 / fps);
  } else {
    planar_420_ = false;
    const t_skin_image symbol = audio_symbol();
    // Without the skin's picture the sound file still has a picture size.
    w = symbol.width > 0 ? symbol.width : 1;
    h = symbol.height > 0 ? symbol.height : 1;
    // Rounded to the nearest frame: 5.0 s of sound are 150 frames (adding half a second before the
    // multiplication made them 5.5 s).
    frames = static_cast<uint32_t>(std::max(0.0, std::floor(seconds * 30 + 0.5)));
    frame_ms = 33.333332f;
    if (frames == 0) {
      set_error_text("Please remove album art from sound files");
      return false;
    }
  }
  if (!open_media(w, h, frames, frame_ms, dxt5)) {
    set_error_text("setDimensions failed");
    return false;
  }
  if (t_decoder_ptr first = build_pipeline(std::move(decoder))) spares_.push_back(std::move(first));
  return true;
}

std::unique_ptr<ktv_ffmpeg_decoder> ktv_ffmpegmedia::open_decoder() {
  const std::string path = get_filename();
  auto decoder = std::make_unique<ktv_ffmpeg_decoder>(path);
  int result = FFMPEG_DECODER_CODEC_GENERIC_ERROR;
  try {
    result = decoder->open();
  } catch (...) {
  }
  if (result == FFMPEG_DECODER_OK) {
    set_unavailable_reason({});
    return decoder;
  }
  const std::string reason = decoder_failure_reason(path, result);
  if (set_unavailable_reason(reason)) {
    KTV_ERROR("ME028: Cannot open the media " + path + ": " + reason + "; its clips show the placeholder");
  }
  return nullptr;
}

t_decoder_ptr ktv_ffmpegmedia::build_pipeline(std::unique_ptr<ktv_ffmpeg_decoder> decoder) const {
  if (!decoder) return nullptr;
  try {
    return t_decoder::create(std::move(decoder), planar_420_);
  } catch (...) {
    return nullptr;
  }
}

void ktv_ffmpegmedia::prune_users() {
  for (auto it = users_.begin(); it != users_.end();) it = it->second.user ? std::next(it) : users_.erase(it);
}

ktv_ffmpegmedia::lent_pipeline* ktv_ffmpegmedia::find(const user_ptr& user) {
  prune_users();
  auto it = users_.find(user.raw());
  return it == users_.end() ? nullptr : &it->second;
}

t_decoder* ktv_ffmpegmedia::pipeline_of(const ktv_media_user* user) {
  prune_users();
  auto it = users_.find(user);
  return it == users_.end() ? nullptr : it->second.pipeline.get();
}

void ktv_ffmpegmedia::lend(const user_ptr& user) {
  if (!user) return;
  t_decoder_ptr pipeline;
  if (!spares_.empty()) {
    pipeline = std::move(spares_.back());
    spares_.pop_back();
  } else {
    pipeline = build_pipeline(open_decoder());
  }
  if (!pipeline) return;  // the user stays without a pipeline
  pipeline->set_time_source(time_source_for(user));
  users_[user.raw()] = lent_pipeline{user, std::move(pipeline)};
}

std::shared_ptr<ktv_sync_link> ktv_ffmpegmedia::time_source_for(const user_ptr& user) {
  auto* master = dynamic_cast<ktv_syncmaster*>(user.raw());
  return master ? master->sync_link() : nullptr;
}

void ktv_ffmpegmedia::take_back(const user_ptr& user) {
  prune_users();
  users_.erase(user.raw());  // the pipeline stops
  spares_.clear();           // so do the spares; preload_decoders makes new ones
}

void ktv_ffmpegmedia::attach_user(user_ptr user) {
  if (!find(user)) lend(user);
}

void ktv_ffmpegmedia::request_frames(bool add, user_ptr user) {
  if (add) {
    // A user that holds a pipeline keeps it: a second one would play its sound twice.
    if (!find(user)) lend(user);
  } else {
    take_back(user);
  }
  ktv_cached_media::request_frames(add, std::move(user));
}

void ktv_ffmpegmedia::detach_user(user_ptr user) { take_back(user); }

void ktv_ffmpegmedia::update_decoder() { prune_users(); }

void ktv_ffmpegmedia::loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t depth) {
  const auto frame = static_cast<int32_t>(texture);
  lent_pipeline* lent = find(user);
  if (!lent) {
    attach_user(user);
    // A file that cannot be opened shows the placeholder, as a missing one does.
    texture = is_unavailable() ? g_tex_transparent_white : g_tex_black;
    return;
  }
  texture = lent->pipeline->get_texture(frame, static_cast<int32_t>(depth));
  if (!has_video_) texture = audio_symbol().texture;
}

void ktv_ffmpegmedia::get_speed_range(float& minimum, float& maximum) {
  minimum = 0.0f;
  maximum = 1.0f;
}

void ktv_ffmpegmedia::limit_speed(user_ptr user, double& speed) {
  speed = std::isfinite(speed) ? std::clamp(speed, 0.0, 1.0) : 0.0;
  if (lent_pipeline* lent = find(user)) lent->pipeline->set_speed(speed);
}

void ktv_ffmpegmedia::seek_user(user_ptr user, uint32_t frame, double& progress) {
  if (lent_pipeline* lent = find(user)) {
    lent->pipeline->seek(static_cast<int64_t>(static_cast<double>(frame) * frame_ms()), &progress);
  }
}

bool ktv_ffmpegmedia::supports_play_mode(const std::string& play_mode) {
  return play_mode != "bounce" && play_mode != "jitter" && play_mode != "random";
}

bool ktv_ffmpegmedia::is_user_ready(user_ptr user) {
  lent_pipeline* lent = find(user);
  return lent && lent->pipeline->is_ready();
}

void ktv_ffmpegmedia::set_audio_mapping(user_ptr user, const std::vector<int>& channel_map) {
  if (lent_pipeline* lent = find(user)) {
    lent->pipeline->set_audio_mapping(channel_map);
  } else {
    KTV_DEBUG("warn: ktv_ffmpegmedia::set_audio_mapping no decoder found");
  }
}

std::string ktv_ffmpegmedia::get_shader_name() { return planar_420_ ? "sys_yuv420bgra" : "sys_FFMpegBGRA"; }

std::string ktv_ffmpegmedia::get_slowmotion_shader_name() {
  return planar_420_ ? "sys_yuv420bgra_slomo" : "sys_FFMpegBGRASlowMotion";
}

void ktv_ffmpegmedia::preload_decoders() {
  int wanted;
  {
    ktv_singleton_ref<ktv_configuration> config;
    wanted = config->get_int(kFFmpegSection, "preloaded_decoders", 1);
  }
  while (static_cast<int>(spares_.size()) < wanted) {
    std::unique_ptr<ktv_ffmpeg_decoder> decoder = open_decoder();
    if (!decoder) return;  // the file is gone: named once by open_decoder
    t_decoder_ptr pipeline = build_pipeline(std::move(decoder));
    if (!pipeline) {
      KTV_INFO("P003: Performance error: memory pressure while creating preloaded decoders, please use less "
               "preloaded decoders");
      return;
    }
    spares_.push_back(std::move(pipeline));
  }
}

bool ktv_ffmpegmedia::use_external_codec(const std::string& file_name) {
  ktv_ffmpeg_decoder decoder(file_name);
  if (decoder.open() != FFMPEG_DECODER_OK) return false;
  std::string choice, key;
  read_media_file_settings(file_name, choice, key);
  const std::string section = "/media/mediafilesettings/" + key + "/";
  auto store = [&](const char* value) {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_string(section, "internal_externalcodec", value);
  };
  if (choice == "external") return true;
  if (choice == "internal") return false;
  if (choice != "unknown") return true;
  bool prefer_external;
  {
    ktv_singleton_ref<ktv_configuration> config;
    prefer_external = config->get_bool(kFFmpegSection, "prefer_external", true);
  }
  if (prefer_external) {
    store("external");
    return true;
  }
  if (!wxThread::IsMain()) return true;
  if (decoder.has_video()) decoder.decode_next_video_frame();
  if (decoder.has_audio() && !decoder.has_video()) {
    store("external");
    return true;
  }
  const t_codec_answer answer = ktv_ask_codec_choice(name_with_extension(file_name));
  if (answer.remember) store(answer.internal ? "internal" : "external");
  return !answer.internal;
}
