#pragma once
// ktv_effectbase: one GLSL effect, its compiled program and what its sources declared about
// themselves (ktv_effect_declarations.h), with the state it keeps per owner.
//
// An owner is the widget an effect renders for: a clip, a preload clip or the output render. Per
// owner the effect keeps the parameter widgets that hold the owner's slider and colour values, and
// the owner's accumulation textures. apply() binds every texture and sets every uniform for one owner;
// the effect manager then draws the quad into its framebuffer and calls end_apply().
//
// A slider parameter is a ktv_slider_ext, a colour parameter a ktv_colorpicker.
//
// Ownership: the effect creates its parameter widgets and deletes them (release_instance or its own
// destruction); the maps hold weak pointers. Accumulation textures come from the media cache's pool
// and go back there. Auxiliary pictures are media of the media cache.
//
// GUI thread only, with the shared GL context current.

#include "core/ktv_ptr.h"
#include "effects/ktv_effect_declarations.h"
#include "gl/ktv_glslproxy.h"
#include "media/ktv_pooled_texture.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

class ktv_widget;
class ktv_cached_media;
class TiXmlElement;

// The program's private folder for effect pictures, inside the system's temporary folder, made with
// mkdtemp (only this user can reach it) at the first call, ending with "/". Empty when it cannot be
// made.
const std::string& effect_texture_folder();
// Deletes that folder with everything in it (the effect manager's end).
void remove_effect_texture_folder();

// What an effect reads of the output render: the delayed output picture n (the "ktv_tex_render_"
// textures) and the output's luminance ("outputLuminance1x1"). The output render installs it; without
// it, or while it answers nothing, the texture is 0 and the luminance 0.
struct t_effect_output_source {
  std::function<GLuint(int offset)> delayed_output_texture;
  std::function<float()> output_luminance;
};
void effects_set_output_source(t_effect_output_source source);

// The size an effect renders at and the owner's widgets are created for.
using t_fx_size = std::array<double, 2>;

class ktv_effectbase : public ktv_glslproxy {
 public:
  explicit ktv_effectbase(std::string name);
  // Deletes the parameter widgets it made and returns every accumulation texture to the pool.
  virtual ~ktv_effectbase();
  ktv_effectbase(const ktv_effectbase&) = delete;
  ktv_effectbase& operator=(const ktv_effectbase&) = delete;

  // Loads and compiles the effect.
  virtual bool load() = 0;
  // Binds the textures and sets the uniforms for the owner inside the caller's framebuffer; size is
  // what the accumulation textures are made at. On true the program stays in use for the draw; on
  // false the program is off and the black texture is bound on the active unit.
  virtual bool apply(ktv_cached_media* media, GLuint input_texture, ktv_wptr<ktv_widget> owner, t_fx_size size);
  virtual void release_instance(ktv_wptr<ktv_widget> owner);
  virtual void release_instance_textures(ktv_wptr<ktv_widget> owner);

  // After the draw, success or not: resets the texture units, switches the program off, and makes
  // what the draw wrote into the accumulation buffers the picture the next apply reads.
  void end_apply();

  void ensure_instance(ktv_wptr<ktv_widget> owner);
  // The owner's parameter widget at index over all parameters; empty outside 0 .. count - 1.
  ktv_wptr<ktv_widget> get_param_widget(ktv_wptr<ktv_widget> owner, int index);
  // The same over the owner's colour parameters only, and over its sliders only.
  ktv_wptr<ktv_widget> get_color_widget(ktv_wptr<ktv_widget> owner, int index);
  ktv_wptr<ktv_widget> get_slider_widget(ktv_wptr<ktv_widget> owner, int index);
  void save_params(ktv_wptr<ktv_widget> owner, TiXmlElement* element);
  void load_param(ktv_wptr<ktv_widget> owner, int index, const TiXmlElement* element, uint32_t flag);
  // base + "/param/" + (i + 1): a slider's value (0..1); a colour's seven channels (0..1) below it,
  // named in lower case ("red", "green", "blue", "alpha", "hue", "saturation", "value").
  void collect_param_values(const std::string& base, std::map<std::string, float>& values, ktv_wptr<ktv_widget> owner);

  bool has_patch_stages() const { return has_patch_stages_; }
  bool uses_frame_offsets() const { return declarations_.uses_frame_offsets; }
  const std::string& get_name() const { return name_; }
  int get_param_count() const { return static_cast<int>(declarations_.params.size()); }
  // Width and height of every texture bound by the last apply, in unit order.
  const std::vector<int>& texture_sizes() const { return texture_sizes_; }
  const t_effect_declarations& declarations() const { return declarations_; }

  // Reads one stage source's declarations into the effect's lists (ktv_effect_declarations.h).
  bool parse_uniform_declarations(const std::string& source, std::string& error);

  // GL_MAX_DRAW_BUFFERS (no more than GL_MAX_COLOR_ATTACHMENTS), asked once per run.
  static int max_draw_buffers();

 protected:
  // Forgets every declaration and the per-owner state that belongs to them (a new load attempt).
  void reset_declarations();
  // This effect's own folder for its pictures: made on first use, unique in this run.
  const std::string& texture_folder();

  t_effect_declarations declarations_;
  bool has_patch_stages_ = false;

 private:
  using owner_key = const void*;
  struct t_owner_widgets {
    std::vector<ktv_wptr<ktv_widget>> params, colours, sliders;
  };
  bool refuse();
  // Gives the effect's pictures back to the media cache.
  void release_pictures();
  void delete_widgets(t_owner_widgets& widgets);
  void release_textures_of(owner_key key);

  std::string name_;
  std::string texture_folder_;
  std::vector<int> texture_sizes_;
  std::map<owner_key, t_owner_widgets> widgets_;
  // The textures the draw writes for accumulation buffers, per owner by buffer number; end_apply
  // swaps them with the ones the draw read, so no texture is read and written by the same draw.
  std::map<owner_key, std::vector<ktv_pooled_texture>> accumulation_targets_;
  // The textures the draw reads for accumulation buffers, per owner and per declaration (its place
  // in declarations_.textures), by buffer number (none = not made yet).
  std::map<owner_key, std::map<size_t, std::vector<ktv_pooled_texture>>> accumulation_reads_;
  owner_key applied_owner_ = nullptr;
};
