/*
 * Bakes one font into an alpha texture per pixel size and draws labels as textured quads, one per
 * glyph. A draw finds or bakes its size, replaces the caller's matrices with a pixel projection,
 * and takes the quads from the text's vertex array or builds them anew in scratch_. The scratch
 * vectors are shared by all sizes and overwritten by the next text, so nothing may keep pointers
 * into them. Construction, drawing and destruction need the GL context current, because textures
 * and vertex arrays are held by bare name.
 */
#include "gl/ktv_glfont.h"

#include "core/ktv_globals.h"
#include "core/ktv_file_io.h"
#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

ktv_glfont* g_glfont = nullptr;

namespace {

constexpr const char* kMissingFont = "I001: Exe path error, cannot open resources";
// Larger font files are not read at all (the interface fonts are a few hundred KiB).
constexpr uintmax_t kMaxFontFileBytes = 64u << 20;
// Pixel sizes outside this range are baked at its bounds.
constexpr int kMinBakedPixels = 4, kMaxBakedPixels = 256;

float scaled_size(float pixels) { return pixels * main_window_scale_factor(); }

}  // namespace

// The scale factor is read at the first call and kept for the whole run, so a later change of
// scale does not alter the size. The constructor truncates these values to whole pixels: a scale
// of 1.25 gives 17.5 and bakes 17.
float glfont_size_small() {
  static const float size = scaled_size(14);
  return size;
}
float glfont_size_medium() {
  static const float size = scaled_size(18);
  return size;
}
float glfont_size_large() {
  static const float size = scaled_size(24);
  return size;
}
float glfont_size_xlarge() {
  static const float size = scaled_size(36);
  return size;
}

std::vector<std::string> ktv_glfont::default_font_files() {
  return {app_relative_path("./skin/font/") + "monda/Monda-Bold.ttf",
          "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
}

// The function given to the cache frees the GL objects of an entry. A text without a vertex array
// has both names 0 and makes no GL call, which also matters where the driver has no vertex array
// functions.
ktv_glfont::t_size::t_size(t_font_atlas baked)
    : atlas(std::move(baked)), texts(kTextCacheCapacity, [](const std::string&, t_cached_text& e) {
        if (e.vertex_array) glDeleteVertexArrays(1, &e.vertex_array);
        if (e.buffer) glDeleteBuffers(1, &e.buffer);
        e = {};
      }) {}

ktv_glfont::ktv_glfont(std::vector<std::string> font_files) {
  namespace fs = std::filesystem;
  for (const std::string& file : font_files) {
    std::error_code ec;
    // A missing file is passed over without a message; the log line below is for files that exist
    // but cannot be used.
    if (!fs::is_regular_file(file, ec)) continue;
    const uintmax_t bytes = fs::file_size(file, ec);
    std::string why;
    std::optional<std::string> data;
    if (ec || bytes > kMaxFontFileBytes) {
      why = "larger than a font should be";
    } else if (!(data = ktv::read_whole_file(file))) {
      why = "unreadable";
    } else if (!font_bytes_usable(*data, &why)) {
      data.reset();
    }
    if (data) {
      font_file_ = file;
      font_bytes_ = std::move(*data);
      break;
    }
    KTV_INFO("The font file " + file + " cannot be used (" + why + ")");
  }
  // Without a usable font these calls only report the missing font, and is_loaded() stays false.
  for (float size : {glfont_size_small(), glfont_size_medium(), glfont_size_large(), glfont_size_xlarge()}) {
    bake_size(static_cast<int>(size));
  }
}

ktv_glfont::~ktv_glfont() {
  for (auto& [pixels, size] : sizes_) {
    // The cached texts and the texture go first, while their names are still known; t_size itself
    // does not delete its texture.
    size->texts.clear();
    if (size->texture) glDeleteTextures(1, &size->texture);
  }
  sizes_.clear();
}

void ktv_glfont::bake_size(int pixel_size) {
  if (!is_loaded()) {
    KTV_ERROR(kMissingFont);
    return;
  }
  // Once kMaxSizes sizes exist, a new one is not baked: size_of then returns null, its texts are
  // not drawn and their width measures as 0.
  if (pixel_size <= 0 || sizes_.count(pixel_size) || sizes_.size() >= kMaxSizes) return;
  // The map key stays the requested size, so that later lookups find it: a request for 300 is
  // stored under 300 with glyphs baked at 256.
  const int baked_pixels = std::clamp(pixel_size, kMinBakedPixels, kMaxBakedPixels);
  t_font_atlas atlas = bake_font_atlas(font_bytes_, baked_pixels, std::max(gl_max_texture_size(), 1024));
  if (!atlas.complete) {
    KTV_INFO_ONCE("The interface font has no room for every character at " + std::to_string(baked_pixels) +
                  " pixels; some characters are left out");
  }
  auto size = std::make_unique<t_size>(std::move(atlas));
  glGenTextures(1, &size->texture);
  glBindTexture(GL_TEXTURE_2D, size->texture);
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // The atlas has one byte per pixel and unpadded rows. With an alignment of 4, a row of 510 bytes
  // would be read as 512 and the picture would shear. The previous alignment is put back for other
  // uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, size->atlas.width, size->atlas.height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
               size->atlas.alpha.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  // The default minifying filter expects mipmaps; with only level 0 uploaded, the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Linear filtering at the atlas edges must not pick up glyphs of the opposite edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  sizes_.emplace(pixel_size, std::move(size));
}

ktv_glfont::t_size* ktv_glfont::size_of(int pixel_size) {
  auto it = sizes_.find(pixel_size);
  // The is_loaded() test keeps a missing font from being reported again at every draw. The second
  // lookup is needed because bake_size may refuse the size.
  if (it == sizes_.end() && is_loaded()) {
    bake_size(pixel_size);
    it = sizes_.find(pixel_size);
  }
  return it == sizes_.end() ? nullptr : it->second.get();
}

// Fills scratch_ with 16 floats per glyph (four corners of s, t, x, y) and returns the glyph
// count. Positions are pixels from the label's origin, y down.
int ktv_glfont::build_quads(const t_size& size, const std::string& text) {
  utf8_to_code_points(text, code_points_);
  scratch_.clear();
  const float sw = 1.0f / static_cast<float>(size.atlas.width);
  const float th = 1.0f / static_cast<float>(size.atlas.height);
  double pen = 0;
  int glyphs = 0;
  for (char32_t cp : code_points_) {
    if (cp >= static_cast<char32_t>(kFontGlyphCount)) continue;  // beyond Latin-1: no glyph
    const t_baked_glyph& g = size.atlas.glyphs[cp];
    // Only the drawn position is rounded, not the pen, so rounding errors do not add up: with an
    // advance of 7.4 and no offset, glyphs start at 0, 7 and 15.
    const float left = static_cast<float>(std::floor(pen + g.x_offset + 0.5));
    const float top = std::floor(g.y_offset + 0.5f);
    const float right = left + static_cast<float>(g.x1 - g.x0);
    const float bottom = top + static_cast<float>(g.y1 - g.y0);
    const float s0 = g.x0 * sw, t0 = g.y0 * th, s1 = g.x1 * sw, t1 = g.y1 * th;
    scratch_.insert(scratch_.end(),
                    {s0, t0, left, top, s1, t0, right, top, s1, t1, right, bottom, s0, t1, left, bottom});
    pen += g.x_advance;
    ++glyphs;
  }
  return glyphs;
}

// Uploads what build_quads left in scratch_, so it must run before another text is built. Without
// vertex array support the entry stays as it was and the text goes on being drawn from memory.
void ktv_glfont::make_vertex_array(t_cached_text& entry) const {
  if (!glGenVertexArrays || scratch_.empty()) return;
  glGenVertexArrays(1, &entry.vertex_array);
  glBindVertexArray(entry.vertex_array);
  glGenBuffers(1, &entry.buffer);
  glBindBuffer(GL_ARRAY_BUFFER, entry.buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(scratch_.size() * sizeof(float)), scratch_.data(),
               GL_STATIC_DRAW);
  glEnableClientState(GL_VERTEX_ARRAY);
  // A vertex takes 16 bytes: s and t in the first 8, then x and y, hence the offset of 8.
  glVertexPointer(2, GL_FLOAT, 16, reinterpret_cast<const void*>(8));
  glClientActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 16, nullptr);
  glBindVertexArray(0);
  // The vertex array has already recorded the buffer with its pointers, so unbinding it here does
  // not detach it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ktv_glfont::draw_text(const std::string& text, int pixel_size, int) { draw_text_utf8(pixel_size, 0, 4, text); }

void ktv_glfont::draw_text_utf8(int pixel_size, double offset_x, double offset_y, const std::string& text) {
  if (!is_loaded() || text.empty()) return;
  t_size* size = size_of(pixel_size);
  const std::array<float, 4> viewport = gl_get_viewport();
  if (!size || !size->texture || viewport[2] <= 0 || viewport[3] <= 0) return;

  // Only the translation of the caller's modelview is used: labels are never scaled or rotated.
  const std::array<double, 16> modelview = gl_get_matrix_d(GL_MODELVIEW_MATRIX);
  // The matrix is column-major, so its translation is in elements 12 to 14. It is read before the
  // scope below changes the matrices.
  const double tx = modelview[12], ty = modelview[13], tz = modelview[14];
  const ktv_gl_identity_scope matrices;
  // Window pixels, y down; the origin snapped to a whole pixel.
  gl_ortho(viewport[0], viewport[2], viewport[3], viewport[1], -1, 1);
  const double p = pixels_per_ui_unit();
  // The y axis is flipped here: in a viewport 600 high, p * ty = 100.3 with an offset of 4 gives
  // 600 - 104 = 496.
  gl_translate(static_cast<float>(std::floor(p * tx) + offset_x),
               static_cast<float>(viewport[3] - std::floor(p * ty + offset_y)), static_cast<float>(tz + 0.00005));

  t_cached_text& entry = size->texts.get(text);
  {
    ktv_gl_enable_scope texturing(GL_TEXTURE_2D, true);
    glBindTexture(GL_TEXTURE_2D, size->texture);
    if (entry.vertex_array) {
      glBindVertexArray(entry.vertex_array);
      glDrawArrays(GL_QUADS, 0, 4 * entry.glyph_count);
      glBindVertexArray(0);
    } else {
      // Only draws without a vertex array are counted. The 100th still draws from memory and then
      // makes the array, which the 101st uses.
      ++entry.use_count;
      const int glyphs = build_quads(*size, text);
      if (glyphs > 0) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // These pointers are read as memory addresses only while no array buffer is bound, and
        // scratch_ must stay unchanged until glDrawArrays returns.
        glTexCoordPointer(2, GL_FLOAT, 16, scratch_.data());
        glVertexPointer(2, GL_FLOAT, 16, scratch_.data() + 2);
        glDrawArrays(GL_QUADS, 0, 4 * glyphs);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      }
      if (entry.use_count >= kDrawsBeforeVertexArray && glyphs > 0) {
        entry.glyph_count = glyphs;
        make_vertex_array(entry);
      }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
}

// Skips the same characters as build_quads, so the width matches what is drawn. Without a baked
// size the width is 0, but the height is still the pixel size.
std::pair<double, double> ktv_glfont::measure_text(const std::string& text, int pixel_size) {
  const t_size* size = size_of(pixel_size);
  if (!size) return {0, pixel_size};
  utf8_to_code_points(text, code_points_);
  double width = 0;
  for (char32_t cp : code_points_) {
    if (cp < static_cast<char32_t>(kFontGlyphCount)) width += size->atlas.glyphs[cp].x_advance;
  }
  return {width, pixel_size};
}

void ktv_glfont::draw_text_in_rect(const std::string& text, int pixel_size, const t_bbox& rect,
                                   t_text_align alignment) {
  const double text_width = measure_text(text, pixel_size).first;
  const double rect_width = rect.width();
  double x = 0;
  // A text as wide as the rectangle or wider starts at the left whatever its alignment, so that
  // its beginning stays visible.
  if (text_width < rect_width) {
    if (alignment == t_text_align::center) x = (rect_width - text_width) / 2;
    // The 4 leaves 2 pixels on the right after the left margin is added: a 40-pixel text in a
    // width of 100 starts at 56 + 2 = 58 and ends at 98.
    if (alignment == t_text_align::right) x = rect_width - text_width - 4;
  }
  // The baseline lies a third of the size above the bottom of a centred box: for height 30 and
  // size 18, 15 - 9 + 6 = 12.
  const double y = rect.height() / 2.0 - pixel_size / 2.0 + pixel_size / 3.0;
  draw_text_utf8(pixel_size, x + 2, y, text);
}

// The "%s" keeps percent signs in the text from being taken as format codes.
void ktv_glfont::imgui_text(const std::string& text) { ImGui::Text("%s", text.c_str()); }

std::pair<double, double> ktv_glfont::viewport_size_units() {
  const std::array<float, 4> viewport = gl_get_viewport();
  const double per_pixel = ui_units_per_pixel();
  return {viewport[2] * per_pixel, viewport[3] * per_pixel};
}

// Unlike size_of, this and the lookups below never bake a size, so asking does not change the
// font.
const t_font_atlas* ktv_glfont::atlas_of(int pixel_size) const {
  auto it = sizes_.find(pixel_size);
  return it == sizes_.end() ? nullptr : &it->second->atlas;
}

GLuint ktv_glfont::texture_of(int pixel_size) const {
  auto it = sizes_.find(pixel_size);
  return it == sizes_.end() ? 0 : it->second->texture;
}

size_t ktv_glfont::cached_texts(int pixel_size) const {
  auto it = sizes_.find(pixel_size);
  return it == sizes_.end() ? 0 : it->second->texts.size();
}

size_t ktv_glfont::vertex_arrays() const {
  size_t count = 0;
  for (const auto& [pixels, size] : sizes_) {
    size->texts.for_each([&count](const std::string&, const t_cached_text& e) { count += e.vertex_array != 0; });
  }
  return count;
}
