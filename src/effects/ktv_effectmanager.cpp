/*
 * Finds the effect packs in a folder, keeps them by name and renders one effect for one owner into
 * a pooled texture. reload_effects fills the list that owns the packs, and a map of raw pointers
 * into it serves the lookups, so a pointer from get_effect lasts only until the next reload. Calls
 * that need a pack's declarations or parameters go through find_shader first, which loads the pack
 * on demand. renderWithFx settles the size, prepares the shared framebuffer, and then runs apply,
 * the draw and end_apply in that order inside one matrix scope.
 */
#include "effects/ktv_effectmanager.h"

#include "effects/ktv_effect_final_hook.h"

#include "core/ktv_dialog_provider.h"
#include "core/ktv_folders.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_menu_commands.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_media_user.h"
#include "media/ktv_texturepool.h"
#include "media/ktv_unattended_load.h"
#include "widgets/ktv_widget.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <stdexcept>

ktv_effectmanager* g_effectmanager = nullptr;

namespace {
// The manager that the "Reload Shaders" command reloads: the latest made; it unbinds the command.
const ktv_effectmanager* reload_command_owner = nullptr;
}  // namespace

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for the bytes of non-ASCII UTF-8 text.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// rfind with position 0 can match only at the start, so the rest of the text is not searched.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Without a host both values stay 0, and an owner that takes the output size then gets 0 x 0.
void render_size(int& width, int& height) {
  width = height = 0;
  if (ktv_host* host = ktv_get_host()) host->host_render_size(width, height);
}

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

// Restores the matrices and returns the temporaries of the pass, also when the pass throws.
struct t_fx_pass_scope {
  // Sets up a projection in which the unit square fills the viewport, so the quads can be given in
  // 0..1. Both matrix stacks are pushed first, which lets the caller's matrices come back
  // unchanged.
  t_fx_pass_scope() {
    gl_matrix_mode_modelview();
    gl_push_matrix();
    gl_load_identity();
    gl_matrix_mode_projection();
    gl_push_matrix();
    gl_load_identity();
    gl_ortho(0, 1, 0, 1, -1, 1);
    gl_matrix_mode_modelview();
  }
  // Each pop acts on the stack selected just before it, so the mode switches must stay paired with
  // the pops. The modelview stack is the selected one afterwards.
  ~t_fx_pass_scope() {
    gl_matrix_mode_projection();
    gl_pop_matrix();
    gl_matrix_mode_modelview();
    gl_pop_matrix();
    if (g_globalmediacache) g_globalmediacache->release_untagged_pooled_textures();
  }
  t_fx_pass_scope(const t_fx_pass_scope&) = delete;
  t_fx_pass_scope& operator=(const t_fx_pass_scope&) = delete;
};

// Draws the unit square as a single patch for programs with tessellation stages, which accept only
// GL_PATCHES. The patch size must be set to 4 to match the four vertices, since the GL default is
// 3. Positions double as texture coordinates.
void draw_patch_quad() {
  glPatchParameteri(GL_PATCH_VERTICES, 4);
  glBegin(GL_PATCHES);
  for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}}) {
    glTexCoord2f(x, y);
    glVertex2f(x, y);
  }
  glEnd();
}

}  // namespace

// The name is the file name without folder and extension: "a/Glow.fxpack" gives "Glow". A leading
// underscore keeps a pack out, and the extension test is case-sensitive, so "Glow.ZIP" gives
// nothing.
std::optional<std::string> effect_name_of_pack_file(const std::string& path) {
  const wxFileName file(wxString::FromUTF8(path));
  const std::string name = file.GetName().utf8_string();
  const std::string extension = file.GetExt().utf8_string();
  if (name.empty() || name[0] == '_') return std::nullopt;
  if (extension != "fxpack" && extension != "zip") return std::nullopt;
  return name;
}

std::pair<int, int> fx_render_size(const ktv_widget* owner, double width, double height, int render_width,
                                   int render_height) {
  if (!owner) throw std::runtime_error("Null pointer");
  // One zero dimension is enough to replace both by the output size, so the two always come from
  // the same source.
  if (std::fabs(width) <= DBL_EPSILON || std::fabs(height) <= DBL_EPSILON) {
    width = render_width;
    height = render_height;
  }
  const t_widget_type type = owner->get_type();
  if (type == WIDGET_TYPE_RENDER) return {render_width, render_height};
  if (type == WIDGET_TYPE_CLIP) return {static_cast<int>(width), static_cast<int>(height)};
  if (type == WIDGET_TYPE_PRELOADCLIP) {
    double divisor = 1;
    const auto* preload = dynamic_cast<const ktv_media_user*>(owner);
    // Only the width decides, and both sides are divided by the same power of two, which keeps the
    // proportions. For 1920 x 1080 the divisor goes 1, 2, 4 and the result is 480 x 270; a width
    // of exactly 512 is left alone. An owner that is not a ktv_media_user counts as not full size.
    if (!(preload && preload->is_full_size()) && width > 512) {
      while (width / divisor > 512) divisor *= 2;
    }
    return {static_cast<int>(width / divisor), static_cast<int>(height / divisor)};
  }
  return {0, 0};
}

ktv_effectmanager::ktv_effectmanager() : ktv_effectmanager(app_relative_path("effects/")) {}

ktv_effectmanager::ktv_effectmanager(std::string effects_folder)
    : effects_folder_(std::move(effects_folder)), framebuffer_(std::make_unique<FramebufferObject>()) {
  reload_effects();
  // The output render's final effect.
  final_hook_ = std::make_unique<ktv_effect_final_hook>(*this);
  // The hook refers to this manager and the menu handler below captures it, so the destructor has
  // to withdraw both.
  set_final_effect_hook(final_hook_.get());
  // "Reload Shaders" (Ctrl+Shift+R) of the main menu.
  reload_command_owner = this;
  ktv_bind_menu_command(ktv_menu_id::reload_shaders, [this] {
    reload_effects();
    return true;
  });
}

// Withdraws the hook and the menu command only while they are still this manager's, so a newer
// manager keeps its own. The packs go before the picture folder, because their pictures are kept
// in it.
ktv_effectmanager::~ktv_effectmanager() {
  if (final_effect_hook() == final_hook_.get()) set_final_effect_hook(nullptr);
  if (reload_command_owner == this) {
    reload_command_owner = nullptr;
    ktv_bind_menu_command(ktv_menu_id::reload_shaders, {});
  }
  clear_effects();
  framebuffer_.reset();
  remove_effect_texture_folder();
}

// The lookup map is emptied before the packs it points to are destroyed. Packs then go one by one,
// the last registered first.
void ktv_effectmanager::clear_effects() {
  effect_names_.clear();
  transition_names_.clear();
  effects_by_name_.clear();
  while (!effects_.empty()) effects_.pop_back();
}

std::vector<std::string> ktv_effectmanager::list_effect_pack_files() {
  return list_effect_pack_files_in(effects_folder_);
}

std::vector<std::string> list_effect_pack_files_in(const std::string& effects_folder) {
  std::vector<std::string> files;
  const wxString folder = wxString::FromUTF8(effects_folder);
  if (!wxDir::Exists(folder)) return files;
  wxArrayString found;
  // The wxDIR_DIRS flag makes the search descend into subfolders. Files of every kind are returned
  // here; effect_name_of_pack_file sorts out the packs later.
  wxDir::GetAllFiles(folder, &found, wxEmptyString, wxDIR_FILES | wxDIR_DIRS);
  for (const wxString& file : found) files.push_back(file.utf8_string());
  return files;
}

// Destroying the old packs also deletes the parameter widgets and accumulation textures they kept
// for their owners, so weak pointers to those widgets run empty.
void ktv_effectmanager::reload_effects() {
  clear_effects();
  for (const std::string& file : list_effect_pack_files()) {
    const std::optional<std::string> name = effect_name_of_pack_file(file);
    if (!name) continue;
    auto pack = std::make_unique<ktv_fxpack>(*name);
    // The raw pointer stays good after the move, since moving a unique_ptr hands over ownership
    // without relocating the pack.
    ktv_fxpack* const opened = pack.get();
    register_effect(*name, std::move(pack));
    opened->open(file);
  }
}

void ktv_effectmanager::register_effect(const std::string& name, std::unique_ptr<ktv_fxpack> pack) {
  effects_by_name_[name] = pack.get();
  effects_.push_back(std::move(pack));
  // Names with this prefix can be looked up but appear in neither name list.
  if (starts_with(name, "sys_")) return;
  if (starts_with(name, "transition_")) {
    transition_names_.push_back(name);
    return;
  }
  effect_names_.push_back(name);
  // Sorting ignores case, and being stable it keeps names that differ only in case in registration
  // order.
  std::stable_sort(effect_names_.begin(), effect_names_.end(),
                   [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
}

ktv_fxpack* ktv_effectmanager::get_effect(const std::string& name) {
  auto it = effects_by_name_.find(name);
  return it == effects_by_name_.end() ? nullptr : it->second;
}

// A true result means that get_effect returns a loaded pack for this name, which is why callers
// use that pointer without a null check.
bool ktv_effectmanager::find_shader(const std::string& name) {
  ktv_fxpack* pack = get_effect(name);
  if (!pack) {
    KTV_INFO("FX002: Shader does not exist " + name);
    return false;
  }
  if (pack->load()) return true;
  KTV_INFO("FX003: Shader cannot be loaded " + name);
  return false;
}

// Changes name only when it returns true. A missing dialog provider counts as a cancel. The
// choices follow the order of effects_, so the chosen index maps straight back to a pack name,
// system and transition effects included.
bool ktv_effectmanager::ask_shader_replacement(std::string& name) {
  if (ktv_unattended_load_scope::active()) {
    ktv_log_unattended_choice("Select shader replacement", "the missing effect " + name + " keeps its name");
    return false;
  }
  t_single_choice_request request;
  request.caption = translated("Select shader replacement");
  request.message = translated("Shader ") + name + translated(" does not exist. Select replacement or cancel to keep.");
  for (const auto& pack : effects_) request.choices.push_back(pack->get_name());
  ktv_dialog_provider* dialogs = get_dialog_provider();
  const int chosen = dialogs ? dialogs->show_single_choice(request) : -1;
  if (chosen < 0 || chosen >= static_cast<int>(request.choices.size())) return false;
  name = request.choices[static_cast<size_t>(chosen)];
  return true;
}

bool ktv_effectmanager::uses_several_textures(const std::string& name) {
  if (!find_shader(name)) return false;
  return get_effect(name)->declarations().texture_copies.size() > 1;
}

bool ktv_effectmanager::uses_neighbour_frames(const std::string& name) {
  return find_shader(name) && get_effect(name)->uses_frame_offsets();
}

// Never loads anything: an unknown or unloaded effect simply answers false. Frame offsets or
// accumulation buffers also rule it out. The footage size uniforms count only when given_media is
// false, and are matched by prefix without regard to case.
bool ktv_effectmanager::keeps_its_look_at_any_size(const std::string& name, bool given_media) const {
  const auto found = effects_by_name_.find(name);
  if (found == effects_by_name_.end() || !found->second || !found->second->is_loaded()) return false;
  const t_effect_declarations& d = found->second->declarations();
  if (d.uses_frame_offsets || !d.draw_buffers.empty()) return false;
  if (given_media) return true;
  return std::none_of(d.builtins.begin(), d.builtins.end(),
                      [](const t_effect_builtin_uniform& b) { return lower(b.kind).rfind("footagesize", 0) == 0; });
}

std::pair<int, int> ktv_effectmanager::get_fx_render_size(ktv_wptr<ktv_widget> owner, t_fx_size size) {
  int rw = 0, rh = 0;
  render_size(rw, rh);
  return fx_render_size(owner.raw(), size[0], size[1], rw, rh);
}

std::optional<GLuint> ktv_effectmanager::renderWithFx(ktv_cached_media* media, GLuint input_texture,
                                                      const std::string& name, ktv_wptr<ktv_widget> owner,
                                                      t_fx_size size) {
  // Comes first and throws when the owner is empty, before any GL state is touched.
  const auto [w, h] = get_fx_render_size(owner, size);
  if (!find_shader(name)) return std::nullopt;
  ktv_fxpack* pack = get_effect(name);
  ktv_media_user* const clip = dynamic_cast<ktv_media_user*>(owner.raw());
  if (media && clip && media->get_type() == MEDIA_TYPE_SWF) {
    // Going through a signed 64-bit integer gives a negative frame a defined result, wrapped
    // modulo 2^32: -1 becomes 4294967295.
    media->prepare_frame(static_cast<uint32_t>(static_cast<int64_t>(clip->get_current_frame())));
  }
  const GLuint result = g_globalmediacache ? g_globalmediacache->get_pooled_texture(w, h, t_pool_owner::frame_temporary,
                                                                                    t_pool_kind::uncompressed, GL_RGBA8)
                                           : 0;
  framebuffer_->bind();
  framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, result, 0);
  // The framebuffer is reused by every pass, so textures attached by an earlier effect would
  // otherwise remain. Slot 0 is skipped because it holds the result.
  for (int i = 1; i < ktv_effectbase::max_draw_buffers(); ++i) {
    framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0_EXT + static_cast<GLenum>(i), GL_TEXTURE_2D, 0, 0);
  }
  // With only this buffer selected, the glClear below affects nothing but the result texture.
  glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
  gl_set_viewport_i(0, 0, w, h);
  glClear(GL_COLOR_BUFFER_BIT);
  bool ok = false;
  {
    t_fx_pass_scope pass;
    // Accumulation buffers are made at the size the pass renders at, so every attachment matches.
    ok = pack->apply(media, input_texture, owner, {static_cast<double>(w), static_cast<double>(h)});
    if (ok) {
      const bool upside_down = media && media->get_type() == MEDIA_TYPE_HAP && pack->uses_frame_offsets();
      // Swapping the vertical texture coordinates flips the picture while the quad itself stays in
      // place.
      const t_bbox texture_rect = upside_down ? t_bbox(0, 1, 1, 0) : t_bbox(0, 0, 1, 1);
      if (pack->has_patch_stages()) {
        draw_patch_quad();
      } else {
        // texture_sizes holds a width and a height per texture, so six entries mean three units.
        // An effect that binds no texture still gets one unit.
        const int units = std::max(1, static_cast<int>(pack->texture_sizes().size() / 2));
        draw_textured_quad(units, t_bbox(0, 0, 1, 1), texture_rect);
      }
    }
    // Also runs when apply returned false, and sits inside the scope so that it comes before the
    // pass's temporaries go back to the pool.
    pack->end_apply();
  }
  if (ok) return result;
  KTV_DEBUG("Quality warning: ktv_effectmanager::renderWithFx aborted with blacktex");
  // A failed pass yields the transparent texture, whereas nullopt is kept for an effect that is
  // missing or cannot be loaded.
  return g_tex_transparent;
}

int ktv_effectmanager::get_param_count(const std::string& name) {
  return find_shader(name) ? get_effect(name)->get_param_count() : 0;
}

ktv_wptr<ktv_widget> ktv_effectmanager::get_param_widget(const std::string& name, ktv_wptr<ktv_widget> owner,
                                                         int index) {
  return find_shader(name) ? get_effect(name)->get_param_widget(owner, index) : ktv_wptr<ktv_widget>();
}

ktv_wptr<ktv_widget> ktv_effectmanager::get_color_widget(const std::string& name, ktv_wptr<ktv_widget> owner,
                                                         int index) {
  return find_shader(name) ? get_effect(name)->get_color_widget(owner, index) : ktv_wptr<ktv_widget>();
}

void ktv_effectmanager::save_params(const std::string& name, ktv_wptr<ktv_widget> owner, TiXmlElement* element) {
  if (find_shader(name)) get_effect(name)->save_params(owner, element);
}

void ktv_effectmanager::load_param(const std::string& name, int index, ktv_wptr<ktv_widget> owner,
                                   const TiXmlElement* element, uint32_t flag) {
  if (find_shader(name)) get_effect(name)->load_param(owner, index, element, flag);
}

void ktv_effectmanager::collect_param_values(const std::string& base, const std::string& name,
                                             std::map<std::string, float>& values, ktv_wptr<ktv_widget> owner) {
  if (find_shader(name)) get_effect(name)->collect_param_values(base, values, owner);
}

// Asks every pack, since one owner can have widgets in several. Going through effects_ instead of
// the name map also reaches a pack whose name was taken over by a later one.
void ktv_effectmanager::release_owner(ktv_wptr<ktv_widget> owner) {
  for (const auto& pack : effects_) pack->release_instance(owner);
}

void ktv_effectmanager::release_owner_textures(ktv_wptr<ktv_widget> owner) {
  for (const auto& pack : effects_) pack->release_instance_textures(owner);
}
