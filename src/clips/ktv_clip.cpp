// The clip: its children, play settings and accessors, child events, conditions, layers and
// lifetime, the Live Editor node. The per-frame update and the producer threads' side are in
// ktv_clip_update.cpp.

#include "clips/ktv_clip.h"

#include "clips/ktv_liveeditor_window.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "core/ktv_log.h"
#include "core/ktv_values.h"
#include "core/ktv_xml_attr.h"
#include "effects/ktv_effectmanager.h"
#include "io/ktv_osc.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "widgets/ktv_linksunten.h"
#include "core/ktv_muparser.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

#include <imgui.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>

namespace {

// While no source is set, refresh_audio_gain takes a master opacity of 1.
float (*g_master_opacity)() = nullptr;
// Any hook may be null, so each use tests it first; without hooks the forwarding functions below
// do nothing and clip_active_layer answers null.
constinit t_clip_compositing_hooks g_compositing;

ktv_wptr<ktv_clip> user_ptr_of(ktv_clip& clip) { return ktv_wptr<ktv_clip>(&clip); }

}  // namespace

void clip_set_compositing_hooks(const t_clip_compositing_hooks& hooks) { g_compositing = hooks; }
void clip_add_to_active_track(const ktv_wptr<ktv_clip>& clip) {
  if (g_compositing.add_to_active_track) g_compositing.add_to_active_track(clip);
}
void clip_place_on_active_track(const ktv_wptr<ktv_clip>& clip, int slot) {
  if (g_compositing.place_on_active_track) g_compositing.place_on_active_track(clip, slot);
}
void clip_fade_out_and_remove(const ktv_wptr<ktv_layer>& layer) {
  if (g_compositing.fade_out_and_remove) g_compositing.fade_out_and_remove(layer);
}
const ktv_layer* clip_active_layer() { return g_compositing.active_layer ? g_compositing.active_layer() : nullptr; }

void clip_set_master_opacity_source(float (*source)()) { g_master_opacity = source; }

double clip_playmode_value(const std::string& name) {
  // A mode's value is the start of its equal share of the range 0 to 1. An unknown name gives 0,
  // the same value as the first mode.
  for (int i = 0; i < t_clip_playmode::kCount; ++i)
    if (name == t_clip_playmode::names[static_cast<size_t>(i)]) return static_cast<double>(i) / t_clip_playmode::kCount;
  return 0;
}

std::string clip_playmode_name(double mode_value) {
  int index = static_cast<int>(t_clip_playmode::kCount * std::clamp(mode_value, 0.0, 1.0));
  // A value of exactly 1 would give index kCount, one past the last name; this brings it back to
  // the last mode.
  index = std::min(index, t_clip_playmode::kCount - 1);
  return t_clip_playmode::names[static_cast<size_t>(index)];
}

// ---- construction and reset ----

ktv_clip::ktv_clip() : audiofade_slider(std::make_unique<ktv_slider>()) {
  // A clip made while no widget registry exists has no strong owner yet (media tests hold their
  // users themselves): its children are named but report to nobody.
  const bool held = strong_count() > 0;
  const ktv_wptr<ktv_widget> me = held ? ktv_wptr<ktv_widget>(this) : ktv_wptr<ktv_widget>();
  adopt_child("Mode", mode_slider, CLIP_CHILD_MODE);
  adopt_child("Speed", speed_slider, CLIP_CHILD_SPEED);
  adopt_child("KeyIn", keyin_slider, CLIP_CHILD_KEYIN);
  adopt_child("KeyOut", keyout_slider, CLIP_CHILD_KEYOUT);
  adopt_child("Position", position_slider, CLIP_CHILD_POSITION);
  adopt_child("Play", play_button, CLIP_CHILD_PLAY);
  adopt_child("AudioFade", *audiofade_slider, CLIP_CHILD_AUDIOFADE);
  adopt_child("Cascading", cascading_choice, KTV_MARKER_ACTIVE);
  adopt_child("Red", red_input, CLIP_CHILD_RED);
  adopt_child("Green", green_input, CLIP_CHILD_GREEN);
  adopt_child("Blue", blue_input, CLIP_CHILD_BLUE);
  adopt_child("Blur", blur_input, CLIP_CHILD_BLUR);
  adopt_child("Effectbank", effectbank_input, CLIP_CHILD_EFFECTBANK);
  adopt_child("File", file_input, CLIP_CHILD_FILE);
  adopt_child("Folder", folder_input, CLIP_CHILD_FOLDER);
  // These three buttons are not passed to adopt_child, so their parent is set here, and only when
  // a weak pointer to this clip can be made.
  if (held) {
    title_button.set_parent(me, KTV_MARKER_ACTIVE);
    delete_button.set_parent(me, CLIP_CHILD_DELETE);
    add_button.set_parent(me, CLIP_CHILD_ADD);
  }
  delete_button.set_label("\xef\x80\x8d");  // the icon font's close glyph
  add_button.set_label("\xef\x81\xa7");     // and its plus
  audio_channels.set_owner(me);
  audio_channels.rebuild();
  // The slider itself runs from 0 to 1 and starts in the middle of a range of 0 to 2;
  // refresh_audio_gain multiplies the scaled value into the clip's gain.
  audiofade_slider->set_value_range(0, 2);
  audiofade_slider->setValue(0.5f);
  audiofade_slider->set_default_value(0.5f);
  reset_play_state();
  remembered_mode_value_ = mode_slider.getValue();
}

ktv_clip::~ktv_clip() {
  end_sync();
  destroy_panel_widgets();
  // From here on the pointer is null. refresh_audio_gain tests for that and takes a fade of 1.
  audiofade_slider.reset();
  // A clip whose owner let go before it (no strong reference left) can no longer be named to the
  // media and the effects; they forget it when they find its weak pointers empty. Media belong to the
  // media cache: without one there is no media registration to end.
  if (strong_count() > 0) {
    if (g_globalmediacache) set_media(nullptr);
    if (g_effectmanager) g_effectmanager->release_owner(ktv_wptr<ktv_widget>(this));
  }
  // On the paths that skipped set_media the pointer is simply dropped, without a call into the
  // media.
  media = nullptr;
  if (!g_shutting_down.load() && g_osc && !sync_key_.empty()) g_osc->forget_clip_sync(sync_key_);
}

void ktv_clip::reset_play_state() {
  keyin_slider.setValue(0);
  keyout_slider.setValue(1);
  position_slider.setValue(0);
  position_ = 0;
  // 0.6 * 10 - 5 makes a speed of 1, the media's own tempo.
  speed_slider.setValue(0.6f);
  mode_slider.setValue(0.2f);
  play_button.toggled = true;
  // The defaults are copied from the values just set, so this loop has to stay below those
  // assignments.
  for (ktv_slider* s : {&keyin_slider, &keyout_slider, &speed_slider, &mode_slider})
    s->set_default_value(s->getValue());
  speed_slider.set_value_range(-5, 5);
  time_info_ = {};
  current_frame_ = 0;
  anchor_time_ = 0;
  clock_offset_ = frame_clock_millis();
  // Read after the speed slider has been reset, so that restore_speed leads back to the speed set
  // here and not to one from before the reset.
  stored_speed_ = get_speed();
  // With a null media, set_media ends the registration with the old one and returns before it
  // touches the key sliders or the title.
  set_media(nullptr, true);
  reset_effect_slots();
  if (strong_count() > 0) calcframe_.clip = ktv_wptr<ktv_clip>(this);
  ktv_singleton_ref<ktv_configuration> config;
  cascading_choice.setValue(config->get_bool("/audiomanager/clips/", "use_cascading_fade", true) ? 1.0f : 0.0f);
  get_help_text();
  refresh_mode_name();
  apply_speed_limit();
  publish_sync_state();
}

// ---- play settings ----

double ktv_clip::get_speed() const { return static_cast<double>(speed_slider.getValue()) * 10.0 - 5.0; }

void ktv_clip::set_speed(float speed) { speed_slider.setValue((speed + 5.0f) / 10.0f); }

void ktv_clip::restore_speed() { speed_slider.setValue((static_cast<float>(stored_speed_) + 5.0f) / 10.0f); }

bool ktv_clip::is_speed_zero() const { return nearly_equal_double(get_speed(), 0); }

double ktv_clip::fraction_of_length(double ms) const {
  // The length already accounts for the speed, so ms counts playing time at the current speed: for
  // 10000 ms of media at speed 2 the length is 5000, and 2500 ms gives 0.5.
  const double length = get_length_ms();
  // A media without frames or without frame time has no length: every time is its start.
  return length != 0 && std::isfinite(length) ? ms / length : 0.0;
}

void ktv_clip::set_position(double p) {
  if (!media) return;
  // seek takes no argument, so the new position has to be in place before the call. The value is
  // stored as given, without clamping to 0 to 1.
  position_ = p;
  seek();
}

void ktv_clip::set_position_ms(double ms) {
  if (!media) return;
  position_ = fraction_of_length(ms);
  seek();
}

void ktv_clip::set_keyin_ms(double ms) {
  if (!media) return;
  keyin_slider.setValue(static_cast<float>(fraction_of_length(ms)));
  // Read back from the slider rather than from the computed double, so the position equals the
  // float the slider holds and the exact comparison in rewind_to_keyin can succeed.
  position_ = keyin_slider.getValue();
  seek();
}

void ktv_clip::set_keyout_ms(double ms) {
  if (!media) return;
  // Unlike the key-in, a new key-out leaves the position alone and does not seek.
  keyout_slider.setValue(static_cast<float>(fraction_of_length(ms)));
}

float ktv_clip::get_keyin_frame() const {
  return media ? get_keyin() * static_cast<float>(media->frame_count()) : 0.0f;
}

float ktv_clip::get_keyout_frame() const {
  // The key-out scales to the last frame's index: with 100 frames, 1 gives 99. Without the test
  // for 0 frames the subtraction would go below the first frame.
  if (!media || media->frame_count() == 0) return 0.0f;
  return get_keyout() * static_cast<float>(media->frame_count() - 1);
}

float ktv_clip::get_length_ms_at_speed() const {
  if (!media) return 0;
  const float length = static_cast<float>(media->frame_count()) * media->frame_ms();
  const double speed = get_speed();
  return static_cast<float>(nearly_equal_double(speed, 0) ? length : length / speed);
}

double ktv_clip::get_length_ms() const {
  if (!media) return 0;
  const double length = static_cast<double>(media->frame_count()) * media->frame_ms();
  const double speed = get_speed();
  // 250 frames of 40 ms last 10000 ms; at speed 2 that is 5000, and at speed -1 it is -10000. A
  // speed near 0 returns the unscaled length instead of dividing by it.
  return nearly_equal_double(speed, 0) ? length : length / speed;
}

float ktv_clip::get_remaining_ms() const {
  // With key-out 1, position 0.25 and a length of 10000 ms, 7500 ms remain. Without media the
  // length is 0, and so is the result.
  return static_cast<float>((get_keyout() - position_) * get_length_ms_at_speed());
}

void ktv_clip::rewind_to_keyin() {
  if (position_ == static_cast<double>(get_keyin())) return;
  position_ = get_keyin();
  seek();
}

std::string ktv_clip::get_playmode_name() const { return clip_playmode_name(mode_slider.getValue()); }

void ktv_clip::set_playmode_name(const std::string& name) {
  mode_slider.setValue(static_cast<float>(clip_playmode_value(name)));
  // The clip sends itself the event a drag of the mode slider would cause, so the slider's label
  // and the status panel follow a mode set by code.
  on_child_event({static_cast<float>(CLIP_CHILD_MODE), 0, 0, t_widget_event_kind::POINTER_DRAG});
}

void ktv_clip::set_paused(bool pause) {
  if (pause) {
    remembered_mode_ = get_playmode_name();
    set_playmode_name("stop");
  } else {
    set_playmode_name(remembered_mode_);
  }
}

void ktv_clip::slider_pos_advance(int amount, uint64_t duration_ms, t_animation_type type) {
  if (!media) {
    KTV_INFO("Call ktv_clip::slider_pos_advance on clip without media");
    return;
  }
  // Held as a double so that the divisions by it below are not integer divisions.
  const double frames = media->frame_count();
  if (frames <= 0) return;
  double target = 0;
  // The order of the animation enum decides what amount means, so a type inserted there may change
  // its group here. In this first group amount is relative: from frame 10.4 of 100, rounded to 10,
  // an amount of 5 gives 0.15. In the second it is an absolute frame, so 5 gives 0.05. Types
  // beyond the last bound run to 0, and the rest start nothing.
  if (type >= ANIMATION_RAMP && type <= ANIMATION_DARK_TO_PARAM_5) {
    target = std::floor(current_frame_ + 0.5) / frames + amount / frames;
  } else if (type >= ANIMATION_RATE_CLAMPED && type <= ANIMATION_PING_PONG) {
    target = amount / frames;
  } else if (type > ANIMATION_DARK_TO_PARAM_13) {
    target = 0;
  } else {
    return;
  }
  position_slider.get_animation().start(static_cast<double>(g_frame_clock.millis_exact.load()),
                                        position_slider.getValue(), KTV_MARKER_ACTIVE, static_cast<double>(duration_ms),
                                        target, type);
}

void ktv_clip::refresh_mode_name() { mode_slider.set_name("Mode:" + clip_playmode_name(mode_slider.getValue())); }

// ---- child events ----

void ktv_clip::on_child_event(const t_widget_event& event) {
  const int child = event.child();
  const t_widget_event_kind kind = event.kind;
  if (child == CLIP_CHILD_TO_FRONT && g_liveeditor_window) g_liveeditor_window->bring_to_front(user_ptr_of(*this));
  if (kind == t_widget_event_kind::VALUE_CHANGED) on_io_receiver_event(child, event);
  if (child == CLIP_CHILD_MODE &&
      (kind == t_widget_event_kind::POINTER_DRAG || kind == t_widget_event_kind::VALUE_CHANGED)) {
    refresh_mode_name();
    if (g_status_panel) g_status_panel->set_status_text(mode_slider.get_name());
  }
  if (child == CLIP_CHILD_INDEX_CHANNEL && kind == t_widget_event_kind::NUMBER_CHANGED) {
    apply_audio_mapping();
    return;
  }
  // The test relies on the numeric order of the child ids: an id placed between these two also
  // reaches on_slider_changed. VALUE_CHANGED is left out, so only pointer actions get there.
  if (child >= CLIP_CHILD_SPEED && child <= CLIP_CHILD_POSITION &&
      (kind == t_widget_event_kind::POINTER_DRAG || kind == t_widget_event_kind::POINTER_RELEASE))
    on_slider_changed(child);
  // The panel's widgets are made on demand, when the pointer first moves over the panel, and not
  // in the constructor.
  if (child == CLIP_CHILD_PANEL && kind == t_widget_event_kind::POINTER_MOVE) create_panel_widgets();
  if (child >= CLIP_CHILD_LIVE_COMBO && child <= CLIP_CHILD_RICHTEXT_COMBO && combo_event_is_selection(kind))
    on_media_combo_chosen(child);
  // A slot's combo chose an effect, or its number button was clicked.
  if (child >= CLIP_CHILD_EFFECT_SLOT && child < CLIP_CHILD_EFFECT_SLOT + kEffectSlotCount &&
      (combo_event_is_selection(kind) || button_event_is_click(kind)))
    on_effect_slot_changed(child - CLIP_CHILD_EFFECT_SLOT);
  if (child == CLIP_CHILD_PLAY && button_event_is_click(kind)) {
    if (play_button.toggled) {
      press_play();
    } else {
      press_pause();
    }
  }
  // A clip that a live layer still shows ignores its delete button. After remove_clip the method
  // returns at once, so nothing more of the clip is used here.
  if (child == CLIP_CHILD_DELETE && button_event_is_click(kind) && get_layer_count_showing() == 0 &&
      g_liveeditor_window) {
    g_liveeditor_window->remove_clip(user_ptr_of(*this));
    return;
  }
  if (child == CLIP_CHILD_ADD && button_event_is_click(kind) && g_compositing.add_to_active_track) {
    g_compositing.add_to_active_track(user_ptr_of(*this));
  }
}

// ---- conditions ----

void ktv_clip::add_condition(const std::string& text, const ktv_wptr<ktv_widget>& listener, int32_t id,
                             bool remove_when_fired) {
  ktv_widget::add_condition(text, listener, id, remove_when_fired);
  if (!parser) return;
  // The parser keeps the addresses, not the values, so conditions read whatever time_info_ holds
  // when they are evaluated. The struct must therefore be updated in place and live as long as the
  // parser uses it.
  parser->DefineVar("progress_as_ms", &time_info_.progress_as_ms);
  parser->DefineVar("position_as_ms", &time_info_.position_as_ms);
  parser->DefineVar("begin_as_ms", &time_info_.begin_as_ms);
  parser->DefineVar("end_as_ms", &time_info_.end_as_ms);
  parser->DefineVar("one_frame_in_ms", &time_info_.one_frame_in_ms);
  // Fills the bound variables now, so the new condition does not start from values left by an
  // earlier update.
  update_time_info();
}

// ---- layers and lifetime ----

int ktv_clip::register_layer(const ktv_wptr<ktv_layer>& layer, bool add) {
  // Entries whose weak pointer has run empty go first, so the layers_.empty() tests below are not
  // held up by layers that no longer exist.
  for (auto it = layers_.begin(); it != layers_.end();) it = it->second ? std::next(it) : layers_.erase(it);
  if (add) {
    // The map is keyed by the raw pointer, so adding the same layer twice keeps one entry.
    if (layer) layers_[layer.raw()] = layer;
  } else {
    layers_.erase(layer.raw());
  }
  if (add) {
    refresh_audio_gain();
  } else if (layers_.empty()) {
    // A layer that goes may be part of a track that goes: the other layers and their tracks are not
    // asked now (the next update does that); a clip on no layer needs none of them.
    refresh_audio_gain();
  }
  // Losing the last layer can end the clip, unless a removal is already under way or shift is held
  // down. The Live Editor is asked first; if it does not take the clip, delete_with_last_layer
  // decides. deleting_ keeps a later call from starting a second removal.
  if (layers_.empty() && !add && !deleting_ && !widget_shift_down()) {
    // While the program shuts down the Live Editor ends its clips itself.
    if (g_liveeditor_window && !g_shutting_down.load() && g_liveeditor_window->remove_clip(user_ptr_of(*this))) {
      deleting_ = true;
      return 0;
    }
    if (delete_with_last_layer && g_widgetregistry) {
      deleting_ = true;
      // Deletion is deferred because this method, and perhaps its caller, is still running on the
      // clip.
      g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(this));
      return 0;
    }
  }
  return static_cast<int>(layers_.size());
}

int ktv_clip::get_layer_count_showing() const {
  // Counts live weak pointers only, so the result can be smaller than layers_.size() until
  // register_layer next clears out the empty entries.
  return static_cast<int>(std::count_if(layers_.begin(), layers_.end(), [](const auto& l) { return bool(l.second); }));
}

void ktv_clip::refresh_audio_gain() {
  double gain = 1;
  // Runs also while the last layer goes, when the output may be going too: a clip on no layer asks
  // nothing of layers, tracks or the output.
  if (cascading_choice.getValue() > 0.5f && !layers_.empty()) {
    for (const auto& [raw, layer] : layers_) {
      if (!layer) continue;
      // Each layer's hook receives the gain the previous one returned, so how several layers
      // combine is decided by the hook.
      if (g_compositing.layer_gain) gain = g_compositing.layer_gain(*layer, gain);
    }
    // The master opacity is a ceiling, not a factor: a gain of 0.8 under an opacity of 0.5 becomes
    // 0.5, not 0.4.
    gain = std::min(gain, g_master_opacity ? static_cast<double>(g_master_opacity()) : 1.0);
  }
  if (get_layer_count_showing() == 0) {
    ktv_singleton_ref<ktv_configuration> config;
    // This applies even with cascading switched off: unless the setting says otherwise, a clip
    // that no live layer shows is silent whatever its fade slider says.
    if (config->get_bool("/audiomanager/clips/", "silent_if_no_layer", true)) gain = 0;
  }
  const double fade = audiofade_slider ? audiofade_slider->get_scaled_value() : 1.0;
  // Stored as one finished product, so get_audio_gain only loads a number and never walks the
  // layers or reads a slider.
  audio_gain_ = fade * gain;
}

double ktv_clip::get_audio_gain(int64_t) { return audio_gain_.load(); }

// ---- the size the picture is converted at ----

std::array<int, 2> clip_pass_size(int media_width, int media_height, int render_width, int render_height,
                                  const std::vector<std::array<double, 2>>& shown) {
  const std::array<int, 2> full{media_width, media_height};
  if (render_width <= 0 || render_height <= 0 || media_width <= 0 || media_height <= 0) return full;
  // Each side is capped on its own: media of 3840 x 1000 in a render of 1920 x 1080 gives 1920 x
  // 1000.
  const std::array<int, 2> capped{std::min(media_width, render_width), std::min(media_height, render_height)};
  // Half a pixel of slack: a layer that fills the render spans exactly the render size, give or
  // take the rounding of its matrix.
  for (const auto& [w, h] : shown) {
    // With a cap of 1920, a layer 1920.3 wide still passes and one 2000 wide returns the full
    // size. The negated comparison also sends a NaN size to the full size, which w > limit would
    // let through.
    if (!(w <= capped[0] + 0.5) || !(h <= capped[1] + 0.5)) return full;
  }
  return capped;
}

std::array<int, 2> ktv_clip::pass_size(const std::string& shader) const {
  const std::array<int, 2> full{media ? media->width() : 0, media ? media->height() : 0};
  // Every condition that cannot be confirmed ends in the full media size; the smaller size is used
  // only when the shader, the effects, the finaliser and all live layers allow it. Without media
  // the answer is 0 x 0.
  if (!media || get_type() != WIDGET_TYPE_CLIP || !shader_override.empty() || !g_compositing.render_size ||
      !g_effectmanager || !g_effectmanager->keeps_its_look_at_any_size(shader, true))
    return full;
  for (const std::string& effect : effect_list) {
    if (effect != "0-No-Effect" && !g_effectmanager->keeps_its_look_at_any_size(effect, false)) return full;
  }
  if (finaliser_active && !g_effectmanager->keeps_its_look_at_any_size("sys_visual_finalizer", false)) return full;
  std::vector<std::array<double, 2>> shown;
  for (const auto& [raw, layer] : layers_) {
    if (!layer) continue;
    // Without this hook the size a live layer needs is unknown, so nothing may be reduced.
    if (!g_compositing.shown_picture_size) return full;
    shown.push_back(g_compositing.shown_picture_size(*layer));
  }
  int render_width = 0, render_height = 0;
  g_compositing.render_size(render_width, render_height);
  return clip_pass_size(full[0], full[1], render_width, render_height, shown);
}

// ---- media ----

void ktv_clip::open_file(const std::string& path, bool) {
  // Without a media cache this passes null, which takes the current media off the clip.
  set_media(g_globalmediacache ? g_globalmediacache->open(path, false, false) : nullptr, true);
}

void ktv_clip::set_media(ktv_cached_media* m, bool rewind) {
  const bool new_media = m != media;
  if (new_media) {
    const ktv_cached_media::user_ptr self = user_ptr_of(*this);
    if (media) {
      // The old media is let go in the reverse order of the steps that take on the new one below:
      // frames are requested last and cancelled first, so a request stands only while the clip is
      // registered as holder and user.
      media->request_frames(false, self);
      media->set_holder(false, self);
      media->detach_user(self);
    }
    if (m) {
      m->set_holder(true, self);
      m->attach_user(self);
      m->request_frames(true, self);
    }
    if (media && media->get_type() == MEDIA_TYPE_RICHTEXT && richtext_combo)
      richtext_combo->main_button.set_text(wxGetTranslation("New Richtext"));
    if (g_effectmanager) g_effectmanager->release_owner_textures(ktv_wptr<ktv_widget>(this));
    // The textures held for this clip were just released, so the old id must not be used again.
    clip_texture = 0;
    frame_stamp_ = -33;
  }
  media = m;
  // Published before the early return too, so that the loss of the media is reported; the call at
  // the end follows once the position and title are up to date.
  publish_sync_state();
  if (new_media) rebuild_audio_routing();
  if (!media) return;
  if (rewind) rewind_to_keyin();
  // The key sliders' ranges are given in frame indices: 250 frames give 0 to 249, and a media
  // without frames gives 0 to 0 instead of a negative end. This also runs when the same media is
  // set again.
  const double last = media->frame_count() > 0 ? media->frame_count() - 1.0 : 0.0;
  keyin_slider.set_value_range(0, last);
  keyout_slider.set_value_range(0, last);
  speed_slider.set_value_range(-5, 5);
  update_media_combos();
  if (new_media) get_help_text();
  set_title(media->get_display_name());
  publish_sync_state();
}
