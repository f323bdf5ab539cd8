#pragma once
// ktv_glfont: the bitmap font of the GL user interface.
//
// One TrueType file (the skin's "./skin/font/monda/Monda-Bold.ttf", else DejaVu Sans Bold) is baked
// per pixel size into an alpha atlas of the characters 0-255, sized for that pixel size. Texts are
// UTF-8 and draw Latin-1; a character beyond Latin-1 has no glyph and draws nothing. Labels are placed
// at the origin of the current modelview in the 17-unit UI space, snapped to whole window pixels, in
// the current colour. A text drawn often (more than 100 times) is drawn from its own vertex array.
// The per-size text caches hold a bounded number of texts and drop the least recently drawn, so a
// label that changes every frame does not grow memory. GUI thread only, with the GL context current.

#include "core/ktv_values.h"
#include "gl/ktv_bounded_cache.h"
#include "gl/ktv_font_atlas.h"

#include <GL/glew.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The four sizes of the interface in pixels (14, 18, 24 and 36 times the window scale factor).
float glfont_size_small();
float glfont_size_medium();
float glfont_size_large();
float glfont_size_xlarge();

enum class t_text_align { left = 0, center = 1, right = 2 };

class ktv_glfont {
 public:
  // Texts per size kept in the cache; the oldest goes when a new one would exceed it.
  static constexpr size_t kTextCacheCapacity = 512;
  // Draws of one text before it gets a vertex array of its own.
  static constexpr int kDrawsBeforeVertexArray = 100;
  // Most distinct pixel sizes baked (the interface uses four; others are baked when first asked).
  static constexpr size_t kMaxSizes = 16;

  // The skin font below the program folder, then the system's DejaVu Sans Bold.
  static std::vector<std::string> default_font_files();

  // Reads the first usable font of the list and bakes the four interface sizes.
  explicit ktv_glfont(std::vector<std::string> font_files = default_font_files());
  ~ktv_glfont();
  ktv_glfont(const ktv_glfont&) = delete;
  ktv_glfont& operator=(const ktv_glfont&) = delete;

  // The baseline 4 pixels above the current origin.
  void draw_text(const std::string& text, int pixel_size, int unused = 0);
  // In the rectangle's width and height (pixels; the caller has moved the origin to the rectangle),
  // vertically centred, with a 2-pixel left margin.
  void draw_text_in_rect(const std::string& text, int pixel_size, const t_bbox& rect, t_text_align alignment);
  // The baseline at the current origin plus the offset (pixels, y up).
  void draw_text_utf8(int pixel_size, double offset_x, double offset_y, const std::string& text);
  // Width (sum of the advances) and height (the pixel size) of a text in pixels.
  std::pair<double, double> measure_text(const std::string& text, int pixel_size);
  // Shows the text in the current immediate-mode GUI window.
  void imgui_text(const std::string& text);
  // The mirrored viewport's size in UI units.
  static std::pair<double, double> viewport_size_units();

  bool is_loaded() const { return !font_bytes_.empty(); }
  const std::string& font_file() const { return font_file_; }

  // Diagnostics and tests.
  const t_font_atlas* atlas_of(int pixel_size) const;
  GLuint texture_of(int pixel_size) const;
  size_t cached_texts(int pixel_size) const;
  size_t vertex_arrays() const;

 private:
  struct t_cached_text {
    int use_count = 0;
    GLuint vertex_array = 0;
    GLuint buffer = 0;
    int glyph_count = 0;
  };
  struct t_size {
    explicit t_size(t_font_atlas baked);
    t_font_atlas atlas;
    GLuint texture = 0;
    ktv_bounded_cache<std::string, t_cached_text> texts;
  };

  t_size* size_of(int pixel_size);
  void bake_size(int pixel_size);
  int build_quads(const t_size& size, const std::string& text);
  void make_vertex_array(t_cached_text& entry) const;

  std::string font_file_;
  std::string font_bytes_;  // the whole font file; the atlases are baked from it
  std::map<int, std::unique_ptr<t_size>> sizes_;
  std::vector<float> scratch_;  // quads of the text being drawn: s, t, x, y per vertex
  std::vector<char32_t> code_points_;
};

// The program's font: made by the main canvas's first GL initialisation, gone at GL shut-down.
extern ktv_glfont* g_glfont;
