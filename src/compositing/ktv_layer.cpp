/*
 * Implements a layer of a track: child widgets hold its settings, and the drawing code reads them
 * back to bind the clip's texture and build the matrix it is drawn with. The mode lists and the
 * preview program sit in one class-wide state, whose lists each layer hands to its combo boxes.
 * transform_input gathers slider, pixel and media values for both the matrix and the shown picture
 * size, so the two agree. Changes that need a new blend program raise a mark on the track. Removal
 * runs through the track manager or the track, at once or after a fade.
 */
#include "compositing/ktv_layer.h"

#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "clips/ktv_clip.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "gl/ktv_glslproxy.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_texturepool.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

// The class-wide state of all layers, made by the first live layer.
struct t_layer_class_state {
  // The constructor passes the addresses of these three lists to the combo boxes, so they have to
  // stay in place while layers live.
  wxArrayString render_modes;
  wxArrayString repeats;
  // Entries 0 to 3 are the built-in modes; from 4 on come the presets read from the configuration.
  wxArrayString scale_modes;
  bool affect_preload = true;
  std::unique_ptr<ktv_glslproxy> preview_program;
  bool preview_loaded = false;
};

std::unique_ptr<t_layer_class_state>& class_state() {
  static std::unique_ptr<t_layer_class_state> state;
  return state;
}

const char* const kDefaultOutputLayouts =
    "0, 0, 1920, 1080 / FHD 1\n1920, 0, 1920, 1080 / FHD 2\n0, 0, 3840, 1080 / 2x FHD";

// The comparison is case-sensitive, and the first of several equal entries wins.
int output_index_of(const wxArrayString& list, const wxString& text) {
  const int at = list.Index(text);
  return at == wxNOT_FOUND ? -1 : at;
}

}  // namespace

// ---- class-wide lists ----

void ktv_layer::on_first_instance() {
  auto state = std::make_unique<t_layer_class_state>();
  for (const std::string& name : compositing_mode_tables().layer.names)
    state->render_modes.Add(wxString::FromUTF8(name));
  // The order is fixed by bind_clip_texture, which tests for 1 (X), 2 (Y) and 3 (both).
  for (const char* r : {"No rep", "X rep", "Y rep", "XY rep"}) state->repeats.Add(wxGetTranslation(r));
  // transform_input and apply_scale_preset treat every index from 4 on as a preset, so another
  // built-in mode would need those tests changed. default_layer_scale_mode repeats this list in
  // the same order.
  for (const char* s : {"Fill", "Aspect", "1:1", "Pixelwise"}) state->scale_modes.Add(wxGetTranslation(s));
  ktv_singleton_ref<ktv_configuration> config;
  state->affect_preload = config->get_bool("/windows/misc/", "layer_affect_preload", true);
  const std::string layouts = config->get_string("/windows/misc/", "layer_default_layerpos", kDefaultOutputLayouts);
  size_t start = 0;
  // Splits the text at line feeds, with or without one at the end. For "a\nb" (size 3) start runs
  // 0, 2, 4 and the loop ends after "b". Empty lines are skipped and take no index, so the three
  // default layouts become modes 4, 5 and 6.
  while (start <= layouts.size()) {
    const size_t end = std::min(layouts.find('\n', start), layouts.size());
    const std::string line = layouts.substr(start, end - start);
    if (!line.empty()) state->scale_modes.Add(wxString::FromUTF8(line));
    start = end + 1;
  }
  state->preview_program = std::make_unique<ktv_glslproxy>();
  class_state() = std::move(state);
}

void ktv_layer::on_last_instance() { class_state().reset(); }

bool ktv_layer::affects_preload() { return class_state() && class_state()->affect_preload; }
// This and scale_mode_names dereference the class state unchecked and may be called only while it
// exists; affects_preload answers false without it.
const wxArrayString& ktv_layer::render_mode_names() { return class_state()->render_modes; }
const wxArrayString& ktv_layer::scale_mode_names() { return class_state()->scale_modes; }

// ---- construction ----

ktv_layer::ktv_layer() : chain_choice(370, 434, 0, 64), pixel_x(0), pixel_y(0), pixel_width(0), pixel_height(0) {
  compositing_install_clip_hooks();
  // The order matters: the label list further down follows it, and link_layer_transform_set ties
  // sliders of different layers together by their index here.
  sliders = {&opacity_slider, &translation_x_slider, &translation_y_slider,
             &scale_slider,   &scale_xy_slider,      &rotation_slider};
  pixel_controls = {&pixel_x, &pixel_y, &pixel_width, &pixel_height};
  layout_widgets();
  set_name("Layer - to remove, drag to deletion area");

  const ktv_wptr<ktv_widget> me(this);
  adopt_child("Scale", scale_slider, LAYER_EVENT_SCALE);
  adopt_child("ScaleXY", scale_xy_slider, LAYER_EVENT_SCALE_XY);
  adopt_child("Opacity", opacity_slider, LAYER_EVENT_OPACITY);
  adopt_child("Rotation", rotation_slider, LAYER_EVENT_ROTATION);
  adopt_child("TranslationX", translation_x_slider, LAYER_EVENT_TRANSLATION_X);
  adopt_child("TranslationY", translation_y_slider, LAYER_EVENT_TRANSLATION_Y);
  adopt_child("Reset", reset_button, LAYER_EVENT_RESET);
  copy_to_preload_button.set_parent(me, LAYER_EVENT_COPY_TO_PRELOAD);
  adopt_child("Mode", mode_combo, LAYER_EVENT_MODE);
  // Scale mode, tiling and the pixel controls have no layer event of their own: their values are
  // read when the matrix is built or the texture is bound.
  adopt_child("AspectMode", scale_mode_combo, KTV_MARKER_ACTIVE);
  adopt_child("Tiling", repeat_combo, KTV_MARKER_ACTIVE);
  adopt_child("Chain", chain_choice, LAYER_EVENT_CHAIN);
  delete_button.set_parent(me, LAYER_EVENT_DELETE);
  adopt_child("PX", pixel_x, KTV_MARKER_ACTIVE);
  adopt_child("PY", pixel_y, KTV_MARKER_ACTIVE);
  adopt_child("SX", pixel_width, KTV_MARKER_ACTIVE);
  adopt_child("SY", pixel_height, KTV_MARKER_ACTIVE);
  adopt_child("Pivot_r", pivot_right, LAYER_EVENT_PIVOT_RIGHT);
  adopt_child("Pivot_l", pivot_left, LAYER_EVENT_PIVOT_LEFT);

  scale_slider.set_value_range(0, 500);
  scale_xy_slider.set_value_range(0, 1);
  translation_x_slider.set_value_range(-1, 1);
  translation_y_slider.set_value_range(-1, 1);
  rotation_slider.set_value_range(0, 360);
  const char* const labels[] = {"Opacity", "TranslationX", "TranslationY", "Scale", "ScaleXY", "Rotation"};
  for (size_t i = 0; i < sliders.size(); ++i) {
    sliders[i]->set_label(labels[i]);
    // Each slider is linked to the one before it; the first has no predecessor.
    if (i > 0) sliders[i]->link(sliders[i - 1]);
  }

  const t_layer_class_state& state = *class_state();
  reset_button.set_label(wxGetTranslation("Reset").utf8_string());
  copy_to_preload_button.set_label(wxGetTranslation("Copy to Preload").utf8_string());
  reset_button.bbox.x2 = state.affect_preload ? 10.0f : 5.0f;

  mode_combo.set_elements(&state.render_modes);
  mode_combo.set_visible_rows(10);
  scale_mode_combo.set_elements(&state.scale_modes);
  scale_mode_combo.set_visible_rows(static_cast<int64_t>(state.scale_modes.size()));
  repeat_combo.set_elements(&state.repeats);
  repeat_combo.set_visible_rows(4);
  last_render_mode = mode_combo.get_selection();
  const char* const pixel_labels[] = {"PX", "PY", "SX", "SY"};
  for (size_t i = 0; i < pixel_controls.size(); ++i) pixel_controls[i]->set_caption(pixel_labels[i]);

  // Runs after the combo boxes have received their lists, because it makes selections in them.
  apply_default_settings();
  reset_pixel_rect();
}

// Lets go of the clip first, then of the preload after a last copy_to_preload, then of the track.
// track_ is emptied before the rebuild and the call goes through a local handle, so whatever the
// rebuild reaches finds no track through this layer.
ktv_layer::~ktv_layer() {
  if (ktv_clip* clip = clip_.raw()) clip->register_layer(ktv_wptr<ktv_layer>(this), false);
  clip_.reset();
  if (preload_) copy_to_preload(false);
  preload_.reset();
  const ktv_wptr<ktv_track> track = track_;
  track_.reset();
  if (track) track->rebuild_transform_set();
}

// ---- clip, preload, track ----

void ktv_layer::set_clip(const ktv_wptr<ktv_clip>& clip) {
  const ktv_wptr<ktv_layer> me(this);
  // clip_ is emptied before the old clip is told, so shows_clip already answers false if it is
  // asked during that call. Setting the same clip again unregisters it and registers it anew.
  if (ktv_clip* old = clip_.raw()) {
    clip_.reset();
    old->register_layer(me, false);
  }
  if (clip) clip->register_layer(me, true);
  clip_ = clip;
  // The pixel rectangle of the old clip is dropped as well, since its ranges and size follow the
  // media.
  mark_track_for_recompile();
  reset_pixel_rect();
}

ktv_wptr<ktv_clip> ktv_layer::get_clip() { return clip_; }

// A layer without a clip answers false even when asked about an empty handle.
bool ktv_layer::shows_clip(const ktv_wptr<ktv_clip>& clip) { return clip_ && clip_.raw() == clip.raw(); }

void ktv_layer::set_preload(const ktv_wptr<ktv_preloadclip>& preload) {
  preload_ = preload;
  send_motorfader_feedback();
}

void ktv_layer::set_track(const ktv_wptr<ktv_track>& track) { track_ = track; }

void ktv_layer::mark_track_for_recompile() {
  if (ktv_track* track = track_.raw()) track->blend_rebuild = true;
}

// ---- settings ----

float ktv_layer::get_opacity() const { return opacity_slider.getValue(); }
// Slider 0.2 is scale 1 and slider 1 is scale 5. The lower limit keeps the scale above zero when
// the slider stands at 0.
float ktv_layer::get_scale() const { return std::max(1e-7f, 5.0f * scale_slider.getValue()); }
float ktv_layer::get_scale_xy() const { return std::max(1e-7f, scale_xy_slider.getValue()); }
// Slider 0 is -180 degrees, 0.5 is 0 and 1 is 180.
float ktv_layer::get_rotation_degrees() const { return rotation_slider.getValue() * 360.0f - 180.0f; }

// Maps slider 0 to 1 onto -1 to 1: 0.5 is no shift, 0.75 is 0.5.
void ktv_layer::get_translation(double out[2]) const {
  out[0] = static_cast<float>(2.0 * translation_x_slider.getValue() - 1.0);
  out[1] = static_cast<float>(2.0 * translation_y_slider.getValue() - 1.0);
}

t_pixel_rect ktv_layer::get_pixel_rect() const {
  return {pixel_x.get_value(), pixel_y.get_value(), pixel_width.get_value(), pixel_height.get_value()};
}

void ktv_layer::set_transform_set_member(bool member) {
  // The choice reports the change; the track then links its transform set anew.
  chain_choice.setValue(member ? 1.0f : 0.0f);
}

void ktv_layer::apply_default_settings() {
  ktv_singleton_ref<ktv_configuration> config;
  const float opacity = static_cast<float>(config->get_double("/windows/misc/", "layer_default_fadein_value", 1.0));
  // In slider units these are the neutral settings: rotation 0.5 is 0 degrees, translation 0.5 is
  // no shift, scale 0.2 is factor 1 and scale_xy 0.5 treats both axes alike. Only the opacity
  // comes from the configuration.
  const std::pair<ktv_slider_ext*, float> defaults[] = {
      {&opacity_slider, opacity},    {&rotation_slider, 0.5f}, {&translation_x_slider, 0.5f},
      {&translation_y_slider, 0.5f}, {&scale_slider, 0.2f},    {&scale_xy_slider, 0.5f},
  };
  for (const auto& [slider, v] : defaults) slider->setValue(v);
  // A reset also takes the layer out of the transform set.
  chain_choice.setValue(0);
  for (const auto& [slider, v] : defaults) slider->set_default_value(v);
  reset_pixel_rect();
  // Scale and repeat mode are stored as list positions, the render mode as a name. Reordering the
  // first two lists would therefore change what a stored setting means.
  scale_mode_combo.set_selection(config->get_int("/windows/misc/", "scalemode", default_scale_mode()));
  repeat_combo.set_selection(config->get_int("/windows/misc/", "repeatmode", 0));
  const wxArrayString& modes = render_mode_names();
  if (!modes.empty()) {
    const wxString wanted =
        wxString::FromUTF8(config->get_string("/windows/misc/", "layer_blitmode", modes[0].utf8_string()));
    const int at = output_index_of(modes, wanted);
    // A configured name that is not in the list leaves the current selection as it is.
    if (at >= 0) mode_combo.set_selection(at);
  }
  place_pivots();
}

// Copies sliders, modes and the pixel rectangle, but neither the clip, the preload nor the
// membership in the transform set. Ranges of the pixel controls can only grow here: 0 to 1920
// merged with 0 to 7680 gives 0 to 7680.
void ktv_layer::copy_settings_from(ktv_layer& other) {
  rotation_slider.setValue(other.rotation_slider.getValue());
  translation_y_slider.setValue(other.translation_y_slider.getValue());
  translation_x_slider.setValue(other.translation_x_slider.getValue());
  opacity_slider.setValue(other.opacity_slider.getValue());
  scale_slider.setValue(other.scale_slider.getValue());
  scale_xy_slider.setValue(other.scale_xy_slider.getValue());
  mode_combo.set_selection(other.get_render_mode());
  scale_mode_combo.set_selection(other.get_scale_mode());
  repeat_combo.set_selection(other.get_repeat_mode());
  for (size_t i = 0; i < pixel_controls.size(); ++i) {
    ktv_intcontrol& mine = *pixel_controls[i];
    const ktv_intcontrol& theirs = *other.pixel_controls[i];
    // The template's ranges may be narrower than the copied rectangle (it has no media).
    mine.set_range(std::min(mine.min, theirs.min), std::max(mine.max, theirs.max), mine.step);
    mine.set_value(theirs.get_value());
  }
  place_pivots();
}

void ktv_layer::set_scale_mode_one_to_one() {
  // The list holds translated texts, so the search has to use the translated one too.
  const int at = output_index_of(scale_mode_names(), wxGetTranslation("1:1"));
  if (at >= 0) scale_mode_combo.set_selection(at);
  mark_track_for_recompile();
}

// Needs no class state, unlike ktv_layer::default_scale_mode, so it can be asked before any layer
// exists. The answer is 1 unless the current language has the same word for "Fill" and "Aspect";
// then the first match, 0, is taken.
int default_layer_scale_mode() {
  const char* names[] = {"Fill", "Aspect", "1:1", "Pixelwise"};
  const wxString aspect = wxGetTranslation("Aspect");
  for (int i = 0; i < 4; ++i) {
    if (wxGetTranslation(names[i]) == aspect) return i;
  }
  return -1;
}

const char* default_output_layouts() { return kDefaultOutputLayouts; }

int ktv_layer::default_scale_mode() const {
  // Falls back to entry 0, "Fill", when the text is not found.
  return std::max(0, output_index_of(scale_mode_names(), wxGetTranslation("Aspect")));
}

// The larger of output and media sets the limits on each axis. A 1920 wide output with 1280 wide
// media gives x from -1920 to 1920 and a width from 0 to 7680.
void ktv_layer::set_pixel_ranges(int media_width, int media_height) {
  int W = 0, H = 0;
  compositing_render_size(W, H);
  const int x = std::max(W, media_width), y = std::max(H, media_height);
  pixel_x.set_range(-x, x, 1);
  pixel_y.set_range(-y, y, 1);
  pixel_width.set_range(0, 4 * x, 1);
  pixel_height.set_range(0, 4 * y, 1);
}

// Puts the rectangle at the origin with the media's own size. Without media the size is 0 x 0 and
// the ranges follow the output alone. The ranges are set first, so that the new values lie inside
// them.
void ktv_layer::reset_pixel_rect() {
  const ktv_cached_media* m = clip_ ? clip_->media : nullptr;
  const int mw = m ? m->width() : 0, mh = m ? m->height() : 0;
  set_pixel_ranges(mw, mh);
  pixel_x.set_value(0);
  pixel_y.set_value(0);
  pixel_width.set_value(mw);
  pixel_height.set_value(mh);
}

// ---- per frame ----

t_layer_transform_input ktv_layer::transform_input() const {
  t_layer_transform_input in;
  ktv_clip* clip = clip_.raw();
  ktv_cached_media* m = clip ? clip->media : nullptr;
  // Without media the caller gets the default-constructed input, with no output size or slider
  // value filled in.
  if (!m) return in;
  in.media_width = m->width();
  in.media_height = m->height();
  int W = 0, H = 0;
  compositing_render_size(W, H);
  in.output_width = in.render_width = W;
  in.output_height = in.render_height = H;
  if (clip->get_type() == WIDGET_TYPE_PRELOADCLIP) {
    if (const auto* preload = dynamic_cast<const ktv_preloadclip*>(clip)) in.unopened_preload = !preload->is_opened();
  }
  // Scale, scale_xy and rotation are handed over as raw slider values, whereas the translation is
  // already mapped to -1 to 1.
  in.scale = scale_slider.getValue();
  in.scale_xy = scale_xy_slider.getValue();
  in.rotation = rotation_slider.getValue();
  double t[2];
  get_translation(t);
  in.translate_x = t[0];
  in.translate_y = t[1];
  // Repeats the scale mapping in double precision. Slider values 0.2 and 0.5 give s = 1 and v = 1,
  // so the media is asked for (1, 1); scale_xy 0.75 gives v = 1.5 and asks for about (1.5, 0.667),
  // one axis growing as the other shrinks. The lower limits also keep s / v from dividing by zero.
  const double s = std::max(1e-7, 5.0 * in.scale);
  const double v = 2 * std::max(1e-7, static_cast<double>(in.scale_xy));
  const auto [r0, r1] = m->get_render_scale(s * v, s / v);
  in.render_scale_x = r0;
  in.render_scale_y = r1;
  in.scale_mode = get_scale_mode();
  // The upper bound matters because the list's length depends on the configured presets: a stored
  // index may lie past its end, and then no preset text is set.
  if (in.scale_mode >= 4 && in.scale_mode < static_cast<int>(scale_mode_names().size()))
    in.preset = scale_mode_names()[in.scale_mode].utf8_string();
  in.pixels = get_pixel_rect();
  return in;
}

std::array<double, 2> ktv_layer::shown_picture_size() const {
  const t_layer_transform_input in = transform_input();
  return layer_shown_picture_size(layer_transform_matrix(in), in.output_width, in.output_height);
}

void ktv_layer::apply_scale_preset() {
  if (!clip_ || !clip_->media) return;
  const int mode = get_scale_mode();
  if (mode < 4 || mode >= static_cast<int>(scale_mode_names().size())) return;
  // The matrix takes the rectangle from the preset's text itself; the controls show it.
  if (const auto preset = parse_layer_preset(scale_mode_names()[mode].utf8_string())) {
    // Same order as pixel_controls: x, y, width, height. A control is written only when its value
    // differs, as this runs for each preview drawn with uniforms. A preset text that does not
    // parse leaves the controls alone.
    const int values[] = {preset->x, preset->y, preset->width, preset->height};
    for (size_t i = 0; i < pixel_controls.size(); ++i)
      if (pixel_controls[i]->get_value() != values[i]) pixel_controls[i]->set_value(values[i]);
  }
}

t_layer_matrix ktv_layer::get_transform_matrix() const {
  if (!clip_ || !clip_->media) {
    // A layer without a picture shows nothing: whatever the unit held before (the track's own
    // target, the last clip) must not be sampled in its place.
    glBindTexture(GL_TEXTURE_2D, g_tex_transparent);
    return identity_layer_matrix();
  }
  // Although const, this changes GL state: the texture goes to whichever unit is active, so the
  // caller must select the unit first.
  bind_clip_texture();
  return layer_transform_matrix(transform_input());
}

GLuint ktv_layer::bind_clip_texture() const {
  const GLuint texture = clip_ ? clip_->clip_texture : 0;
  if (texture == 0) {
    // No picture yet (a video before its first decoded frame): the unit shows black this frame,
    // never what it held before.
    glBindTexture(GL_TEXTURE_2D, g_tex_black);
    return g_tex_black;
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  // Mode 1 repeats along S and clamps T, mode 2 the reverse, mode 3 repeats both and mode 0 clamps
  // both. Wrap modes belong to the texture object, not to the unit, so they stay with the clip's
  // texture until the next layer binds it.
  const int mode = get_repeat_mode();
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode == 1 || mode == 3 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode == 2 || mode == 3 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  return texture;
}

void ktv_layer::render_clip() {
  if (clip_) clip_->render();
}

void ktv_layer::bring_clip_to_front() {
  if (clip_) compositing_liveeditor_bring_to_front(*clip_);
}

// ---- preview ----

void ktv_layer::render_preview(int width, int height) {
  if (!clip_) return;
  // Passing true makes the base class bracket the draw with bind_preview_uniforms, which is how
  // the layer's transform and opacity get into the picture.
  render_texture_to_preview(clip_->clip_texture, width, height, true);
}

void ktv_layer::bind_preview_uniforms(bool bind) {
  t_layer_class_state& state = *class_state();
  if (!bind) {
    state.preview_program->use(false);
    // Unit 0 is made active before unbinding, so the texture bound below for the preview is the
    // one released.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }
  if (!state.preview_loaded) {
    // The flag is raised before loading, so shaders that fail to load are not tried again at each
    // preview.
    state.preview_loaded = true;
    state.preview_program->load_shaders("ktv_layer::ktv_layer", "shaders/layer_preview.vert",
                                        "shaders/layer_preview.frag");
  }
  ktv_glslproxy& program = *state.preview_program;
  // glUniform calls act on the program in use, so it has to be switched on before the uniforms are
  // set.
  program.use(true);
  // get_transform_matrix binds to the active unit, and the sampler is set to unit 0; both must
  // name the same one.
  glActiveTexture(GL_TEXTURE0);
  apply_scale_preset();
  const t_layer_matrix m = get_transform_matrix();  // binds the clip texture on unit 0
  glUniform1i(program.get_uniform_location("layer_texture"), 0);
  glUniform1f(program.get_uniform_location("opacity"), get_opacity());
  glUniformMatrix4fv(program.get_uniform_location("layer_transform_matrix"), 1, GL_FALSE, m.data());
}

// ---- fades ----

void ktv_layer::fade_in(int ms) {
  // KTV_MARKER_ACTIVE stands for the configured fade time here, not for a duration.
  if (ms == KTV_MARKER_ACTIVE) {
    ktv_singleton_ref<ktv_configuration> config;
    ms = config->get_int("/windows/misc/", "layer_default_fadein", 500);
  }
  // At 100 ms or less there is no fade and the opacity keeps its value.
  if (ms <= 100) return;
  // Read before the slider goes to 0, because it is where the ramp ends: a layer at 0.8 starts at
  // 0 and climbs back to 0.8 within ms.
  const float o = opacity_slider.getValue();
  opacity_slider.setValue(0);
  opacity_slider.get_animation().start(static_cast<double>(frame_clock_millis()), 0, 0, ms, o, ANIMATION_RAMP);
}

// The manager removes the layer; without one its own track does.
static bool remove_through_manager(ktv_layer& layer) {
  const ktv_wptr<ktv_layer> me(&layer);
  if (g_trackmanager) return g_trackmanager->remove_layer(me);
  const ktv_wptr<ktv_track> track = layer.get_track();
  return track && track->remove_layer(me);
}

// Without a manager there is no active track to ask for, so the layer's own track is cleared.
static void clear_active_track(ktv_layer& layer) {
  if (g_trackmanager) {
    g_trackmanager->clear_active_track();
  } else if (const ktv_wptr<ktv_track> track = layer.get_track()) {
    track->clear();
  }
}

// With the control key held, the active track is cleared instead of fading this one layer.
// Otherwise the fade uses the same configured time as fade_in.
void ktv_layer::fade_out_and_remove() {
  if (widget_control_down()) {
    clear_active_track(*this);
    return;
  }
  int ms;
  {
    // The inner block gives the configuration reference back before the layer may be removed
    // below.
    ktv_singleton_ref<ktv_configuration> config;
    ms = config->get_int("/windows/misc/", "layer_default_fadein", 500);
  }
  if (ms <= 100) {
    // Removal may end this object's life, so no member is touched afterwards.
    remove_through_manager(*this);
    return;
  }
  const double now = static_cast<double>(frame_clock_millis());
  opacity_slider.get_animation().start(now, opacity_slider.getValue(), 0, ms, 0, ANIMATION_RAMP);
  // The ramp only lowers the opacity; the removal itself comes when this condition delivers
  // LAYER_EVENT_FADED_OUT to on_child_event after the same ms.
  add_condition(widget_condition_millis_after(frame_clock_millis() + ms), ktv_wptr<ktv_widget>(this),
                LAYER_EVENT_FADED_OUT, true);
}

// ---- events and drops ----

void ktv_layer::on_child_event(const t_widget_event& event) {
  const int32_t id = event.child();
  // Handled ahead of the clip check, so a layer without a clip can still join or leave a transform
  // set. The events below are ignored without a clip.
  if (id == LAYER_EVENT_CHAIN) {
    if (track_) track_->rebuild_transform_set();
    return;
  }
  if (!clip_) return;
  const t_widget_event_kind kind = event.kind;
  switch (id) {
    case LAYER_EVENT_RESET:
      if (button_event_is_click(kind) || kind == t_widget_event_kind::VALUE_CHANGED) apply_default_settings();
      break;
    case LAYER_EVENT_PIVOT_RIGHT:
    case LAYER_EVENT_PIVOT_LEFT:
      if (kind == t_widget_event_kind::POINTER_DRAG || button_event_is_click(kind))
        scale_from_pivot(id == LAYER_EVENT_PIVOT_RIGHT ? pivot_right : pivot_left);
      break;
    // The render mode's statement is part of the blend program's text, so a new selection needs a
    // rebuild, whereas the opacity is a uniform.
    case LAYER_EVENT_MODE:
      if (combo_event_is_selection(kind)) mark_track_for_recompile();
      break;
    case LAYER_EVENT_DELETE:
      if (button_event_is_click(kind)) fade_out_and_remove();
      break;
    case LAYER_EVENT_COPY_TO_PRELOAD:
      if (button_event_is_click(kind)) copy_to_preload(true);
      break;
    case LAYER_EVENT_FADED_OUT:
      remove_through_manager(*this);
      break;
    default:
      break;
  }
}

// Acts only when dropped on a LINKSUNTEN widget. With the control key held it clears the active
// track and answers true. Otherwise a layer without a preload is removed and one with a preload
// stays; the answer is false in both cases.
bool ktv_layer::drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t) {
  ktv_widget* target = onto.raw();
  if (!target || target == this || target->get_type() != WIDGET_TYPE_LINKSUNTEN) return false;
  if (widget_control_down()) {
    clear_active_track(*this);
    return true;
  }
  if (!preload_) remove_through_manager(*this);
  return false;
}

// ---- transform sets ----

void ktv_layer::link_layer_transform_set(const std::vector<ktv_wptr<ktv_layer>>& layers) {
  std::vector<ktv_layer*> members;
  for (const auto& l : layers) {
    if (!l) continue;
    // Links are cleared on every layer given, members or not, so a layer that has just left the
    // set keeps none of its old ones.
    for (ktv_slider_ext* s : l->sliders) s->clear_members();
    if (l->is_transform_set_member()) members.push_back(l.raw());
  }
  // A single member has no other to be linked with, and its old links are already gone.
  if (members.size() < 2) return;
  // Six is the number of entries in sliders; k picks the same setting in each layer.
  for (size_t k = 0; k < 6; ++k) {
    for (ktv_layer* m : members) {
      // Each slider gets its counterparts in the other layers, not itself. With members A, B and
      // C, A's opacity slider lists those of B and C, and B's lists those of A and C.
      std::vector<ktv_wptr<ktv_widget>> group;
      for (ktv_layer* other : members)
        if (other != m) group.emplace_back(other->sliders[k]);
      m->sliders[k]->set_members(group);
    }
  }
}
