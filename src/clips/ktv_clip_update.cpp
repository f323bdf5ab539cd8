// The clip's once-per-frame update: the frame step, the choice of the position, the key order, the
// time bookkeeping, seeks, and the render of the media's frame through its decode shader and the
// clip's effects. Also what the media's producer threads read: the published state, the sync times
// and the look-ahead of frame caches.

#include "clips/ktv_clip.h"

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_values.h"
#include "effects/ktv_effectmanager.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_glstate.h"
#include "io/ktv_osc.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_texturepool.h"
#include "widgets/ktv_widgetresolver.h"

#include <wx/string.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace {

// Uniform integers 0..32767 for "jitter" and "random".
int random_15bit() {
  static std::minstd_rand generator{std::random_device{}()};
  return static_cast<int>(std::uniform_int_distribution<int>(0, 32767)(generator));
}

bool lies_between(double x, double a, double b) { return (x >= a && x <= b) || (x >= b && x <= a); }

}  // namespace

// ---- the frame step ----

double clip_stepped_speed(float speed_value) {
  const float speed = speed_value * 10.0f - 5.0f;
  return std::floor(speed * 10000.0f) * 0.0001;
}

void ktv_calcframe::advance() {
  if (!clip) throw std::runtime_error("Null pointer");
  ktv_clip& c = *clip;
  ktv_cached_media* const media = c.media;
  if (!media) return;
  const double frames = media->frame_count();
  const double frame_ms = media->frame_ms();
  // A media without frames or without frame time cannot be stepped through: it stays where it is.
  const bool steppable = frames > 0 && frame_ms > 0 && std::isfinite(frame_ms);
  const double p = c.position_;
  const double ki = c.get_keyin();
  const double ko = c.get_keyout();

  const float speed_value = c.speed_slider.getValue();
  const double s = clip_stepped_speed(speed_value);
  const double end = std::max(0.0, ko - (frames > 0 ? 0.001 / frames : 0.0));
  const double clamped = p > ko ? ko : std::max(ki, p);
  const int mode =
      static_cast<int>(std::round(7.0 * std::clamp(static_cast<double>(c.mode_slider.getValue()), 0.0, 1.0)));

  if (last_mode_index == 6) {
    last_mode_index = mode;
    saved_speed = speed_value;
  }
  if (mode != last_mode_index) {
    if (mode == 0) {
      saved_speed = speed_value;
      c.speed_slider.setValue(0.5f);
    } else {
      c.speed_slider.setValue(saved_speed);
    }
    last_mode_index = mode;
  }

  const double now = c.get_elapsed_ms();
  double elapsed = (now - c.anchor_time_) * s;
  // A decoder plays forward only; pictures from a frame cache go either way.
  if (elapsed < 0 && media->get_type() == MEDIA_TYPE_FFMPEG && !media->plays_from_frame_cache()) {
    KTV_DEBUG(wxString::Format("+++++++ ----------------------------- framediff below zero: %f, %li, %li", elapsed,
                               static_cast<long>(now), static_cast<long>(c.anchor_time_))
                  .ToStdString());
    elapsed = 0;
  }
  const double range = ko - ki;
  const double dp = steppable ? elapsed / frame_ms / frames : 0.0;
  double w = range > 0 ? std::fmod(range - ki + clamped + dp, range) : 0.0;
  if (nearly_equal_double(w, 0) && clamped - ki > 0) w = range;
  const double q = ki + w;
  const double u = (clamped - ki) + dp;

  bool wrapped = c.wrap_.load();
  if (!wrapped) wrapped = (s > 0 && u - w > 0.1 * range) || (s < 0 && w - u > 0.1 * range);

  double result = q;
  const double moved = clamped + dp;
  switch (mode) {
    case 0:
    case 1:
      result = q;
      break;
    case 2:
      result = q;
      if (c.speed_slider.getValue() == 0.5f) result = clamped;
      if (c.speed_slider.getValue() > 0.5f && moved >= end) {
        c.stored_speed_ = c.get_speed();
        c.speed_slider.setValue(0.5f);
        result = end;
      }
      if (c.speed_slider.getValue() < 0.5f && moved <= ki) {
        c.stored_speed_ = c.get_speed();
        c.speed_slider.setValue(0.5f);
        result = ki;
      }
      break;
    case 3:
      if (moved > ko || moved < ki) {
        result = moved > ko ? ko : ki;
        c.speed_slider.setValue(1.0f - c.speed_slider.getValue());
      } else {
        result = q;
      }
      break;
    case 4: {
      // Up to five frames either way of the loop position, but never outside the media.
      const double jitter = frames > 0 ? 10.0 / frames : 0.0;
      result = std::clamp(q + (random_15bit() / 32767.0) * jitter - jitter * 0.5, 0.0, 1.0);
      break;
    }
    case 5:
      result = ki + (random_15bit() / 32767.0) * range;
      break;
    default:
      result = 0;
      break;
  }
  const float mode_value = static_cast<float>(mode) / 7.0f;
  if (c.mode_slider.getValue() != mode_value) c.mode_slider.setValue(mode_value);
  if (nearly_equal_double(s, 0)) c.anchor_time_ = now;
  result_position = std::isfinite(result) ? result : clamped;
  c.apply_speed_limit();
  if (wrapped) c.wrap_.store(true);
}

// ---- clock, seeks and speed ----

double ktv_clip::get_elapsed_ms() {
  const double x = g_frame_clock.millis_exact.load() - static_cast<double>(clock_offset_);
  if (!media || !media->is_user_ready(ktv_wptr<ktv_clip>(this))) anchor_time_ = x;
  return std::max(x, 0.0);
}

void ktv_clip::set_current_frame_from_position() {
  const uint32_t frames = media ? media->frame_count() : 0;
  // The frame shown is the current frame truncated: it stays within 0 .. frames - 1.
  const double last = frames > 0 ? frames - 1.0 : 0.0;
  current_frame_ = static_cast<float>(std::clamp(frames * position_, 0.0, last));
}

double ktv_clip::seek() {
  anchor_time_ = get_elapsed_ms();
  current_frame_ = 0;
  wrap_ = false;
  if (media) {
    const double length = get_length_ms();
    if (!std::isfinite(position_)) position_ = get_keyin();
    set_current_frame_from_position();
    double taken = position_;
    media->seek_user(ktv_wptr<ktv_clip>(this), static_cast<uint32_t>(static_cast<int>(current_frame_)), taken);
    position_ = std::isfinite(taken) ? std::clamp(taken, 0.0, 1.0) : position_;
    mirror_position(position_);
    time_info_.progress_as_ms = length * position_;
  }
  anchor_time_ = get_elapsed_ms();
  publish_sync_state();
  return anchor_time_;
}

void ktv_clip::apply_speed_limit() {
  if (!media) return;
  double s = static_cast<double>(speed_slider.getValue()) * 10.0 - 5.0;
  const double shown = speed_slider.get_scaled_value();
  media->limit_speed(ktv_wptr<ktv_clip>(this), s);
  if (std::abs(shown - s) >= 0.0001) speed_slider.set_scaled_value(s, false);
  play_button.toggled = s != 0;
  publish_sync_state();
}

void ktv_clip::jump_before_keyout() {
  const float length = get_length_ms_at_speed();
  const float back = std::min(length * 0.5f, 5000.0f);
  // A media without length has nothing before key out: the position is key out itself.
  position_ = length != 0 && std::isfinite(length) ? get_keyout() - back / length : get_keyout();
  seek();
}

void ktv_clip::mirror_position(double p) {
  if (!position_slider.parent) {
    position_slider.setValue(static_cast<float>(p));
    return;
  }
  const ktv_wptr<ktv_widget> me(this);
  position_slider.set_parent(me, KTV_MARKER_ACTIVE);
  position_slider.setValue(static_cast<float>(p));
  position_slider.set_parent(me, CLIP_CHILD_POSITION);
}

// ---- the per-frame update ----

void ktv_clip::update_time_info() {
  if (!media) return;
  const double length = get_length_ms();
  time_info_.position_as_ms = length * calcframe_.result_position;
  // The clock first: while the media has no frame for the clip it moves the anchor, and no time
  // counts as played.
  const double now = get_elapsed_ms();
  time_info_.progress_as_ms += now - anchor_time_;
  time_info_.begin_as_ms = get_keyin() * length;
  time_info_.end_as_ms = get_keyout() * length;
  time_info_.one_frame_in_ms = media->frame_ms();
}

void ktv_clip::update_position() {
  if (!media) return;
  // The sync key (the Position slider's address) is looked at only while clips follow the master;
  // otherwise there is no position to take, whatever the key.
  const bool following = g_osc && ktv_osc::clip_sync_on();
  if (following && get_type() != WIDGET_TYPE_PRELOADCLIP) {
    ktv_singleton_ref<ktv_widgetresolver> resolver(ktv_if_exists);
    if (resolver.get()) {
      sync_key_ = wxString::FromUTF8(resolver->get_address(ktv_wptr<ktv_widget>(&position_slider)))
                      .Lower()
                      .ToStdString(wxConvUTF8);
    }
  }
  // The clip advances once per frame, and with it the master's positions of its key.
  if (following) g_osc->advance_clip_sync(sync_key_);
  const double sync = following ? g_osc->get_clip_sync_time(sync_key_) : KTV_MARKER_ACTIVE;
  double p = 0;
  const bool routed = position_slider.incoming_routes && !position_slider.incoming_routes->empty();
  const bool synchronised = !nearly_equal_double(sync, KTV_MARKER_ACTIVE);
  if (routed) {
    p = position_slider.getValue();
  } else if (synchronised && media->is_flag_27()) {
    p = sync;
  } else {
    if (synchronised) KTV_INFO_ONCE("ME017: This media type is not synchronizable");
    // A clip made before it had an owner takes its frame step's reference now.
    if (!calcframe_.clip && strong_count() > 0) calcframe_.clip = ktv_wptr<ktv_clip>(this);
    calcframe_.advance();
    p = calcframe_.result_position;
  }
  update_time_info();

  float ki = get_keyin(), ko = get_keyout();
  if (!lies_between(ki, 0, ko)) {
    ki = ki > ko ? ko : std::max(ki, 0.0f);
    keyin_slider.setValue(ki);
  }
  if (!lies_between(ko, ki, 1)) {
    ko = ko > 1 ? 1.0f : std::max(ko, ki);
    keyout_slider.setValue(ko);
  }

  // Whatever the source, the media is never asked for a point outside itself.
  position_ = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : static_cast<double>(ki);
  mirror_position(position_);
  anchor_time_ = get_elapsed_ms();
  set_current_frame_from_position();
  publish_sync_state();
}

bool ktv_clip::replace_placeholder_media() {
  if (!media || media->get_type() != MEDIA_TYPE_DUMMY || !g_globalmediacache) return false;
  // Tried again in every drawn frame: the question for a missing file is never asked from here.
  const ktv_unattended_load_scope unattended;
  ktv_cached_media* const real = g_globalmediacache->replacement_for(*media);
  if (!real) return false;
  set_media(real, false);
  return true;
}

void ktv_clip::update_frame() {
  if (frame_stamp_ == g_frame_counter.load()) return;
  frame_stamp_ = g_frame_counter.load();

  gl_set_color(1, 1, 1, 1);
  const bool scissor_on = glstate_scissor_enabled();
  const std::array<float, 4> scissor = glstate_get_scissor();
  gl_disable_scissor();
  update_position();
  refresh_audio_gain();
  const std::array<float, 4> viewport = gl_get_viewport();
  gl_matrix_mode_projection();
  gl_push_matrix();
  gl_load_identity();
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_load_identity();

  const ktv_wptr<ktv_widget> me(this);
  const bool neighbours_first =
      !effect_list.empty() && g_effectmanager && g_effectmanager->uses_neighbour_frames(effect_list.front());
  bool raw_first = false;
  if (media) {
    replace_placeholder_media();
  }
  if (media) {
    // The speed the frame step plays at: speed -1 is no slow motion that blends every frame with the next.
    const double s = std::abs(clip_stepped_speed(speed_slider.getValue()));
    const bool slow_motion = media->is_multi_frame() && s > 0 && s < 1 && !neighbours_first;
    raw_first = neighbours_first && !media->is_flag_36();
    std::string shader = media->get_shader_name();
    if (!shader_override.empty()) {
      shader = shader_override;
    } else if (slow_motion) {
      shader = media->get_slowmotion_shader_name();
    }
    // A picture shown smaller than the media is converted, and its effects run, at the size shown.
    const std::array<int, 2> pass = pass_size(shader);
    const t_fx_size size{static_cast<double>(pass[0]), static_cast<double>(pass[1])};
    if (!raw_first) {
      std::optional<GLuint> made;
      if (g_effectmanager) made = g_effectmanager->renderWithFx(media, 0, shader, me, size);
      if (made) {
        clip_texture = *made;
      } else {
        // No decode shader to run (no effect manager, or the pack is missing): the media's frame as
        // the media hands it out.
        unsigned int texture = media->get_type() == MEDIA_TYPE_FFMPEG && !media->plays_from_frame_cache()
                                   ? 0
                                   : media->wrap_frame_index(current_frame_);
        media->loadFrameIntoTexture(texture, ktv_wptr<ktv_clip>(this), 0);
        clip_texture = texture;
      }
    }
    if (clip_texture && clip_texture != g_tex_black && clip_texture != g_tex_transparent && g_effectmanager) {
      for (size_t i = 0; i < effect_list.size(); ++i) {
        if (effect_list[i] == "0-No-Effect") continue;
        const std::optional<GLuint> made = g_effectmanager->renderWithFx(i == 0 && raw_first ? media : nullptr,
                                                                         clip_texture, effect_list[i], me, size);
        if (made) clip_texture = *made;
      }
      if (finaliser_active) {
        const std::optional<GLuint> made =
            g_effectmanager->renderWithFx(nullptr, clip_texture, "sys_visual_finalizer", me, size);
        if (made) clip_texture = *made;
      }
    }
  } else {
    clip_texture = g_tex_black;
  }

  FramebufferObject::reset_bind_stack();
  gl_matrix_mode_projection();
  gl_pop_matrix();
  gl_matrix_mode_modelview();
  gl_pop_matrix();
  gl_set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  gl_set_scissor(scissor);
  if (scissor_on) gl_enable_scissor();
}

void ktv_clip::render_preview(int width, int height) {
  update_frame();
  render_texture_to_preview(clip_texture, width, height, true);
}

// ---- what the producer threads read ----

void ktv_clip::publish_sync_state() {
  t_sync_state state;
  state.has_media = media != nullptr;
  if (media) {
    state.frames = media->frame_count();
    state.frame_ms = media->frame_ms();
    state.from_frame_cache = media->plays_from_frame_cache();
  }
  state.oneshot = is_oneshot();
  state.position = position_;
  state.speed = get_speed();
  state.stored_speed = stored_speed_;
  state.keyin = get_keyin();
  state.keyout = get_keyout();
  state.current_frame = current_frame_;
  std::lock_guard lock(sync_state_lock_);
  sync_state_ = state;
}

ktv_clip::t_sync_state ktv_clip::sync_state() const {
  std::lock_guard lock(sync_state_lock_);
  return sync_state_;
}

void ktv_clip::sync_times(double& time_ms, double& seek_ms, double& frame) {
  const t_sync_state state = sync_state();
  if (!state.has_media) {
    time_ms = 0;
    seek_ms = -1;
    return;
  }
  seek_ms = -1;
  if (wrap_.exchange(false)) {
    double direction = state.speed;
    if (state.oneshot && nearly_equal_double(state.speed, 0)) direction = state.stored_speed;
    const double key = direction > 0 ? state.keyin : state.keyout;
    seek_ms = static_cast<float>(state.frames * key * state.frame_ms);
  }
  time_ms = state.frame_ms * state.position * state.frames;
  const double last = state.frames > 0 ? state.frames - 1.0 : 0.0;
  frame = std::clamp(state.frames * state.position, 0.0, last);
}

bool ktv_clip::prefetch_frames(std::vector<uint32_t>& chunks, int count) {
  const t_sync_state state = sync_state();
  if (!state.has_media || !state.from_frame_cache) return false;
  if (count < 0) {
    ktv_singleton_ref<ktv_configuration> config;
    count = config->get_int("/performance/", "video_disk_seconds_loadahead", 2);
  }
  // One entry per second of play: a day of look-ahead is more than any cache holds.
  count = std::clamp(count, 0, 86400);
  const int64_t frames = state.frames;
  const auto chunk_of = [&](int64_t t) {
    return framecache_chunk_start(static_cast<uint32_t>(std::clamp<int64_t>(t, 0, frames)));
  };
  const int64_t f = static_cast<int64_t>(state.keyin * frames);
  const int64_t g = static_cast<int64_t>(state.keyout * (frames - 1));
  int64_t cur = static_cast<int64_t>(state.current_frame);
  if (f != g && !nearly_equal_double(state.speed, 0) && state.frame_ms > 0) {
    const double per_second = std::clamp(state.speed * (1000.0 / state.frame_ms), -1e9, 50.0);
    const auto step = static_cast<int64_t>(per_second);
    for (int i = 0; i < count; ++i) {
      chunks.push_back(chunk_of(f + (cur - f) % (g - f)));
      cur += step;
    }
    return true;
  }
  chunks.push_back(chunk_of(cur));
  return true;
}
