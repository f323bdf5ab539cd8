/*
 * Runs one effect for many owners: it turns the parsed declarations into bound textures and
 * uniform values, and keeps parameter widgets and accumulation textures for each owner.
 * Declarations are parsed first; then every pass is apply, the draw, and end_apply, which
 * exchanges the accumulation textures so that the next pass reads what this one wrote. Widgets are
 * made on first use, whether by a draw, a save or a lookup. The per-owner maps are keyed by the
 * owner's address, so release_instance has to run before an owner goes away.
 */
#include "effects/ktv_effectbase.h"

#include "controls/ktv_colorpicker.h"
#include "controls/ktv_control_events.h"
#include "controls/ktv_slider.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "gl/ktv_glstate.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_media_user.h"
#include "media/ktv_texturepool.h"
#include "widgets/ktv_widget.h"

#include <tinyxml.h>
#include <wx/filename.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

static constexpr ktv_logger logger{"effect footage"};

namespace {

// One path for all effect objects, with its trailing "/"; empty means not made yet, could not be
// made, or removed again.
std::string& texture_folder_storage() {
  static std::string folder;
  return folder;
}

// Counts from 1 and is never set back, so a folder name is not used twice in one run.
int next_effect_serial() {
  static int serial = 0;
  return ++serial;
}

// Either function in here may be unset; apply tests each one before calling it and uses 0 instead.
t_effect_output_source& output_source() {
  static t_effect_output_source source;
  return source;
}

// Only for these owners does apply load footage frames and report a frame number.
bool is_clip_kind(const ktv_widget* owner) {
  const t_widget_type type = owner->get_type();
  return type == WIDGET_TYPE_CLIP || type == WIDGET_TYPE_PRELOADCLIP;
}

// Both sizes stay 0 when there is no host.
void render_size(int& width, int& height) {
  width = height = 0;
  if (ktv_host* host = ktv_get_host()) host->host_render_size(width, height);
}

std::pair<int32_t, int32_t> texture_size(GLuint texture) {
  if (!g_globalmediacache || !texture) return {0, 0};
  return g_globalmediacache->getTexSizeCached(GL_TEXTURE_2D, texture);
}

}  // namespace

void effects_set_output_source(t_effect_output_source source) { output_source() = std::move(source); }

const std::string& effect_texture_folder() {
  std::string& folder = texture_folder_storage();
  if (folder.empty()) {
    // mkdtemp writes the unique name over the X characters, so it needs the string's own writable
    // buffer. After a failure the stored folder stays empty and the next call tries again.
    std::string pattern = wxFileName::GetTempDir().utf8_string() + "/ktv_effects_XXXXXX";
    if (mkdtemp(pattern.data())) folder = pattern + "/";
  }
  return folder;
}

void remove_effect_texture_folder() {
  std::string& folder = texture_folder_storage();
  if (folder.empty()) return;
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing; the path is forgotten either
  // way, and a later call of effect_texture_folder makes a new folder.
  std::filesystem::remove_all(folder, ec);
  folder.clear();
}

ktv_effectbase::ktv_effectbase(std::string name) : name_(std::move(name)) {}

ktv_effectbase::~ktv_effectbase() {
  std::vector<owner_key> owners;
  for (const auto& entry : widgets_) owners.push_back(entry.first);
  for (owner_key key : owners) delete_widgets(widgets_[key]);
  widgets_.clear();
  // The keys are copied because release_textures_of erases from the maps being walked. An owner
  // may be listed several times; the second release finds nothing and does nothing.
  for (const auto& entry : accumulation_reads_) owners.push_back(entry.first);
  for (const auto& entry : accumulation_targets_) owners.push_back(entry.first);
  for (owner_key key : owners) release_textures_of(key);
  release_pictures();
  if (!texture_folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(texture_folder_, ec);
  }
}

int ktv_effectbase::max_draw_buffers() {
  // Asked once and kept, so the first call needs a current GL context. With 8 draw buffers but 4
  // attachments the answer is 4, which leaves accumulation buffers 0 to 2, as attachment 0 is the
  // picture itself. An answer of 1 allows no accumulation buffer.
  static int count = [] {
    GLint buffers = 0, attachments = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &buffers);
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
    if (attachments > 0) buffers = std::min(buffers, attachments);
    return std::max(buffers, 1);
  }();
  return count;
}

const std::string& ktv_effectbase::texture_folder() {
  if (texture_folder_.empty()) {
    const std::string& root = effect_texture_folder();
    if (root.empty()) return texture_folder_;
    // Each effect object has a folder of its own, so pictures of two packs never meet under one name.
    const std::string folder = root + std::to_string(next_effect_serial()) + "/";
    if (mkdir(folder.c_str(), 0700) == 0) texture_folder_ = folder;
  }
  return texture_folder_;
}

// Appends to what earlier calls found, so the sources of one effect add up until
// reset_declarations. The pictures must already lie in texture_folder(), because a file that does
// not exist there makes its declaration fail.
bool ktv_effectbase::parse_uniform_declarations(const std::string& source, std::string& error) {
  t_declaration_context context;
  context.effect_name = name_;
  context.texture_folder = texture_folder();
  context.max_draw_buffers = max_draw_buffers();
  context.open_picture = [](const std::string& path) -> ktv_cached_media* {
    // Only pictures the pack brought: a missing one is the pack's fault, never a question for the
    // operator nor a stand-in picture.
    if (!g_globalmediacache || !wxFileName::FileExists(wxString::FromUTF8(path))) return nullptr;
    return g_globalmediacache->open(path, true, false);
  };
  return parse_effect_declarations(source, context, declarations_, error);
}

void ktv_effectbase::release_pictures() {
  if (!g_globalmediacache) return;
  // The paths are gathered before the first release, so no media pointer is read once releasing
  // has begun. A picture declared twice was opened twice and is released twice. The pointers in
  // the declarations are not cleared here, so callers must drop the declarations afterwards.
  std::vector<std::string> paths;
  for (const t_effect_texture_decl& decl : declarations_.textures) {
    if (decl.aux_media) paths.push_back(decl.aux_media->get_filename());
  }
  for (const std::string& path : paths) g_globalmediacache->release(path);
}

void ktv_effectbase::reset_declarations() {
  // Must come before declarations_.clear(), since the paths to release are taken from the
  // declarations.
  release_pictures();
  std::vector<owner_key> owners;
  // Walking the read side is enough: apply creates an owner's read entry before its write entry,
  // so no owner has only the latter.
  for (const auto& entry : accumulation_reads_) owners.push_back(entry.first);
  for (owner_key key : owners) release_textures_of(key);
  for (auto& entry : widgets_) delete_widgets(entry.second);
  widgets_.clear();
  declarations_.clear();
  has_patch_stages_ = false;
}

// Leaves no shader in use and the black texture on the active unit. apply returns through here, so
// its caller learns from the false that the effect was not set up.
bool ktv_effectbase::refuse() {
  use(false);
  glBindTexture(GL_TEXTURE_2D, g_tex_black);
  return false;
}

bool ktv_effectbase::apply(ktv_cached_media* media, GLuint input_texture, ktv_wptr<ktv_widget> owner, t_fx_size size) {
  // Both belong to a single pass. With applied_owner_ null, end_apply exchanges nothing, which is
  // right for effects without accumulation buffers.
  texture_sizes_.clear();
  applied_owner_ = nullptr;
  if ((!media && input_texture == 0) || owner.empty()) return refuse();
  ktv_widget* const owner_widget = owner.raw();
  const owner_key key = owner_widget;
  ktv_media_user* const clip = dynamic_cast<ktv_media_user*>(owner_widget);
  const bool clip_owner = is_clip_kind(owner_widget);
  if (!declarations_.draw_buffers.empty()) {
    // The setting belongs to the bound framebuffer, so the caller has to bind the pass's
    // framebuffer before apply.
    glDrawBuffers(static_cast<GLsizei>(declarations_.draw_buffers.size()), declarations_.draw_buffers.data());
  }
  // glUniform calls act on the program in use, so this precedes all of them.
  use(true);

  const int units = gl_max_texture_coords();
  GLuint last_bound = 0;
  for (size_t i = 0; i < declarations_.textures.size(); ++i) {
    // Declaration i uses texture unit i; declarations past the available units are not bound.
    if (static_cast<int>(i) >= units) break;
    t_effect_texture_decl& decl = declarations_.textures[i];
    const GLint location = get_uniform_location(decl.uniform_name);
    // A sampler missing from the compiled program stops the whole effect, while a missing
    // parameter or built-in further down is only logged.
    if (location < 0) return refuse();
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glUniform1i(location, static_cast<GLint>(i));
    GLuint texture = 0;
    int width = 0, height = 0;
    if (decl.aux_media) {
      decl.aux_media->loadFrameIntoTexture(texture, clip, 0);
      width = decl.aux_media->width();
      height = decl.aux_media->height();
    } else if (decl.uniform_name.rfind("ktv_tex_render_", 0) == 0) {
      texture = output_source().delayed_output_texture ? output_source().delayed_output_texture(decl.value) : 0;
      std::tie(width, height) = texture_size(texture);
    } else if (decl.uniform_name.rfind("ktv_accum_buffer_", 0) == 0) {
      const size_t n = static_cast<size_t>(decl.value);
      // The read side is kept per owner and declaration, the write side per owner alone. Both are
      // indexed by the buffer number, which the parser has checked to be below max_draw_buffers()
      // - 1, so the resized lists have a slot for it.
      std::vector<ktv_pooled_texture>& read = accumulation_reads_[key][i];
      std::vector<ktv_pooled_texture>& write = accumulation_targets_[key];
      read.resize(static_cast<size_t>(max_draw_buffers()));
      write.resize(read.size());
      width = static_cast<int>(size[0]);
      height = static_cast<int>(size[1]);
      for (ktv_pooled_texture* made : {&read[n], &write[n]}) {
        // A slot is filled only while it is empty, so the contents last from one pass to the next.
        if (!*made && g_globalmediacache) {
          *made = g_globalmediacache->lend_kept_texture(width, height, t_pool_kind::uncompressed, GL_BGRA);
          // A new buffer starts empty; the clear uses the cache's framebuffer, so the pass's own is
          // bound again after it.
          GLint pass_framebuffer = 0;
          glGetIntegerv(GL_FRAMEBUFFER_BINDING, &pass_framebuffer);
          g_globalmediacache->clear_texture(made->get());
          glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(pass_framebuffer));
        }
      }
      texture = read[n].get();
      // The pass samples the read texture and draws into the write texture, since sampling a
      // texture while rendering to it is undefined in GL. Buffer 0 goes to attachment 1, because
      // attachment 0 holds the picture.
      glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + 1 + static_cast<GLenum>(n),
                                GL_TEXTURE_2D, write[n].get(), 0);
      applied_owner_ = key;
    } else if (media) {
      // For other owners the unit is not given a texture, and no size is added to texture_sizes_
      // for this declaration.
      if (!clip_owner) continue;
      int offset = decl.value;
      // With this flag set, frames before the current one are replaced by the current one.
      if (clip && clip->is_flag_8(0) && offset < 0) offset = 0;
      const double current = clip ? clip->get_current_frame() : 0.0;
      // At frame 10 an offset of -3 passes 7. The sum can fall before the first or past the last
      // frame, so it goes through the media's own wrapping.
      const uint32_t wanted = media->wrap_frame_index(current + offset);
      texture = wanted;
      try {
        // The frame goes in through the texture argument; the offset is the clip's texture slot.
        media->loadFrameIntoTexture(texture, clip, static_cast<uint32_t>(offset));
      } catch (...) {
        // A media that fails while it uploads shows nothing for this frame.
        logger.caught("uploading a frame of " + media->get_filename());
        texture = g_tex_transparent;
      }
      // None of these is a real frame, and the placeholder set after a failed upload also ends
      // here, so the effect is refused rather than run on it.
      if (texture == 0 || texture == g_tex_black || texture == g_tex_transparent) return refuse();
      width = media->width();
      height = media->height();
    } else {
      texture = input_texture;
      std::tie(width, height) = texture_size(texture);
    }
    // Goes to unit i, selected at the top of the loop body. The size is stored as a width and
    // height pair in the order of binding.
    glBindTexture(GL_TEXTURE_2D, texture);
    last_bound = texture;
    texture_sizes_.push_back(width);
    texture_sizes_.push_back(height);
  }

  for (int k = 0; k < get_param_count(); ++k) {
    const t_effect_param_decl& decl = declarations_.params[static_cast<size_t>(k)];
    const GLint location = get_uniform_location(decl.uniform_name);
    if (location < 0) {
      // Only logged: GL ignores a uniform call with location -1, so the loop can carry on.
      KTV_INFO("shader corrupt: (param not found in compiled shader) " + name_ + " " + decl.uniform_name);
    }
    const ktv_wptr<ktv_widget> widget = get_param_widget(owner, k);
    // Without a widget the uniform keeps the value the program last had.
    if (widget.empty()) continue;
    if (auto* colour = dynamic_cast<ktv_colorpicker*>(widget.raw())) {
      const std::array<float, 4> c = colour->get_colour();
      glUniform4f(location, c[0], c[1], c[2], c[3]);
    } else {
      glUniform1f(location, widget->get_scaled_value());
    }
  }

  for (const t_effect_builtin_uniform& builtin : declarations_.builtins) {
    const GLint location = get_uniform_location(builtin.uniform_name);
    if (location < 0) {
      KTV_INFO("shader corrupt: (uniform not found in compiled shader / possibly unused) " + name_ + " " +
               builtin.uniform_name);
      continue;
    }
    double value = 0;
    const std::string& kind = builtin.kind;
    if (kind == "millis") {
      value = static_cast<double>(g_frame_clock.millis.load());
    } else if (kind == "maxU" || kind == "maxV" || kind == "reciprocalU" || kind == "reciprocalV") {
      // Coordinates of a GL_TEXTURE_2D run from 0 to 1, so the largest one and its reciprocal are
      // both 1.
      value = 1.0;
    } else if (kind == "viewportsizeX" || kind == "viewportsizeY") {
      int w = 0, h = 0;
      render_size(w, h);
      value = kind == "viewportsizeX" ? w : h;
    } else if (kind == "outputLuminance1x1") {
      value = output_source().output_luminance ? output_source().output_luminance() : 0.0f;
    } else if (kind == "footagesizeX" || kind == "footagesizeY") {
      // Without a media this is the size of the texture bound last in the loop above, or 0 by 0
      // when none was bound.
      std::pair<int32_t, int32_t> wh =
          media ? std::make_pair(media->width(), media->height()) : texture_size(last_bound);
      value = kind == "footagesizeX" ? wh.first : wh.second;
    } else if (kind == "footageframelength") {
      value = media ? media->frame_count() : 0;
    } else if (kind == "framenumber") {
      value = media && clip_owner && clip ? clip->get_current_frame() : 0.0;
    } else if (kind == "framecounter_environment") {
      value = g_frame_counter.load();
    } else if (kind == "yuvmatrix") {
      value = media ? media->picture_colour_matrix : 0;
    } else if (kind == "yuvfullrange") {
      value = media && media->picture_full_range ? 1 : 0;
    }
    glUniform1f(location, static_cast<float>(value));
  }
  return true;
}

// Call it after the draw, as it takes the program and the textures away.
void ktv_effectbase::end_apply() {
  gl_reset_texture_units();
  use(false);
  if (!applied_owner_) return;
  // What the draw wrote becomes what the next apply of this owner reads.
  const auto reads = accumulation_reads_.find(applied_owner_);
  if (reads != accumulation_reads_.end()) {
    for (auto& [place, read] : reads->second) {
      // A place beyond the current declarations has no buffer number to look up.
      if (place >= declarations_.textures.size()) continue;
      std::vector<ktv_pooled_texture>& write = accumulation_targets_[applied_owner_];
      const size_t n = static_cast<size_t>(declarations_.textures[place].value);
      // The two textures change roles: the one just drawn is sampled next time, and the one just
      // sampled becomes the next target.
      if (n < read.size() && n < write.size()) std::swap(read[n], write[n]);
    }
  }
  applied_owner_ = nullptr;
}

// Looks the owner up with find, so an owner without textures, or a second call, changes nothing.
void ktv_effectbase::release_textures_of(owner_key key) {
  auto give_back = [](std::vector<ktv_pooled_texture>& textures) {
    for (ktv_pooled_texture& texture : textures) texture.reset();
  };
  auto reads = accumulation_reads_.find(key);
  if (reads != accumulation_reads_.end()) {
    for (auto& [place, read] : reads->second) give_back(read);
    accumulation_reads_.erase(reads);
  }
  auto targets = accumulation_targets_.find(key);
  if (targets != accumulation_targets_.end()) {
    give_back(targets->second);
    accumulation_targets_.erase(targets);
  }
}

void ktv_effectbase::release_instance_textures(ktv_wptr<ktv_widget> owner) { release_textures_of(owner.raw()); }

// Only params is walked, because sliders and colours point to the same widgets and would delete
// them twice. The order is reversed since each slider was linked to the one made before it; the
// later one goes first. The pointer is reset before its widget is deleted.
void ktv_effectbase::delete_widgets(t_owner_widgets& widgets) {
  for (auto it = widgets.params.rbegin(); it != widgets.params.rend(); ++it) {
    if (ktv_widget* widget = it->raw()) {
      it->reset();
      delete widget;
    }
  }
  widgets = t_owner_widgets();
}

void ktv_effectbase::release_instance(ktv_wptr<ktv_widget> owner) {
  // The key is the address the pointer gives now, so the owner must still exist when this is
  // called.
  const owner_key key = owner.raw();
  release_textures_of(key);
  // For an owner without widgets the lookup adds an empty entry, which the next line removes
  // again.
  delete_widgets(widgets_[key]);
  widgets_.erase(key);
}

void ktv_effectbase::ensure_instance(ktv_wptr<ktv_widget> owner) {
  const owner_key key = owner.raw();
  // Widgets are made once per owner; later calls return here. Changed declarations therefore show
  // only after reset_declarations has removed the old widgets.
  if (!key || widgets_.count(key)) return;
  t_owner_widgets& made = widgets_[key];
  ktv_slider_ext* previous = nullptr;
  for (const t_effect_param_decl& decl : declarations_.params) {
    if (decl.widget_type == kEffectParamColour) {
      auto* colour = new ktv_colorpicker;
      colour->set_colour(static_cast<float>(decl.number1), static_cast<float>(decl.number2),
                         static_cast<float>(decl.number3), static_cast<float>(decl.number4));
      colour->set_name(decl.label);
      colour->set_owner(owner);
      made.params.emplace_back(colour);
      made.colours.emplace_back(colour);
    } else {
      auto* slider = new ktv_slider_ext;
      slider->set_label(decl.label);
      slider->set_name(decl.label);
      slider->set_bbox_x2(13.0f);
      // The third number is the initial position in normalised form, not a value within the range:
      // "ktv_vertslider_speed_0_10_0x5_ktv" sets 0.5 here and the range 0 to 10 below.
      slider->setValue(static_cast<float>(decl.number3));
      slider->set_default_value(static_cast<float>(decl.number3));
      slider->set_value_range(decl.number1, decl.number2);
      slider->set_owner(owner);
      made.params.emplace_back(slider);
      made.sliders.emplace_back(slider);
      // Colours in between do not break the chain: a slider is linked to the last slider before
      // it.
      if (previous) slider->link(previous);
      previous = slider;
    }
  }
}

namespace {
// An index outside the list gives an empty pointer, which callers test for.
ktv_wptr<ktv_widget> at(const std::vector<ktv_wptr<ktv_widget>>& list, int index) {
  if (index < 0 || index >= static_cast<int>(list.size())) return {};
  return list[static_cast<size_t>(index)];
}
}  // namespace

// The index counts all parameters in the order of their declarations. With a slider, a colour and
// a slider, the colour is parameter 1 but colour 0, and the last slider is parameter 2 but slider
// 1. An empty owner gets no entry, so the result is empty.
ktv_wptr<ktv_widget> ktv_effectbase::get_param_widget(ktv_wptr<ktv_widget> owner, int index) {
  ensure_instance(owner);
  auto entry = widgets_.find(owner.raw());
  return entry == widgets_.end() ? ktv_wptr<ktv_widget>() : at(entry->second.params, index);
}

ktv_wptr<ktv_widget> ktv_effectbase::get_color_widget(ktv_wptr<ktv_widget> owner, int index) {
  ensure_instance(owner);
  auto entry = widgets_.find(owner.raw());
  return entry == widgets_.end() ? ktv_wptr<ktv_widget>() : at(entry->second.colours, index);
}

ktv_wptr<ktv_widget> ktv_effectbase::get_slider_widget(ktv_wptr<ktv_widget> owner, int index) {
  ensure_instance(owner);
  auto entry = widgets_.find(owner.raw());
  return entry == widgets_.end() ? ktv_wptr<ktv_widget>() : at(entry->second.sliders, index);
}

// Makes the widgets if the owner has none yet, so an effect that was never drawn saves its
// declared initial values.
void ktv_effectbase::save_params(ktv_wptr<ktv_widget> owner, TiXmlElement* element) {
  for (int i = 0; i < get_param_count(); ++i) {
    if (ktv_wptr<ktv_widget> widget = get_param_widget(owner, i)) widget->save_xml(element);
  }
}

void ktv_effectbase::load_param(ktv_wptr<ktv_widget> owner, int index, const TiXmlElement* element, uint32_t flag) {
  const ktv_wptr<ktv_widget> widget = get_param_widget(owner, index);
  // An index without a widget, as from a document with more parameters than the effect now has, is
  // skipped without an error.
  if (!widget || !element) return;
  widget->load_xml(element, flag);
  // Documents of earlier versions hold a colour as "FxColour": the same four channel attributes,
  // and the widget part (its id for routes) directly inside.
  if (widget->get_type() == WIDGET_TYPE_COLORPICKER && std::strcmp(element->Value(), "FxColour") == 0)
    load_inner_widget(*widget, element, flag);
}

void ktv_effectbase::collect_param_values(const std::string& base, std::map<std::string, float>& values,
                                          ktv_wptr<ktv_widget> owner) {
  for (int i = 0; i < get_param_count(); ++i) {
    const ktv_wptr<ktv_widget> widget = get_param_widget(owner, i);
    if (widget.empty()) continue;
    char number[16];
    // Addresses count from 1, so parameter 0 becomes base + "/param/1".
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(i + 1));
    const std::string address = base + "/param/" + number;
    if (const auto* colour = dynamic_cast<const ktv_colorpicker*>(widget.raw())) {
      // The channels below the parameter's address, named in lower case ("red", "hue", ...).
      std::map<std::string, float> channels;
      colour->collect_values(address, channels);
      for (const auto& [key, value] : channels) {
        // Relies on each key beginning with the address. Only the part after it is put in lower
        // case, so the base keeps its spelling.
        std::string name = key.substr(address.size());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        values[address + name] = value;
      }
    } else {
      values[address] = widget->getValue();
    }
  }
}
