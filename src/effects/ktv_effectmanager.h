#pragma once
// ktv_effectmanager: the one registry of effects. It finds the effect packs below the "effects/"
// folder, makes and loads one ktv_fxpack per pack, keeps them by name, offers the name lists that
// choosers show, and renders a texture through a named effect for an owner (renderWithFx).
//
// Names: "sys_..." are the program's own effects (media decode shaders, the visual finaliser) and
// are listed nowhere; "transition_..." are listed among the transitions only; every other name is an
// operator effect, listed sorted without regard to case. A pack file whose name begins with "_" is
// inactive. Of two packs with one name the later found answers lookups; both stay owned. The
// shipped FFmpeg decode shaders give the picture bottom row first, as the layers draw it: they read
// the top-row-first stream texture with the rows reversed, so a clip needs no pass of its own.
//
// Every per-owner effect operation goes through the manager by effect name; an unknown name logs
// FX002, a pack that does not load FX003, and the operation does nothing. A broken pack is loaded
// once per reload; later lookups only log.
//
// One instance, g_effectmanager, from the main canvas's GL initialisation to its shut-down. GUI
// thread only, with the shared GL context current.

#include "core/ktv_ptr.h"
#include "effects/ktv_fxpack.h"

#include <GL/glew.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class FramebufferObject;
class ktv_cached_media;
class ktv_widget;
class TiXmlElement;

// Whether a pack file is loaded and under which effect name: the file name without its extension,
// for the extensions "fxpack" and "zip" (case-sensitive), unless the name begins with "_".
std::optional<std::string> effect_name_of_pack_file(const std::string& path);

// The size renderWithFx renders at for an owner (a size of 0 means the output render size): preload
// clips at most 512 pixels wide by halving (unless full size), clips at the given size, the output
// render at the render size, other owners 0 x 0. Throws "Null pointer" for an empty owner.
std::pair<int, int> fx_render_size(const ktv_widget* owner, double width, double height, int render_width,
                                   int render_height);

// Every file below the folder, subfolders included, hidden ones left out, in the order the file
// system gives them.
std::vector<std::string> list_effect_pack_files_in(const std::string& folder);

class ktv_effect_final_hook;

class ktv_effectmanager {
 public:
  // Loads the packs below app_relative_path("effects/").
  ktv_effectmanager();
  // Loads the packs below the folder.
  explicit ktv_effectmanager(std::string effects_folder);
  ~ktv_effectmanager();
  ktv_effectmanager(const ktv_effectmanager&) = delete;
  ktv_effectmanager& operator=(const ktv_effectmanager&) = delete;

  void reload_effects();
  // Every file below the effects folder, subfolders included, hidden ones left out.
  std::vector<std::string> list_effect_pack_files();
  bool find_shader(const std::string& name);
  // The pack registered under the name; null for an unknown name.
  ktv_fxpack* get_effect(const std::string& name);
  void register_effect(const std::string& name, std::unique_ptr<ktv_fxpack> pack);
  void clear_effects();
  // Offers every pack's name; on a choice the name becomes it and the answer is true.
  bool ask_shader_replacement(std::string& name);
  bool uses_several_textures(const std::string& name);
  // The effect exists and samples frames beside the current one ("ktv_tex_plus_<n>", "ktv_tex_minus_<n>").
  bool uses_neighbour_frames(const std::string& name);
  // The effect is loaded and its picture is a function of the texture coordinate alone, whatever
  // size it renders at: it keeps no accumulation buffers, samples no neighbour frames, and reads the
  // footage size only where that is the media's (a pass given the media; for a pass over an input
  // texture it is the input's size, which follows the pass). The other size built-ins do not follow
  // the pass (viewport: the render size; texel steps and maxU/V: 1). Logs nothing: a name that is not
  // registered or did not load is simply not such an effect.
  bool keeps_its_look_at_any_size(const std::string& name, bool given_media) const;

  // The owner's picture through the effect: the result texture (valid for this frame), the
  // transparent texture when the effect refused this frame, nothing when the effect does not exist
  // or does not load. The manager's framebuffer stays bound.
  std::optional<GLuint> renderWithFx(ktv_cached_media* media, GLuint input_texture, const std::string& name,
                                     ktv_wptr<ktv_widget> owner, t_fx_size size);
  std::pair<int, int> get_fx_render_size(ktv_wptr<ktv_widget> owner, t_fx_size size);

  int get_param_count(const std::string& name);
  ktv_wptr<ktv_widget> get_param_widget(const std::string& name, ktv_wptr<ktv_widget> owner, int index);
  ktv_wptr<ktv_widget> get_color_widget(const std::string& name, ktv_wptr<ktv_widget> owner, int index);
  void save_params(const std::string& name, ktv_wptr<ktv_widget> owner, TiXmlElement* element);
  void load_param(const std::string& name, int index, ktv_wptr<ktv_widget> owner, const TiXmlElement* element,
                  uint32_t flag);
  void collect_param_values(const std::string& base, const std::string& name, std::map<std::string, float>& values,
                            ktv_wptr<ktv_widget> owner);
  void release_owner(ktv_wptr<ktv_widget> owner);
  void release_owner_textures(ktv_wptr<ktv_widget> owner);

  const std::vector<std::string>& get_effect_names() const { return effect_names_; }
  const std::vector<std::string>& get_transition_names() const { return transition_names_; }
  const std::vector<std::unique_ptr<ktv_fxpack>>& effects() const { return effects_; }
  const std::string& effects_folder() const { return effects_folder_; }

 private:
  std::vector<std::string> effect_names_;
  std::vector<std::string> transition_names_;
  std::vector<std::unique_ptr<ktv_fxpack>> effects_;
  std::map<std::string, ktv_fxpack*> effects_by_name_;
  std::string effects_folder_;
  std::unique_ptr<FramebufferObject> framebuffer_;
  std::unique_ptr<ktv_effect_final_hook> final_hook_;
};

extern ktv_effectmanager* g_effectmanager;
