// FFmpeg media: opening, the pipelines lent to users and kept spare, and the per-file codec choice.

#include "media/ktv_ffmpegmedia.h"

#include "media/ktv_media_user.h"
#include "media/ktv_media_skin.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_ffmpegdialog.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_ffmpeg_decoder.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_memcachefile.h"
#include "media/ktv_pooledmedia.h"
#include "media/ktv_texturepool.h"
#include "media/ktv_unattended_load.h"
#include "media/ktv_video_framecache.h"
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <sys/stat.h>
#include <wx/filename.h>
#include <wx/thread.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

static constexpr ktv_logger logger{"FFmpeg media"};

namespace {

// The texture limit where no media cache knows the driver's.
constexpr int kFallbackTextureLimit = 16384;
// Decode calls the first picture of a video may take.
constexpr int kFirstPictureTries = 16;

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

int64_t file_modified_ms(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// A remembered "internal" becomes "unknown": the next open of the file asks (or takes the preferred
// codec) again.
void clear_remembered_internal_choice(const std::string& file) {
  std::string choice, key;
  read_media_file_settings(file, choice, key);
  if (choice != "internal") return;
  ktv_singleton_ref<ktv_configuration> config;
  config->set_string("/media/mediafilesettings/" + key + "/", "internal_externalcodec", "unknown");
}

}  // namespace

ktv_ffmpegmedia::ktv_ffmpegmedia(t_codec_route route) : route_(route) {}

ktv_ffmpegmedia::~ktv_ffmpegmedia() {
  // Every pipeline stops here, the lent ones too: their users would otherwise keep threads running
  // for a media that is gone.
  spares_.clear();
  for (auto& [key, lent] : users_) release_cached(lent);
  users_.clear();
  if (holds_unpack_ring_) pooled_ring_hold(false);
}

std::string ktv_ffmpegmedia::pixel_format_text(int format) {
  switch (format) {
    case 0:
      return "YUV420p";
    case 1:
      return "YUYV422";
    case 2:
      return "RGB24";
    case 4:
      return "YUV422p";
    case 5:
      return "YUV444p";
    case 6:
      return "YUV410p";
    case 7:
      return "YUV411p";
    case 15:
      return "UYVY422";
    case 16:
      return "UYYVYY411";
    case 31:
      return "YUV440p";
    default:
      return {};
  }
}

void ktv_ffmpegmedia::take_codec_facts(const ktv_ffmpeg_decoder& decoder) {
  const AVCodecContext* video = decoder.get_video_codec_context();
  const AVCodecContext* sound = decoder.get_audio_codec_context();
  if (has_video_ && video) {
    decoder.get_video_codec_name(video_codec_name);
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
    planar_420_ = video->pix_fmt == AV_PIX_FMT_YUV420P;
  }
  if (decoder.has_audio() && sound) {
    decoder.get_audio_codec_name(audio_codec_name);
    audio_bitrate = static_cast<int32_t>(std::min<int64_t>(sound->bit_rate, INT32_MAX));
    audio_channels = decoder.get_audio_channels();
    audio_samplerate = decoder.get_sample_rate();
  }
}

bool ktv_ffmpegmedia::open_from_frame_cache(const ktv_ffmpeg_decoder& decoder) {
  t_video_source_facts facts;
  facts.width = decoder.get_width();
  facts.height = decoder.get_height();
  facts.fps = std::max(0.0, decoder.get_frame_rate());
  facts.frame_count = decoder.video_frame_count_hint();
  facts.modified_ms = file_modified_ms(get_filename());
  const t_video_cache_check check = check_video_cache(get_filename(), facts);
  const std::string name = name_with_extension(get_filename());
  if (check.state != t_video_cache_state::usable) {
    if (check.state != t_video_cache_state::none) {
      KTV_INFO("ME027: The frame cache of " + name + " is not used: " + check.why + "; the video is decoded");
    }
    if (route_ == t_codec_route::internal) {
      KTV_INFO("ME028: \"Internal Codec\" plays " + name + " from the frame cache KTV_ENCODER makes of it, and " +
               (check.state == t_video_cache_state::none ? std::string("there is none") : "it cannot be used") +
               ": the video is decoded, and a remembered choice for the file is cleared");
      clear_remembered_internal_choice(get_filename());
      route_ = t_codec_route::external;
    }
    return false;
  }
  take_codec_facts(decoder);
  set_cache_folder(check.folder);
  source_modified_ms_ = facts.modified_ms;
  if (!open_media(facts.width, facts.height, check.frames, check.frame_ms, true)) {
    set_error_text("setDimensions failed");
    return false;
  }
  pictures_ = t_pictures::frame_cache;
  sound_from_file_ = route_ == t_codec_route::external && decoder.has_audio();
  pooled_ring_hold(true);
  holds_unpack_ring_ = true;
  if (sound_from_file_) {
    if (t_decoder_ptr first = build_pipeline(open_decoder())) spares_.push_back(std::move(first));
  }
  return true;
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
    logger.caught("opening " + path);
    return fail("exception during opening");
  }
  has_video_ = decoder->has_video();
  const int limit = g_globalmediacache && g_globalmediacache->max_texture_size() > 0
                        ? g_globalmediacache->max_texture_size()
                        : kFallbackTextureLimit;
  // Whatever the route, nothing is made at a size past the texture limit.
  if (has_video_ && (decoder->get_width() > limit || decoder->get_height() > limit)) {
    set_error_text(error + "ME033: the file claims pictures of " + std::to_string(decoder->get_width()) + " x " +
                   std::to_string(decoder->get_height()) + ", beyond this system's texture limit of " +
                   std::to_string(limit));
    return false;
  }
  // A converted video plays from its chunks: nothing of it is decoded here.
  if (has_video_ && get_type() == MEDIA_TYPE_FFMPEG && open_from_frame_cache(*decoder)) return true;
  // The first picture (the first pipeline shows it first); the first read also finds the duration,
  // and in a file of sound alone the first sound waits for the pipeline.
  if (has_video_) {
    // A damaged picture or two at the start are passed over.
    int w = 0, h = 0;
    for (int tries = 0; tries < kFirstPictureTries && !decoder->decoded_picture_size(w, h); ++tries) {
      if (decoder->decode_next_video_frame() == FFMPEG_DECODER_VIDEO_END) break;
    }
    // The stream textures are made at the claimed size: the codec's own picture must have it.
    if (!decoder->decoded_picture_size(w, h)) {
      set_error_text(error + "ME033: no picture of the " + std::to_string(decoder->get_width()) + " x " +
                     std::to_string(decoder->get_height()) + " the file claims could be decoded");
      return false;
    }
    if (w != decoder->get_width() || h != decoder->get_height()) {
      set_error_text(error + "ME033: the first picture is " + std::to_string(w) + " x " + std::to_string(h) +
                     " where the file claims " + std::to_string(decoder->get_width()) + " x " +
                     std::to_string(decoder->get_height()));
      return false;
    }
  } else {
    decoder->fill_queue(ktv_ffmpeg_decoder::t_stream::audio);
  }
  if (!has_video_ && !decoder->has_audio()) return fail("neither video nor audio codec");
  take_codec_facts(*decoder);

  const double seconds = decoder->get_duration_seconds();
  int32_t w, h;
  uint32_t frames;
  float frame_ms;
  bool dxt5 = false;
  if (has_video_) {
    const AVCodecContext* video = decoder->get_video_codec_context();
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

std::unique_ptr<ktv_ffmpeg_decoder> ktv_ffmpegmedia::open_decoder(bool video, bool audio) {
  const std::string path = get_filename();
  auto decoder = std::make_unique<ktv_ffmpeg_decoder>(path);
  decoder->choose_streams(video, audio);
  int result = FFMPEG_DECODER_CODEC_GENERIC_ERROR;
  try {
    result = decoder->open();
  } catch (...) {
    logger.caught("opening " + path);
  }
  if (result == FFMPEG_DECODER_OK) {
    set_unavailable_reason({});
    return decoder;
  }
  const std::string reason = decoder_failure_reason(path, result);
  if (set_unavailable_reason(reason)) {
    KTV_ERROR("ME032: Cannot open the media " + path + ": " + reason + "; its clips show the placeholder");
  }
  return nullptr;
}

std::unique_ptr<ktv_ffmpeg_decoder> ktv_ffmpegmedia::open_decoder() {
  // While the pictures come from the cache a new pipeline plays the sound alone; otherwise the
  // pictures, with the sound unless the file is played with the internal codec.
  if (pictures() == t_pictures::frame_cache) return sound_from_file_ ? open_decoder(false, true) : nullptr;
  return open_decoder(true, route_ != t_codec_route::internal);
}

t_decoder_ptr ktv_ffmpegmedia::build_pipeline(std::unique_ptr<ktv_ffmpeg_decoder> decoder, int64_t start_ms) const {
  if (!decoder) return nullptr;
  const bool planar = planar_420_ && decoder->has_video();
  try {
    return t_decoder::create(std::move(decoder), planar, start_ms);
  } catch (...) {
    logger.caught("starting a pipeline of " + get_filename());
    return nullptr;
  }
}

t_decoder_ptr ktv_ffmpegmedia::take_spare() {
  if (spares_.empty()) return build_pipeline(open_decoder());
  t_decoder_ptr pipeline = std::move(spares_.back());
  spares_.pop_back();
  return pipeline;
}

void ktv_ffmpegmedia::release_cached(lent_pipeline& lent) {
  lent.cached.clear();  // the textures go back
}

void ktv_ffmpegmedia::prune_users() {
  for (auto it = users_.begin(); it != users_.end();) {
    if (it->second.user) {
      ++it;
      continue;
    }
    release_cached(it->second);
    it = users_.erase(it);
  }
}

ktv_ffmpegmedia::lent_pipeline* ktv_ffmpegmedia::find(const user_ptr& user) {
  prune_users();
  auto it = users_.find(user.raw());
  return it == users_.end() ? nullptr : &it->second;
}

t_decoder* ktv_ffmpegmedia::pipeline_of(const ktv_media_user* user) {
  prune_users();
  auto it = users_.find(user);
  if (it == users_.end()) return nullptr;
  return it->second.pipeline ? it->second.pipeline.get() : it->second.sound.get();
}

void ktv_ffmpegmedia::lend(const user_ptr& user) {
  if (!user) return;
  lent_pipeline lent{user, nullptr, nullptr, {}};
  if (pictures() == t_pictures::frame_cache) {
    // The pictures need no pipeline; the sound (when the file has any to play) gets one.
    if (sound_from_file_) lent.sound = take_spare();
    if (lent.sound) lent.sound->set_time_source(time_source_for(user));
  } else if (pictures() == t_pictures::leaving_cache) {
    // A user that comes while the others start theirs: from where it stands.
    give_picture_pipeline(lent);
    if (!lent.pipeline) return;
  } else {
    lent.pipeline = take_spare();
    if (!lent.pipeline) return;  // the user stays without a pipeline
    lent.pipeline->set_time_source(time_source_for(user));
  }
  users_[user.raw()] = std::move(lent);
}

std::shared_ptr<ktv_sync_link> ktv_ffmpegmedia::time_source_for(const user_ptr& user) {
  auto* master = dynamic_cast<ktv_syncmaster*>(user.raw());
  return master ? master->sync_link() : nullptr;
}

void ktv_ffmpegmedia::take_back(const user_ptr& user) {
  prune_users();
  if (auto it = users_.find(user.raw()); it != users_.end()) {
    release_cached(it->second);
    users_.erase(it);  // the pipelines stop
  }
  spares_.clear();  // so do the spares; preload_decoders makes new ones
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

void ktv_ffmpegmedia::frame_cache_chunk_failed(uint32_t frame) {
  if (pictures() != t_pictures::frame_cache) return;
  int64_t none = -1;
  failed_frame_.compare_exchange_strong(none, static_cast<int64_t>(frame));
}

void ktv_ffmpegmedia::update_decoder() {
  prune_users();
  const int64_t failed = failed_frame_.exchange(-1);
  if (failed >= 0) {
    leave_frame_cache(static_cast<uint32_t>(failed),
                      "the chunk " + framecache_chunk_name({}, static_cast<uint32_t>(failed)) + " cannot be loaded");
  }
  finish_leaving_when_ready();
}

int64_t ktv_ffmpegmedia::get_frame_timestamp(uint32_t) {
  return pictures() == t_pictures::decoder ? 0 : source_modified_ms_;
}

bool ktv_ffmpegmedia::full_speed_control() const { return pictures() == t_pictures::frame_cache && !sound_from_file_; }

void ktv_ffmpegmedia::leave_frame_cache(uint32_t frame, const std::string& why) {
  if (pictures() != t_pictures::frame_cache) return;
  KTV_INFO("ME029: The frame cache of " + name_with_extension(get_filename()) + " cannot give frame " +
           std::to_string(frame) + " (" + why + "): the video is decoded from there on");
  pictures_ = t_pictures::leaving_cache;
  spares_.clear();  // spares of the sound alone
  prune_users();
  for (auto& [key, lent] : users_) give_picture_pipeline(lent);
}

void ktv_ffmpegmedia::give_picture_pipeline(lent_pipeline& lent) {
  if (lent.pipeline || !lent.user) return;
  // The sound goes on in its own pipeline; without one the pictures' pipeline plays it (unless the
  // internal codec plays the file without sound).
  const bool audio = !lent.sound && route_ != t_codec_route::internal && sound_from_file_;
  ktv_media_user* user = lent.user.raw();
  const auto start_ms = static_cast<int64_t>(std::max(0.0f, user->get_current_frame()) * frame_ms());
  lent.pipeline = build_pipeline(open_decoder(true, audio), start_ms);
  if (!lent.pipeline) return;
  lent.pipeline->set_time_source(time_source_for(lent.user));
  lent.pipeline->set_speed(std::clamp(user->get_speed(), 0.0, 1.0));
}

void ktv_ffmpegmedia::finish_leaving_when_ready() {
  if (pictures() != t_pictures::leaving_cache) return;
  prune_users();
  for (auto& [key, lent] : users_) {
    // A user whose pipeline could not be made waits for nothing: it has no pictures either way.
    if (lent.pipeline && !lent.pipeline->is_ready()) return;
  }
  pictures_ = t_pictures::decoder;
  for (auto& [key, lent] : users_) release_cached(lent);
  release_chunk_files_of(this);
  if (holds_unpack_ring_) pooled_ring_hold(false);
  holds_unpack_ring_ = false;
}

unsigned int ktv_ffmpegmedia::cached_picture(lent_pipeline& lent, uint32_t slot, uint32_t frame) {
  t_cached_picture& picture = lent.cached[slot];
  const unsigned int kept = picture.texture ? picture.texture.get() : g_tex_black;
  if (picture.texture && picture.frame == frame) return picture.texture.get();
  ktv_globalmediacache* cache = g_globalmediacache;
  ktv_cachedmediaframe* cached = cache ? get_frame(frame) : nullptr;
  if (!cached) return kept;
  if (!cached->chunk()) {
    // Not mapped ahead (a jump, or the loader has not come to it): one read here.
    const t_chunk_read read = framecache_read_chunk(this, frame);
    if (read == t_chunk_read::busy) return kept;
    if (read != t_chunk_read::loaded) {
      leave_frame_cache(frame, "the chunk " + framecache_chunk_name({}, frame) +
                                   (read == t_chunk_read::refused ? " is refused" : " cannot be read"));
      return kept;
    }
  }
  const auto [kind, pool_format] = pooled_texture_kind(cached->format());
  const int32_t w = width(), h = height();
  if (!kind || w <= 0 || h <= 0) return kept;
  if (picture.texture && picture.kind != kind) picture = {};  // the texture goes back
  if (!picture.texture) {
    picture.texture = cache->lend_kept_texture(w, h, *kind, pool_format);
    picture.kind = kind;
    if (!picture.texture) return g_tex_black;
  }
  picture.frame = pooled_upload_frame(*cached, picture.texture.get(), w, h) ? frame : -1;
  return picture.texture.get();
}

void ktv_ffmpegmedia::loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t depth) {
  const auto frame = static_cast<int32_t>(texture);
  finish_leaving_when_ready();
  lent_pipeline* lent = find(user);
  if (pictures() != t_pictures::decoder) {
    if (!lent) {
      lend(user);
      lent = find(user);
    }
    if (!lent) {
      texture = g_tex_black;
      return;
    }
    // A pipeline taking over gets its pictures through the fetches of its texture, even while the
    // cached pictures are still shown.
    if (lent->pipeline) lent->pipeline->get_texture(frame, static_cast<int32_t>(depth));
    texture = cached_picture(*lent, depth, wrap_frame_index(frame));
    return;
  }
  if (!lent || !lent->pipeline) {
    attach_user(user);
    // A file that cannot be opened shows the placeholder, as a missing one does.
    texture = is_unavailable() ? g_tex_transparent_white : g_tex_black;
    return;
  }
  texture = lent->pipeline->get_texture(frame, static_cast<int32_t>(depth));
  if (!has_video_) texture = audio_symbol().texture;
}

void ktv_ffmpegmedia::get_speed_range(float& minimum, float& maximum) {
  minimum = full_speed_control() ? -5.0f : 0.0f;
  maximum = full_speed_control() ? 5.0f : 1.0f;
}

void ktv_ffmpegmedia::limit_speed(user_ptr user, double& speed) {
  float lowest = 0, highest = 1;
  get_speed_range(lowest, highest);
  speed = std::isfinite(speed) ? std::clamp(speed, static_cast<double>(lowest), static_cast<double>(highest)) : 0.0;
  if (lent_pipeline* lent = find(user)) {
    if (lent->pipeline) lent->pipeline->set_speed(speed);
    if (lent->sound) lent->sound->set_speed(speed);
  }
}

void ktv_ffmpegmedia::seek_user(user_ptr user, uint32_t frame, double& progress) {
  lent_pipeline* lent = find(user);
  if (!lent) return;
  const auto ms = static_cast<int64_t>(static_cast<double>(frame) * frame_ms());
  // Only decoded pictures tell where the seek landed; cached ones are where the clip asks.
  if (lent->pipeline) lent->pipeline->seek(ms, pictures() == t_pictures::decoder ? &progress : nullptr);
  if (lent->sound) lent->sound->seek(ms, nullptr);
}

bool ktv_ffmpegmedia::supports_play_mode(const std::string& play_mode) {
  if (full_speed_control()) return true;
  return play_mode != "bounce" && play_mode != "jitter" && play_mode != "random";
}

bool ktv_ffmpegmedia::is_user_ready(user_ptr user) {
  if (pictures() != t_pictures::decoder) return true;
  lent_pipeline* lent = find(user);
  return lent && lent->pipeline && lent->pipeline->is_ready();
}

void ktv_ffmpegmedia::set_audio_mapping(user_ptr user, const std::vector<int>& channel_map) {
  lent_pipeline* lent = find(user);
  t_decoder* sound = lent ? (lent->sound ? lent->sound.get() : lent->pipeline.get()) : nullptr;
  if (sound) {
    sound->set_audio_mapping(channel_map);
  } else {
    KTV_DEBUG("warn: ktv_ffmpegmedia::set_audio_mapping no decoder found");
  }
}

std::string ktv_ffmpegmedia::get_shader_name() {
  // Cached pictures lie bottom row first like a picture folder's; decoded ones top row first.
  if (pictures() != t_pictures::decoder) return ktv_cached_media::get_shader_name();
  return planar_420_ ? "sys_yuv420bgra" : "sys_FFMpegBGRA";
}

std::string ktv_ffmpegmedia::get_slowmotion_shader_name() {
  if (pictures() != t_pictures::decoder) return ktv_cached_media::get_slowmotion_shader_name();
  return planar_420_ ? "sys_yuv420bgra_slomo" : "sys_FFMpegBGRASlowMotion";
}

void ktv_ffmpegmedia::preload_decoders() {
  if (pictures() == t_pictures::frame_cache && !sound_from_file_) return;  // nothing to decode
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
      KTV_INFO(
          "P003: Performance error: memory pressure while creating preloaded decoders, please use less "
          "preloaded decoders");
      return;
    }
    spares_.push_back(std::move(pipeline));
  }
}

std::optional<t_codec_route> ktv_ffmpegmedia::codec_check(const std::string& file_name) {
  ktv_ffmpeg_decoder decoder(file_name);
  if (decoder.open() != FFMPEG_DECODER_OK) return std::nullopt;
  std::string choice, key;
  read_media_file_settings(file_name, choice, key);
  const std::string section = "/media/mediafilesettings/" + key + "/";
  auto store = [&](const char* value) {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_string(section, "internal_externalcodec", value);
  };
  if (choice == "internal") return t_codec_route::internal;
  if (choice != "unknown") return t_codec_route::external;  // "external", and any other text
  bool prefer_external;
  {
    ktv_singleton_ref<ktv_configuration> config;
    prefer_external = config->get_bool(kFFmpegSection, "prefer_external", true);
  }
  if (prefer_external) {
    store("external");
    return t_codec_route::external;
  }
  if (!wxThread::IsMain()) return t_codec_route::external;
  if (ktv_unattended_load_scope::active()) {
    ktv_log_unattended_choice("the codec of " + name_with_extension(file_name), "the external codec plays it");
    return t_codec_route::external;
  }
  if (decoder.has_video()) decoder.decode_next_video_frame();
  if (decoder.has_audio() && !decoder.has_video()) {
    store("external");
    return t_codec_route::external;
  }
  const t_codec_answer answer = ktv_ask_codec_choice(name_with_extension(file_name));
  if (answer.remember) store(answer.internal ? "internal" : "external");
  return answer.internal ? t_codec_route::internal : t_codec_route::external;
}
