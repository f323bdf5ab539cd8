/*
 * Turns the tracks' pictures into two output textures, the mixed and the mapped one, in the fixed
 * order of render_frame. prepare_tracks leaves the mix program in use with one track picture per
 * texture unit, so the steps between it and the quad must keep those bindings. mixed_output_ runs
 * through the whole step: acquire_mix_target supplies it, measure_output_luminance samples it,
 * apply_final_effect may replace it and render_mapped_output copies it out. mixed_tracks_, set by
 * compile, tells whether there is a program to draw with; at 0 the frame is still cleared and
 * mapped. get_delayed_output_texture and get_output_luminance answer from earlier frames and leave
 * a request for the coming one.
 */
#include "output/ktv_output_render.h"

#include "compositing/ktv_layer.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "audio/ktv_audiomanager.h"
#include "core/ktv_configuration.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "clips/ktv_show_services.h"
#include "gl/ktv_gl_draw.h"
#include "media/ktv_globalmediacache.h"
#include "effects/ktv_final_effect.h"
#include "output/ktv_mix_program.h"
#include "output/ktv_avirecorder.h"
#include "output/ktv_output_panel.h"
#include "platform/ktv_ipc_memory.h"

#include <wx/intl.h>

#include <algorithm>
#include <numeric>

namespace {

constexpr int kLuminanceSize = 16;

// One row per slider. min and max are the units that get_scaled_value reports, while
// stored_default is handed to set_default_value and setValue as it stands. The child indexes must
// stay distinct: 11 is missing among the rows because the effect combo takes it.
struct t_transform_slider {
  const char* name;
  double min, max;
  float stored_default;
  int child_index;
};
// In the order they become children.
constexpr t_transform_slider kOpacity{"Opacity", 0, 1, 1.0f, 6};
constexpr t_transform_slider kScale{"Scale", 0, 500, 0.2f, 9};
constexpr t_transform_slider kScaleXY{"ScaleXY", 0, 1, 0.5f, 10};
constexpr t_transform_slider kTranslationX{"TranslationX", -1, 1, 0.5f, 7};
constexpr t_transform_slider kTranslationY{"TranslationY", -1, 1, 0.5f, 8};
constexpr t_transform_slider kRotation{"Rotation", 0, 360, 0.0f, 12};

// The pool leaves the texture it lends bound; the track pictures bound for the mix stay bound.
GLuint pooled_texture(int width, int height, t_pool_owner owner_tag, GLenum format) {
  if (!g_globalmediacache) return 0;
  GLint bound = 0;
  // This reads the binding of the active unit. render_frame asks for its target with unit 0 active
  // and track 0's picture bound there, so without the restore track 0 would drop out of the mix.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  const GLuint texture =
      g_globalmediacache->get_pooled_texture(width, height, owner_tag, t_pool_kind::uncompressed, format);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return texture;
}

// The same kept (t_pool_owner::kept) until the handle gives it back.
ktv_pooled_texture kept_pooled_texture(int width, int height, GLenum format) {
  // Without a cache the handle comes back empty instead of failing, so callers must cope with a
  // missing texture.
  if (!g_globalmediacache) return {};
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  ktv_pooled_texture texture = g_globalmediacache->lend_kept_texture(width, height, t_pool_kind::uncompressed, format);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return texture;
}

}  // namespace

void output_render_size(int& width, int& height) {
  width = 480;
  height = 270;
  if (ktv_host* host = ktv_get_host()) host->host_render_size(width, height);
  // A host that reports 0 for a side gets 1 instead. apply_output_transforms divides by the height
  // and by the aspect, so a zero here would spoil the matrix.
  width = std::max(width, 1);
  height = std::max(height, 1);
}

ktv_output_render::ktv_output_render(const std::string& wipe_functions, const std::vector<std::string>& wipe_mode_names)
    : wipe_functions_(wipe_functions), wipe_mode_names_(wipe_mode_names) {
  set_registry_name("/ktv/render");
  add_child("effect", &effect);
  const std::pair<ktv_slider_ext*, t_transform_slider> sliders[] = {{&opacity, kOpacity},
                                                                    {&scale, kScale},
                                                                    {&scale_xy, kScaleXY},
                                                                    {&translation_x, kTranslationX},
                                                                    {&translation_y, kTranslationY},
                                                                    {&rotation, kRotation}};
  for (auto& [slider, row] : sliders) {
    add_child(row.name, slider);
    slider->set_label(row.name);
    slider->set_value_range(row.min, row.max);
    slider->set_parent(ktv_wptr<ktv_widget>(this), row.child_index);
  }
  // Needs the value ranges set above, and gives every slider its first value before a frame can
  // read it.
  reset_transforms();
  // Tab leads from one slider's number field to the next in the panel's order.
  const std::vector<ktv_slider_ext*> list = transform_list();
  for (size_t i = 1; i < list.size(); ++i) list[i - 1]->link(list[i]);
  // The effect manager lists the effects; until it is reached there is none to choose.
  effect.set_elements(&effect_names_);
  effect.set_visible_rows(12);
  effect.set_parent(ktv_wptr<ktv_widget>(this), 11);
  const t_gl_color colour = gl_get_color();
  output_luminance_ = {colour.r, colour.g, colour.b, colour.a};
  luminance_request_ = true;
  // The program is not built here; the first prepare_tracks does it, once the tracks can be asked
  // for their wipe modes.
  recompile_pending = true;
  set_window_name(wxGetTranslation("Output"), ktv_wptr<ktv_widget>(this));
  panel_ = std::make_unique<ktv_output_panel>(*this);
  refresh_effect_list();
  try {
    // An exception from the sharing is logged and goes no further, so the render is still
    // constructed and can draw without it.
    open_output_sharing();
  } catch (const std::exception& e) {
    KTV_ERROR(std::string("S018: Exception during syphon / ipc / ndi init: ") + e.what());
  }
}

// The order matters: recording is stopped while the recorder still exists, and the recorder goes
// before the sharing whose frames feed it.
ktv_output_render::~ktv_output_render() {
  stop_avi_recording();
  recorder_.reset();
  close_output_sharing();
  panel_.reset();  // keeps the panel's settings and the fader volumes
  // Parameters are looked up in the hook with this object as their owner, so the hook is told
  // before the reference becomes invalid.
  if (ktv_final_effect_hook* hook = final_effect_hook()) hook->release_owner(*this);
}

// The opacity takes getValue() rather than v, so it follows what the base widget actually kept.
void ktv_output_render::setValue(float v) {
  ktv_widget::setValue(v);
  opacity.setValue(getValue());
}

void ktv_output_render::reset_transforms() {
  for (auto [slider, row] : {std::pair{&rotation, kRotation}, std::pair{&translation_y, kTranslationY},
                             std::pair{&translation_x, kTranslationX}, std::pair{&opacity, kOpacity},
                             std::pair{&scale, kScale}, std::pair{&scale_xy, kScaleXY}}) {
    slider->set_default_value(row.stored_default);
    slider->setValue(row.stored_default);
  }
}

// Returns an empty pointer without a hook or while no final effect is chosen, so callers must test
// the result.
ktv_wptr<ktv_widget> ktv_output_render::get_final_effect_param_widget(int index) {
  ktv_final_effect_hook* hook = final_effect_hook();
  if (!hook || final_effect_name == kNoFinalEffect) return {};
  return hook->get_param_widget(final_effect_name, *this, index);
}

ktv_wptr<ktv_widget> ktv_output_render::get_final_effect_color_widget(int index) {
  ktv_final_effect_hook* hook = final_effect_hook();
  if (!hook || final_effect_name == kNoFinalEffect) return {};
  return hook->get_color_widget(final_effect_name, *this, index);
}

void ktv_output_render::bind_output_texture(bool mixed) { glBindTexture(GL_TEXTURE_2D, get_output_texture(mixed)); }

// ---- the mix program ----

void ktv_output_render::compile() {
  // Cleared before anything can return or fail, so a program that does not compile is not retried
  // each frame; the next attempt waits until the flag is set again.
  recompile_pending = false;
  if (wipe_mode_names_.empty()) return;
  const int tracks = g_trackmanager ? g_trackmanager->get_track_count() : 0;
  if (tracks <= 0) {
    mixed_tracks_ = 0;
    return;
  }
  const int usable = mix_usable_track_count();
  // With 40 tracks and 32 usable units, for example, tracks 0 to 31 are mixed and the other 8 do
  // not reach the output. The notice appears once per render object, not at each rebuild.
  const int mixed = std::min(tracks, usable);
  if (tracks > usable && !track_limit_noticed_) {
    track_limit_noticed_ = true;
    KTV_INFO("The output mixes the first " + std::to_string(usable) + " of " + std::to_string(tracks) +
             " tracks: the graphics driver offers no more texture units to one program");
  }
  std::vector<std::string> modes;
  const int last = static_cast<int>(wipe_mode_names_.size()) - 1;
  for (int i = 0; i < mixed; ++i) {
    const ktv_wptr<ktv_track> track = g_trackmanager->get_track(i);
    // A missing track still takes an entry, with mode 0, because entry i of the list belongs to
    // track i. Modes outside the list are pulled to its ends: with 10 names, mode 14 becomes 9.
    modes.push_back(wipe_mode_names_[std::clamp(track ? track->get_wipe_mode() : 0, 0, last)]);
  }
  compileProgram("ktv_render::compile", mix_program_sources(wipe_functions_, modes));
  // A failed build sets the count to 0, which makes prepare_tracks and render_frame leave the
  // program alone.
  mixed_tracks_ = compiled ? mixed : 0;
}

void ktv_output_render::prepare_tracks() {
  if (recompile_pending) compile();
  if (!g_trackmanager) return;
  const int tracks = g_trackmanager->get_track_count();
  const int layers = g_layermanager ? g_layermanager->get_layer_count() : 0;
  // All clips of all tracks are rendered before the first track blends, hence two loops over the
  // tracks instead of one.
  for (int t = 0; t < tracks; ++t) {
    const ktv_wptr<ktv_track> track = g_trackmanager->get_track(t);
    if (!track) continue;
    for (int l = 0; l < layers; ++l) {
      if (const ktv_wptr<ktv_layer> layer = track->get_layer(l)) layer->render_clip();
    }
  }
  for (int t = 0; t < tracks; ++t) {
    if (const ktv_wptr<ktv_track> track = g_trackmanager->get_track(t)) track->generate_blend_shader();
  }
  // From here on the program stays in use when the function returns; render_frame ends that under
  // the same condition, mixed_tracks_ > 0.
  if (mixed_tracks_ == 0) return;
  use(true);
  // The smaller count applies because tracks may have been removed since the program was built. A
  // missing track gets texture 0 and fader 0.
  for (int j = 0; j < std::min(mixed_tracks_, tracks); ++j) {
    const ktv_wptr<ktv_track> track = g_trackmanager->get_track(j);
    const std::string n = std::to_string(j);
    glActiveTexture(GL_TEXTURE0 + j);
    glBindTexture(GL_TEXTURE_2D, track ? track->get_output_texture() : 0);
    // A location of -1 means the linked program has no such active uniform, for instance because
    // its wipe code never uses the value.
    if (const GLint at = get_uniform_location("TSAMP" + n); at != -1) glUniform1i(at, j);
    if (const GLint at = get_uniform_location("TSTAT" + n); at != -1)
      glUniform1f(at, track ? track->get_fader_value() : 0);
  }
  // Later code binds and queries on the active unit and expects it to be unit 0.
  glActiveTexture(GL_TEXTURE0);
}

// ---- the per-frame step ----

GLuint ktv_output_render::acquire_mix_target() {
  int w = 0, h = 0;
  output_render_size(w, h);
  // Until someone asks for a delayed picture, a texture for this frame is enough and no history is
  // held.
  if (history_depth_ == 0) return pooled_texture(w, h, t_pool_owner::frame_temporary, GL_BGRA);
  // The new picture is lent before the oldest is dropped, so for a moment the history holds one
  // more than its depth.
  history_.push_back(kept_pooled_texture(w, h, GL_RGBA8));
  mixed_output_ = history_.back().get();
  while (static_cast<int>(history_.size()) > history_depth_) history_.pop_front();  // the oldest goes back
  return history_.back().get();
}

// Negative offsets count frames back from the newest kept picture; 0 and above give the current
// one. While the clips render in prepare_tracks, this frame's target does not exist yet, so the
// newest picture is still that of the previous frame.
GLuint ktv_output_render::get_delayed_output_texture(int offset) {
  if (offset >= 0) return mixed_output_;
  const int64_t back = -static_cast<int64_t>(offset);
  // The depth only grows, to the largest delay asked for so far: offset -2 needs 3 pictures, the
  // newest and two before it. The 64-bit arithmetic keeps the lowest int from overflowing when
  // negated.
  history_depth_ = static_cast<int>(std::max<int64_t>(history_depth_, std::min<int64_t>(back + 1, INT32_MAX)));
  if (history_.empty()) return mixed_output_;
  // With 3 pictures, offset -2 gives index 0 and offset -1 index 1. While the history is still
  // filling, the index is held at 0, so the oldest picture stands in for an older one.
  const int64_t index = std::max<int64_t>(static_cast<int64_t>(history_.size()) - 1 - back, 0);
  return history_[static_cast<size_t>(index)].get();
}

// Each call multiplies onto the current matrix, so the picture's corners pass through the steps
// from the last line to the first: aspect scale, scale, rotation, then translation.
void ktv_output_render::apply_output_transforms(int width, int height) {
  const float a = static_cast<float>(width) / static_cast<float>(height);
  const float s = scale.get_scaled_value() / 100;
  const float r = scale_xy.get_scaled_value();
  gl_translate(translation_x.get_scaled_value(), translation_y.get_scaled_value(), 0);
  // The rotation sits between scaling x by a and by 1 / a, so it happens in square units and does
  // not shear a picture that is wider than high.
  gl_scale(1 / a, 1, 1);
  gl_rotate(rotation.get_scaled_value(), 0, 0, 1);
  gl_scale(a, 1, 1);
  gl_scale(s, s, 1);
  // A value of 0.5 gives factors 1 and 1; 0.25 gives 2 and 0.5, twice as wide and half as high.
  // The value must not be 0, which the caller checks.
  gl_scale(1 / (2 * r), 2 * r, 1);
}

void ktv_output_render::draw() { panel_->draw_window(); }

void ktv_output_render::render_frame() {
  // The main canvas holds the audio manager for its whole run.
  if (g_audiomanager) panel_->faders.update(*g_audiomanager);
  ktv_singleton_ref<ktv_configuration> config;  // held for the rest of the step
  int w = 0, h = 0;
  output_render_size(w, h);
  prepare_tracks();
  const GLuint target = acquire_mix_target();
  // The canvas starts as the plain mix; it moves on to the effect's result further down, and only
  // if the panel wants that.
  mixed_output_ = canvas_texture_ = target;
  if (target == 0) {  // no texture pool: nothing to draw into
    if (mixed_tracks_ > 0) use(false);
    return;
  }

  // Saved because the passes below change both freely; they are put back after the virtual camera
  // has been served.
  const auto viewport = gl_get_viewport();
  const t_gl_color colour = gl_get_color();
  {
    ktv_gl_2d_scope matrices;
    ktv_gl_scissor_scope scissor;
    gl_disable_scissor();
    framebuffer_.bind();
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    gl_matrix_mode_projection();
    gl_ortho(0, 1, 0, 1, -1, 1);
    gl_matrix_mode_modelview();
    const float o = opacity.getValue();
    gl_set_color(o, o, o, 1);
    framebuffer_.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target);
    gl_set_viewport_i(0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT);
    // A ScaleXY of 0 squeezes the picture to nothing.
    if (mixed_tracks_ > 0 && scale_xy.getValue() > 0) {
      // The scope takes the transforms off again after the quad, so the measuring and the final
      // effect do not inherit them.
      ktv_gl_modelview_scope modelview;
      gl_load_identity();
      apply_output_transforms(w, h);
      draw_textured_quad(mixed_tracks_, t_bbox(0, 0, 1, 1), t_bbox(0, 0, 1, 1));
    }
    // Running downwards ends on unit 0, which leaves it the active one for the passes that follow.
    for (int j = mixed_tracks_ - 1; j >= 0; --j) {
      glActiveTexture(GL_TEXTURE0 + j);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl_reset_texture_units();
    if (mixed_tracks_ > 0) use(false);

    // Measured before the final effect runs, so the luminance describes the plain mix and an
    // effect that reads it does not feed on its own result.
    measure_output_luminance();
    apply_final_effect(w, h);
    if (panel_->preview_final_effect()) canvas_texture_ = mixed_output_;
    render_mapped_output(w, h);
    // framebuffer_ was bound above without a matching unbind; clearing the stack ends that.
    FramebufferObject::reset_bind_stack();
  }
  if (config->get_bool("/media/virtual/", "open", true)) send_virtual_camera_frame();
  gl_set_color(colour.r, colour.g, colour.b, colour.a);
  gl_set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void ktv_output_render::apply_final_effect(int width, int height) {
  ktv_final_effect_hook* hook = final_effect_hook();
  if (!hook || final_effect_name == kNoFinalEffect) return;
  // Remembered to tell a drawn result from a failure, since the hook signals failure by returning
  // its input.
  const GLuint input = mixed_output_;
  mixed_output_ = hook->render(input, final_effect_name, *this, width, height);
  // An effect that failed handed the mix back and drew nothing: the history keeps the mix as it is.
  if (history_.empty() || mixed_output_ == input) return;
  // The effect's result is still the read framebuffer: the history keeps final pictures.
  glBindTexture(GL_TEXTURE_2D, history_.back().get());
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void keystone_render_output(GLuint target) {
  if (target == 0) return;
  FramebufferObject framebuffer;
  framebuffer.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target);
  framebuffer.bind();
  glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
  // A copy: the picture replaces what the target held.
  const ktv_gl_enable_scope no_blend(GL_BLEND, false);
  const ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
  ktv_gl_modelview_scope modelview;
  // With an identity matrix the unit rectangle covers the whole target under the caller's 0..1
  // projection, so that projection and the viewport must be set beforehand.
  gl_load_identity();
  draw_textured_rect_d(t_bbox(0, 0, 1, 1), 1, 1, 0, t_outline::none, t_gl_color{1, 1, 1, 1});
  framebuffer.unbind();
}

void ktv_output_render::render_mapped_output(int width, int height) {
  ktv_gl_2d_scope identity;
  // Kept until the next frame's mapping: the grabbers sample it before then, while other users take
  // and fill pooled textures of this frame.
  // The previous one goes back once the new one is lent.
  mapped_output_ = kept_pooled_texture(width, height, GL_BGRA);
  gl_matrix_mode_projection();
  gl_ortho(0, 1, 0, 1, -1, 1);
  gl_matrix_mode_modelview();
  gl_set_viewport_i(0, 0, width, height);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, mixed_output_);
  {
    ktv_gl_enable_scope texturing(GL_TEXTURE_2D, true);
    // The show services do the mapping when they exist, otherwise the plain copy above does. Both
    // take their picture from unit 0, bound just before.
    if (ktv_show_services* show = show_services()) {
      show->keystone_render_output(mapped_output_.get());
    } else {
      keystone_render_output(mapped_output_.get());
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// ---- the output luminance ----

ktv_pooled_texture ktv_output_render::kept_texture(int width, int height) {
  return kept_pooled_texture(width, height, GL_RGBA8);
}

// Overwrites the viewport and both matrices without saving them, so it belongs inside a scope such
// as the one in render_frame, with framebuffer_ bound.
void ktv_output_render::begin_pass(GLuint target, int width, int height) {
  framebuffer_.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target);
  gl_set_viewport_i(0, 0, width, height);
  glClear(GL_COLOR_BUFFER_BIT);
  gl_matrix_mode_projection();
  gl_load_identity();
  gl_ortho(0, 1, 0, 1, -1, 1);
  gl_matrix_mode_modelview();
  gl_load_identity();
}

void ktv_output_render::measure_output_luminance() {
  if (!luminance_request_) return;
  luminance_request_ = false;
  // Created at the first request and then reused, so an output whose luminance nobody reads costs
  // no texture or readback.
  if (!luminance_texture_) {
    luminance_texture_ = kept_pooled_texture(kLuminanceSize, kLuminanceSize, GL_RGBA8);
    luminance_readback_.resize(kLuminanceSize, kLuminanceSize, GL_BGRA);
  }
  begin_pass(luminance_texture_.get(), kLuminanceSize, kLuminanceSize);
  glBindTexture(GL_TEXTURE_2D, mixed_output_);
  // Linear filtering blends at most 2 x 2 texels per sample. At 480 x 270 the 256 samples touch no
  // more than 1024 of 129600 pixels, so the result is an estimate and small bright spots can be
  // missed.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  draw_textured_rect(t_bbox(0, 0, 1, 1), 1, 1, mixed_output_);
  // Without pixels the last luminance stays in place.
  if (const uint8_t* pixels = luminance_readback_.read_origin()) {
    const float l = output_luminance_of_bgra(pixels, kLuminanceSize * kLuminanceSize);
    output_luminance_ = {l, l, l, 1};
  }
  luminance_readback_.unmap();
  // The pass moved framebuffer_ to the small texture; this points it back at the mix for the steps
  // that follow.
  framebuffer_.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, mixed_output_);
}

float ktv_output_render::get_output_luminance() {
  luminance_request_ = true;
  // The weights add up to 1, so a measured grey passes unchanged; they matter only for the drawing
  // colour stored by the constructor, until the first measurement arrives.
  const float l = 0.299f * output_luminance_[0] + 0.587f * output_luminance_[1] + 0.114f * output_luminance_[2];
  luminance_queue_.push_back(l);
  int length = 5;
  {
    ktv_singleton_ref<ktv_configuration> config;
    length = config->get_int("/performance/engine/", "output_luminance_averageing_queue", 5);
  }
  if (static_cast<int64_t>(luminance_queue_.size()) > length) luminance_queue_.pop_front();
  // A queue kept empty by its setting averages nothing: the last measurement stands.
  if (luminance_queue_.empty()) return l;
  return std::accumulate(luminance_queue_.begin(), luminance_queue_.end(), 0.0f) /
         static_cast<float>(luminance_queue_.size());
}

float output_luminance_of_bgra(const uint8_t* pixels, int count) {
  // Guards the division below, which would otherwise be by zero.
  if (count <= 0) return 0;
  uint64_t sum = 0;
  // The fourth byte, alpha, is left out. The first operand is widened so the whole sum runs in 64
  // bits. One pixel of bytes 128, 128, 128 adds 384, which gives 0.375.
  for (int i = 0; i < count; ++i) sum += uint64_t{pixels[4 * i]} + pixels[4 * i + 1] + pixels[4 * i + 2];
  // The sum of the blue, green and red bytes is scaled by 1/1024 per pixel: a white picture measures
  // 765 / 1024 (about 0.747), not 1. Effects reading "outputLuminance1x1" are written for that scale.
  return static_cast<float>(static_cast<double>(sum) / (1024.0 * count));
}
