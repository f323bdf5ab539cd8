/*
 * Plays a media in a loop against the frame clock and publishes its current picture as the clip's
 * texture. set_media restarts the play time; render, at most once per frame counter value, calls
 * advance to derive time and frame, loads that frame and, for streamed video, converts the packed
 * picture. sync_times hands the last computed values to other threads, which is why they are
 * atomic.
 */
#include "clips/ktv_media_clip.h"

#include <tinyxml.h>

#include <cmath>

#include "clips/ktv_media_clip_decode.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_xml_attr.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_texturepool.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

ktv_media_clip::~ktv_media_clip() {
  end_sync();
  set_media(nullptr);
}

void ktv_media_clip::set_media(ktv_cached_media* m, bool flag) {
  if (m == media) return;
  ktv_clip::set_media(m, flag);
  clip_texture = 0;
  // Forgetting the last rendered frame lets the new media render even if the old one was already
  // rendered in this frame.
  rendered_frame_ = -1;
  start_ms_ = static_cast<double>(frame_clock_millis());
  time_ms_ = 0;
  frame_ = 0;
}

void ktv_media_clip::advance() {
  const double elapsed = std::max(0.0, static_cast<double>(frame_clock_millis()) - start_ms_);
  const double frame_ms = media ? media->frame_ms() : 0.0;
  const uint32_t frames = media ? media->frame_count() : 0;
  if (frame_ms > 0 && frames > 0) {
    const double length_ms = frame_ms * frames;
    // With 250 frames of 40 ms the loop lasts 10000 ms; after 12345 ms the time is 2345 and the
    // frame 58.625, of which render loads frame 58.
    const double t = std::fmod(elapsed, length_ms);
    time_ms_ = t;
    frame_ = t / frame_ms;
  } else {
    time_ms_ = elapsed;
    frame_ = 0;
  }
}

void ktv_media_clip::render() {
  if (!media) return;
  const int32_t now = g_frame_counter.load();
  if (now == rendered_frame_) return;
  rendered_frame_ = now;
  advance();
  const uint32_t frame = static_cast<uint32_t>(frame_.load());
  // Streaming kinds read the wanted frame from the texture argument, the others from the index.
  unsigned int texture = frame;
  media->loadFrameIntoTexture(texture, ktv_cached_media::user_ptr(this), media->get_type() == MEDIA_TYPE_FFMPEG ? 0 : frame);
  // Streamed video arrives packed; every other kind hands out a finished picture.
  if (media->get_type() == MEDIA_TYPE_FFMPEG && texture != g_tex_black) {
    const std::string shader = media->get_shader_name();
    if (shader == "sys_yuv420bgra" || shader == "sys_FFMpegBGRA")
      {
      if (!stream_pass_) stream_pass_ = std::make_unique<t_stream_picture_pass>();
      texture = stream_pass_->run(texture, media->width(), media->height(), shader == "sys_yuv420bgra");
    }
  }
  clip_texture = texture;
}

int ktv_media_clip::register_layer(const ktv_wptr<ktv_layer>& layer, bool add) {
  const int count = ktv_clip::register_layer(layer, add);
  // Deletion is queued because the caller is still inside this clip, and deleting_ keeps it from
  // being queued twice. Holding Shift keeps the clip alive.
  if (count == 0 && !add && delete_with_last_layer && !deleting_ && !widget_shift_down() && g_widgetregistry) {
    deleting_ = true;
    g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(this));
  }
  return count;
}

void ktv_media_clip::sync_times(double& time_ms, double& seek_ms, double& frame) {
  time_ms = time_ms_;
  seek_ms = -1;
  frame = frame_;
}

void ktv_media_clip::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement element("Clip");
  xml_attr_write_string(element, "movie", media ? media->get_filename() : std::string());
  ktv_widget::save_xml(&element);
  // TinyXML inserts a copy, so the local element may go out of scope.
  parent->InsertEndChild(element);
}

void ktv_media_clip::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  std::string movie;
  if (xml_attr_read_string(*element, "movie", movie) && !movie.empty() && g_globalmediacache)
    set_media(g_globalmediacache->open(movie));
  ktv_widget::load_xml(element->FirstChildElement("InnerWidget"), load_tag);
}
