// What the CITP media server asks of the show: file information and thumbnails from the file
// browser, previews of the streamed widgets, and the state of the preload places.
#include "app/ktv_citp_host.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_preloadclip.h"
#include "clips/ktv_previewable.h"
#include "clips/ktv_show_services.h"
#include "compositing/ktv_layer.h"
#include "editor/ktv_filebrowser.h"
#include "editor/ktv_fileinfo.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "protocols/ktv_citp_mediaserver.h"
#include "widgets/ktv_widgetresolver.h"

#include <wx/intl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

t_citp_media_info fileinfo(const std::string& path) {
  t_citp_media_info out;
  if (!g_filebrowser || path.empty()) return out;
  const ktv_fileinfo info = g_filebrowser->get_fileinfo(path);
  out.valid = info.valid != 0;
  out.width = info.width;
  out.height = info.height;
  out.frame_count = info.frame_count;
  out.fps = info.fps;
  return out;
}

// Fills bgr with the pixels of the file's own thumbnail, or else with a placeholder card bearing
// the caption. False means that not even the card could be made, and bgr is then left as it was.
bool thumbnail(const std::string& path, const std::string& caption, std::vector<uint8_t>& bgr) {
  ktv_fileinfo info;
  if (g_filebrowser && !path.empty()) info = g_filebrowser->get_fileinfo(path);
  // The file information can be valid without pixels, so they are loaded only on demand here. If
  // loading brings none, the card below takes over.
  if (info.valid && !info.has_pixels()) ktv_fileinfo::load_thumbnail_pixels(info);
  if (!info.has_pixels()) {
    // Only this one caption is translated, and it is recognised by its exact untranslated text;
    // other captions go on the card as given.
    const std::string text = caption == "No\nMedia" ? wxGetTranslation("No\nMedia").utf8_string() : caption;
    ktv_fileinfo card;
    if (!ktv_fileinfo::make_placeholder_thumbnail(card, text) || !card.has_pixels()) return false;
    bgr = *card.pixels;
    return true;
  }
  bgr = *info.pixels;
  return true;
}

bool render_source(const std::string& address, int width, int height, std::vector<uint8_t>& bgr) {
  ktv_widgetresolver_ref resolver;
  const ktv_wptr<ktv_widget> widget = resolver->resolve(address);
  auto* previewable = dynamic_cast<ktv_previewable*>(widget.get());
  if (!previewable) return false;
  previewable->render_preview(width, height);
  if (previewable->get_preview_width() <= 0 || previewable->get_preview_height() <= 0) return false;
  // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets a stride of
  // 16.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  bgr.assign(stride * static_cast<size_t>(height), 0);
  previewable->alloc_preview_texture();
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // Four-byte packing has to match the stride computed above. The previous alignment is put back
  // afterwards, as it is state of the whole GL context.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, bgr.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

std::vector<t_citp_layer_status> layer_status(int count) {
  // One entry per requested place, in place order. Places without a clip keep their default entry,
  // so the index still names the place; a negative count gives an empty list.
  std::vector<t_citp_layer_status> out(static_cast<size_t>(std::max(count, 0)));
  ktv_show_services* show = show_services();
  if (!show) return out;
  for (int i = 0; i < count; ++i) {
    t_citp_layer_status& s = out[static_cast<size_t>(i)];
    const ktv_wptr<ktv_preloadclip> clip = show->get_preload_clip(i);
    if (!clip) continue;
    s.library = static_cast<uint8_t>(clip->library_folder);
    s.element = static_cast<uint8_t>(clip->library_file);
    ktv_cached_media* media = clip->get_media();
    if (media) {
      s.media_name = std::filesystem::path(media->get_filename()).filename().string();
      s.length = media->frame_count();
      const float ms = media->frame_ms();
      // Frame time becomes a whole rate, cut off and capped to fit a byte: 40 ms gives 25, 2 ms
      // would be 500 and gives 255. A time of 0 gives 0 instead of a division by zero.
      s.fps = ms > 0 ? static_cast<uint8_t>(std::min(255.0f, 1000.0f / ms)) : 0;
    }
    // A place whose clip shows nothing reports no layer state either.
    const ktv_wptr<ktv_layer> layer = media ? clip->get_layer() : ktv_wptr<ktv_layer>();
    if (layer) {
      s.flags = layer->get_opacity() > 0 ? 1 : 0;
      const ktv_wptr<ktv_clip> shown = layer->get_clip();
      if (shown && media) {
        // The relative position is clamped before it is scaled to frames: 0.5 of 300 frames
        // reports 150.
        const double position = std::clamp(shown->get_position(), 0.0, 1.0);
        s.position = static_cast<uint32_t>(position * media->frame_count());
      }
    }
  }
  return out;
}

}  // namespace

void install_citp_host() {
  t_citp_host h;
  h.fileinfo = fileinfo;
  h.thumbnail = thumbnail;
  h.render_source = render_source;
  h.layer_status = layer_status;
  h.live_media_names = [] {
    // The cache is looked up at each call, not at installation, so it may come or go in between.
    return g_globalmediacache ? g_globalmediacache->live_media_list() : std::vector<std::string>{};
  };
  h.is_forbidden = [](const std::string& path) { return ktv_fileinfo::is_forbidden_file(path); };
  citp_set_host(std::move(h));
}

// Replaces the installed callbacks with a default-constructed host.
void remove_citp_host() { citp_set_host({}); }
