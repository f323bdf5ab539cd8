/*
 * Forwards what layers and tracks ask for to the installed hooks, and uses a local fallback or
 * does nothing where a hook is empty. The tables, hooks and sink sit in function-local statics
 * made at first use, so they do not depend on the order in which static objects are initialised.
 * Installing hooks replaces the whole struct, so a member left empty switches that operation back
 * to its fallback.
 */
#include "compositing/ktv_compositing_services.h"

#include <memory>
#include <optional>

#include "clips/ktv_clip.h"
#include "core/ktv_configuration.h"
#include "core/ktv_host.h"
#include "io/ktv_iobase.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

std::optional<t_mode_tables>& tables() {
  static std::optional<t_mode_tables> t;
  return t;
}

int g_loaded_version = 0;

t_live_editor_hooks& hooks() {
  static t_live_editor_hooks h;
  return h;
}

t_output_hooks& output_hooks() {
  static t_output_hooks h;
  return h;
}

t_motorfader_sink& motorfader_sink() {
  static t_motorfader_sink s;
  return s;
}

}  // namespace

void compositing_render_size(int& width, int& height) {
  if (ktv_host* host = ktv_get_host()) {
    host->host_render_size(width, height);
  } else {
    ktv_singleton_ref<ktv_configuration> config;
    width = config->get_int("/windows/out/", "sizeX", 480);
    height = config->get_int("/windows/out/", "sizeY", 270);
  }
  // Whatever the source answered, 0 x 0 becomes 1 x 1.
  if (width <= 0) width = 1;
  if (height <= 0) height = 1;
}

const t_mode_tables& compositing_mode_tables() {
  // Tables installed before the first call keep the files from being read. Installing later
  // assigns into the same object, so a reference obtained earlier shows the new contents.
  if (!tables()) tables() = load_mode_tables();
  return *tables();
}

void compositing_set_mode_tables(const t_mode_tables& t) { tables() = t; }

int compositing_loaded_document_version() { return g_loaded_version; }
void compositing_set_loaded_document_version(int version) { g_loaded_version = version; }

void compositing_set_live_editor_hooks(t_live_editor_hooks h) { hooks() = std::move(h); }

ktv_wptr<ktv_clip> compositing_liveeditor_add_file(ktv_cached_media* media) {
  // An installed hook gets the media even when it is null; the fallback answers an empty handle
  // then.
  if (hooks().add_file) return hooks().add_file(media);
  if (!media) return {};
  // Without a Live Editor the clip belongs to the layers that show it (it goes with the last one).
  auto* clip = new ktv_clip;
  clip->delete_with_last_layer = true;
  clip->set_media(media);
  return ktv_wptr<ktv_clip>(clip);
}

// A clip that is still shown, or not marked delete_with_last_layer, is left alone. Deletion goes
// through the registry rather than a direct delete.
void compositing_release_unshown_clip(const ktv_wptr<ktv_clip>& clip) {
  auto* own = clip.raw();
  if (own && own->delete_with_last_layer && own->get_layer_count_showing() == 0 && g_widgetregistry)
    g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(own));
}

ktv_wptr<ktv_clip> compositing_liveeditor_add_empty_clip() {
  // The same hook serves both cases, so an installed add_file must accept null media.
  if (hooks().add_file) return hooks().add_file(nullptr);
  auto* clip = new ktv_clip;
  clip->delete_with_last_layer = true;
  return ktv_wptr<ktv_clip>(clip);
}

ktv_wptr<ktv_clip> compositing_liveeditor_add_copy(ktv_preloadclip& preload) {
  if (hooks().add_copy) return hooks().add_copy(preload);
  // There is no fallback copy, so callers have to expect an empty handle.
  return {};
}

void compositing_liveeditor_bring_to_front(ktv_clip& clip) {
  if (hooks().bring_to_front) hooks().bring_to_front(clip);
}

void compositing_set_motorfader_sink(t_motorfader_sink sink) { motorfader_sink() = std::move(sink); }

void compositing_send_motorfader(const std::string& name, double value) {
  // An installed sink replaces the MIDI device; a value does not go to both.
  if (motorfader_sink()) {
    motorfader_sink()(name, value);
  } else if (g_iomidi) {
    g_iomidi->send_named(name, value);
  }
}

void compositing_set_output_hooks(t_output_hooks hooks) { output_hooks() = std::move(hooks); }

void compositing_request_output_recompile() {
  if (output_hooks().request_recompile) output_hooks().request_recompile();
}

void compositing_request_set_snapshot() {
  if (output_hooks().request_snapshot) output_hooks().request_snapshot();
}

void compositing_set_active_patch(ktv_patch_record& patch) {
  if (output_hooks().set_active_patch) output_hooks().set_active_patch(patch);
}
