#pragma once
// The skin: one atlas texture of small pictures (scroll bar caps, the resize grip, icons, button
// faces) that GL-drawn controls stamp onto their rectangles, and the further pictures of the skin
// folder that other parts ask for by name (the audio symbol of sound files, placeholders of live
// sources, mapping rasters).
//
// Cells are given in atlas pixels, x from the left edge of the picture file and y upward from its
// lower edge; texture coordinates divide both by the atlas width (the atlas is square).
//
// GUI thread with the main GL context current, except get_image, which any thread may call for the
// size (then with texture 0).

#include "core/ktv_values.h"
#include "gl/ktv_gl_object.h"
#include "media/ktv_media_skin.h"
#include "media/ktv_pooled_texture.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct ImVec2;

// A picture of the skin folder as 32-bit BGRA rows, bottom row first (as FreeImage gives them).
struct t_skin_picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;
};
// Reads any picture FreeImage reads, up to max_side pixels a side; otherwise "cannot load skin
// texture" and false.
bool skin_read_picture(const std::string& path, int max_side, t_skin_picture& out);
// The picture as a GL texture, 0 for an empty picture: from the media cache's pool when there is
// one (then pooled holds it), else one of its own (then own holds it). Needs the GL context.
unsigned int skin_upload_picture(const t_skin_picture& picture, ktv_pooled_texture& pooled, ktv_gl_texture& own);
// Gives the texture back where it came from and sets it to 0.
void skin_release_picture_texture(unsigned int& texture, ktv_pooled_texture& pooled, ktv_gl_texture& own);

class ktv_skin {
 public:
  ktv_skin();  // loads "./skin/default_skin.png" of the program folder
  explicit ktv_skin(const std::string& atlas_path);
  ~ktv_skin();
  ktv_skin(const ktv_skin&) = delete;
  ktv_skin& operator=(const ktv_skin&) = delete;

  void load_default_skin();
  // Loads the atlas from a picture file; a missing or unreadable file is reported once per skin
  // ("cannot load skin texture") and leaves the texture at 0, so controls still draw.
  bool load_skin_file(const std::string& path);

  // Fixed cells, each drawn onto the unit square (0, 0)-(1, 1) of the current modelview.
  void draw_scrollbar_left();
  void draw_scrollbar_right();
  void draw_scrollbar_bottom();
  void draw_scrollbar_top();
  void draw_resize_grip();
  void draw_icon_0_336();
  void draw_icon_0_321();
  void draw_icon_0_306();
  void draw_zoompan_background();
  // Fixed cells as GUI image items of the given size.
  void draw_icon_436_0(float width, float height);
  void draw_fileitem_icon(float width, float height);

  // Any cell, drawn into the destination rectangle in the colour (alpha fades it).
  void draw_cell(unsigned x1, unsigned x2, unsigned y1, unsigned y2, const float color[4], const t_bbox& dest);
  t_bbox cell_texcoords(unsigned x1, unsigned x2, unsigned y1, unsigned y2) const;

  // "./skin" + "/" + each non-null, non-empty part + ".png", as a texture. The picture is opened once
  // and kept; a picture the media cache cannot open gives a record of zeros and the next call tries
  // again. A picture still loading never holds the caller: its record carries the size known so far.
  static t_skin_image get_image(std::initializer_list<const char*> parts);
  // The relative path the parts name.
  static std::string image_path(std::initializer_list<const char*> parts);

  unsigned int texture = 0;
  float scale = 0;
  uint32_t loaded = 0;
  int32_t width = 0;
  int32_t height = 0;

 private:
  void draw_fixed(unsigned x1, unsigned y1, unsigned x2, unsigned y2);
  void draw_gui_image(unsigned x1, unsigned y1, unsigned x2, unsigned y2, float w, float h);
  ktv_pooled_texture pooled_;  // the texture when it came from the media cache's pool
  ktv_gl_texture own_;         // the texture when there was no media cache
};

// The skin atlas from the main canvas's GL initialisation to its shut-down; null outside.
extern ktv_skin* g_skin;
