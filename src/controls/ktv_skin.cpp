/*
 * Loads a skin atlas from disk into one GL texture and draws fixed pixel cells of it, either as
 * textured rectangles or as ImGui images. Loading has two steps: reading decodes a file into BGRA
 * memory without touching GL, and uploading puts those pixels into a texture lent by the media
 * cache or, without a cache, one of the skin's own. The cell functions turn atlas pixels into
 * texture coordinates through the scale set by a successful load. Separate pictures asked for by
 * name bypass the atlas: they are opened through the media cache and remembered in a process-wide
 * map guarded by a mutex.
 */
#include "controls/ktv_skin.h"

#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "gl/ktv_gl_draw.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"

#include <GL/glew.h>
#include <imgui.h>
#include <wx/filename.h>
#include <wx/thread.h>

#include <FreeImage.h>

#include <map>
#include <memory>
#include <mutex>

ktv_skin* g_skin = nullptr;

namespace {

// Larger atlases are refused: the cells all lie within the first 512 pixels.
constexpr int kMaxAtlasSide = 8192;

// Lets every early return release the FreeImage bitmap.
struct bitmap_deleter {
  void operator()(FIBITMAP* bitmap) const {
    if (bitmap) FreeImage_Unload(bitmap);
  }
};
using bitmap_ptr = std::unique_ptr<FIBITMAP, bitmap_deleter>;

std::string full_path(const std::string& relative) {
  wxFileName file(wxString::FromUTF8(app_relative_path(relative)));
  file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
  return file.GetFullPath().utf8_string();
}

// The pictures asked for by name, from the first use to the end of the process.
std::mutex g_image_mutex;
std::map<std::string, t_skin_image>& image_cache() {
  // Allocated once and never deleted, so no destructor runs at process exit while other code might
  // still use the map.
  static auto* cache = new std::map<std::string, t_skin_image>;
  return *cache;
}

}  // namespace

ktv_skin::ktv_skin() { load_default_skin(); }

ktv_skin::ktv_skin(const std::string& atlas_path) { load_skin_file(atlas_path); }

// Resets both possible holders of the texture, whichever one the upload filled.
ktv_skin::~ktv_skin() { skin_release_picture_texture(texture, pooled_, own_); }

void ktv_skin::load_default_skin() { load_skin_file(full_path("./skin/default_skin.png")); }

bool skin_read_picture(const std::string& path, int max_side, t_skin_picture& out) {
  // Cleared first, so a failed read leaves an empty picture, which the upload answers with 0.
  out = {};
  // The file's content decides the format; the name's extension is only the fallback.
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
  bitmap_ptr loaded_bitmap;
  if (format != FIF_UNKNOWN && FreeImage_FIFSupportsReading(format))
    loaded_bitmap.reset(FreeImage_Load(format, path.c_str(), 0));
  // The conversion makes a new bitmap, so source and result each have their own owner.
  bitmap_ptr bgra(loaded_bitmap ? FreeImage_ConvertTo32Bits(loaded_bitmap.get()) : nullptr);
  const int w = bgra ? static_cast<int>(FreeImage_GetWidth(bgra.get())) : 0;
  const int h = bgra ? static_cast<int>(FreeImage_GetHeight(bgra.get())) : 0;
  // The limit is inclusive: with a max_side of 8192, a side of 8192 passes and 8193 is refused.
  if (!bgra || !FreeImage_GetBits(bgra.get()) || w <= 0 || h <= 0 || w > max_side || h > max_side) {
    KTV_ERROR("cannot load skin texture (" + path + ")");
    return false;
  }
  // FreeImage rows are 4-byte aligned at 32 bits per pixel: the bitmap is one tight block.
  const auto* bits = FreeImage_GetBits(bgra.get());
  out.width = w;
  out.height = h;
  out.bgra.assign(bits, bits + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  return true;
}

unsigned int skin_upload_picture(const t_skin_picture& picture, ktv_pooled_texture& pooled, ktv_gl_texture& own) {
  if (picture.width <= 0 || picture.height <= 0) return 0;
  GLuint texture = 0;
  // Exactly one holder ends up with the texture, and the other is reset. The texture name returned
  // is only borrowed: it stays usable as long as that holder keeps it.
  if (g_globalmediacache) {
    own.reset();
    pooled = g_globalmediacache->lend_kept_texture(picture.width, picture.height, t_pool_kind::uncompressed, GL_RGBA8);
    texture = pooled.get();
  } else {
    pooled.reset();
    texture = own.create();
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only reserves storage; the glTexSubImage2D below fills the pixels for both branches.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_BGRA, GL_UNSIGNED_BYTE,
                  picture.bgra.data());
  // Without mipmaps, GL's default minifying filter would leave the texture incomplete, so a plain
  // linear filter is set.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

void skin_release_picture_texture(unsigned int& texture, ktv_pooled_texture& pooled, ktv_gl_texture& own) {
  // Zeroing the name below makes a second call do nothing.
  if (!texture) return;
  pooled.reset();
  own.reset();
  texture = 0;
}

bool ktv_skin::load_skin_file(const std::string& path) {
  t_skin_picture picture;
  // A failed read returns before any member changes, so a previously loaded atlas stays in use.
  if (!skin_read_picture(path, kMaxAtlasSide, picture)) return false;
  width = picture.width;
  height = picture.height;
  scale = static_cast<float>(width);
  texture = skin_upload_picture(picture, pooled_, own_);
  loaded = 1;
  return true;
}

// Takes both x values first and then both y values, unlike draw_fixed and draw_gui_image. Both
// axes are divided by the atlas width, which suits a square atlas: at 512 pixels, x from 436 to
// 504 becomes about 0.852 to 0.984. Without a positive scale the answer is a default rectangle,
// which avoids dividing by zero.
t_bbox ktv_skin::cell_texcoords(unsigned x1, unsigned x2, unsigned y1, unsigned y2) const {
  if (scale <= 0) return {};
  return {static_cast<float>(x1) / scale, static_cast<float>(y1) / scale, static_cast<float>(x2) / scale,
          static_cast<float>(y2) / scale};
}

void ktv_skin::draw_cell(unsigned x1, unsigned x2, unsigned y1, unsigned y2, const float color[4], const t_bbox& dest) {
  const t_gl_color tint{color[0], color[1], color[2], color[3]};
  draw_textured_rect_uv(dest, cell_texcoords(x1, x2, y1, y2), texture, t_outline::none, tint);
}

// Draws into the unit square, so place and size on screen are left to the transformation in force.
// The corners are reordered for draw_cell.
void ktv_skin::draw_fixed(unsigned x1, unsigned y1, unsigned x2, unsigned y2) {
  static constexpr float white[4] = {1, 1, 1, 1};
  draw_cell(x1, x2, y1, y2, white, t_bbox(0, 0, 1, 1));
}

void ktv_skin::draw_scrollbar_left() { draw_fixed(50, 0, 83, 17); }
void ktv_skin::draw_scrollbar_right() { draw_fixed(50, 17, 83, 34); }
void ktv_skin::draw_scrollbar_bottom() { draw_fixed(32, 0, 50, 33); }
void ktv_skin::draw_scrollbar_top() { draw_fixed(15, 0, 32, 33); }
void ktv_skin::draw_resize_grip() { draw_fixed(0, 0, 15, 15); }
void ktv_skin::draw_icon_0_336() { draw_fixed(0, 336, 15, 351); }
void ktv_skin::draw_icon_0_321() { draw_fixed(0, 321, 15, 336); }
void ktv_skin::draw_icon_0_306() { draw_fixed(0, 306, 15, 321); }
void ktv_skin::draw_zoompan_background() { draw_fixed(84, 0, 114, 15); }

void ktv_skin::draw_gui_image(unsigned x1, unsigned y1, unsigned x2, unsigned y2, float w, float h) {
  const t_bbox uv = cell_texcoords(x1, x2, y1, y2);
  // The GUI counts y downward: the top edge of the cell is its y2.
  ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)), ImVec2(w, h), ImVec2(uv.x1, uv.y2),
               ImVec2(uv.x2, uv.y1), ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
}

void ktv_skin::draw_icon_436_0(float w, float h) { draw_gui_image(436, 0, 504, 64, w, h); }
void ktv_skin::draw_fileitem_icon(float w, float h) { draw_gui_image(313, 64, 370, 119, w, h); }

// Null and empty parts are skipped without leaving a double slash: "a", "", "b" gives
// "./skin/a/b.png".
std::string ktv_skin::image_path(std::initializer_list<const char*> parts) {
  std::string path = "./skin";
  for (const char* part : parts) {
    if (part && *part) path += std::string("/") + part;
  }
  return path + ".png";
}

// Answers an empty record when there is no media cache, no such file or no media. The texture is
// filled in only on the main thread; other threads still get the media and its size.
t_skin_image ktv_skin::get_image(std::initializer_list<const char*> parts) {
  if (!g_globalmediacache) return {};
  const std::string relative = image_path(parts);
  t_skin_image record;
  {
    std::lock_guard<std::mutex> lock(g_image_mutex);
    auto& cache = image_cache();
    // The records point into one media cache; a new one (a new GL initialisation) starts afresh.
    static const ktv_globalmediacache* owner = nullptr;
    if (owner != g_globalmediacache) {
      cache.clear();
      owner = g_globalmediacache;
    }
    auto found = cache.find(relative);
    if (found == cache.end()) {
      const std::string path = full_path(relative);
      // Failures are not remembered, so a picture added to the folder later is found by the next
      // call.
      if (!wxFileName::FileExists(wxString::FromUTF8(path))) return {};
      ktv_cached_media* media = g_globalmediacache->open(path, true);
      if (!media) return {};
      found = cache.emplace(relative, t_skin_image{}).first;
      found->second.media = media;
    }
    // A picture still loading reports a width of 1; its size is taken again until it is known, and
    // the caller is never held waiting for it.
    t_skin_image& cached = found->second;
    if (cached.width <= 1) {
      cached.width = cached.media->width();
      cached.height = cached.media->height();
    }
    // Copied while the lock is held, so the frame upload below works on a private record and does
    // not keep other callers waiting.
    record = cached;
  }
  if (wxThread::IsMain()) {
    record.texture = 0;  // the first frame
    record.media->loadFrameIntoTexture(record.texture, {}, 0);
  }
  return record;
}
