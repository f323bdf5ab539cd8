#pragma once
// The dome correction import: the per-projector warp, blend and black-level maps of a DomePro
// export folder ("warpmap_N", "blending_N", "blackLevelAdjust_N", PNG or BMP, N from 0) merged by
// the operator's projector layout into three output-sized maps in "domeprojection" beside the
// program, which the surface's dome correction pass applies when it is switched on.
//
// The layout and the merge work without a GL context; loading a map into a texture needs one.
// GUI thread only.

#include <GL/glew.h>

#include <string>
#include <vector>

#include "gl/ktv_gl_object.h"

struct FIBITMAP;

// A message of a wizard page check: empty text when the check passed.
struct t_dome_check {
  std::string message, caption;
  bool ok() const { return message.empty(); }
};

// The projector layout of the wizard's second page: count x count cells, each empty (0) or holding
// a projector number.
class t_dome_layout {
 public:
  // count x count empty cells, then the linear default: projectors 1..count along row 0.
  void start(int projector_count);
  // A click on a cell: after a complete layout, or on a filled cell, the grid starts over; then
  // the next projector goes into the cell.
  void click(int row, int column);
  // A double click: every cell empty, nothing placed.
  void clear();
  // The check on Next: every projector placed, starting top left, without gaps; sets the extent.
  t_dome_check check();

  int cell(int row, int column) const;
  int count() const { return count_; }
  int placed() const { return placed_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // The selected block (first cell to the last placed one) of a complete layout; all -1 when none.
  int select_row1 = -1, select_column1 = -1, select_row2 = -1, select_column2 = -1;

 private:
  void place(int row, int column, int number);
  int count_ = 0;
  int placed_ = 0;
  int first_row_ = 0, first_column_ = 0;
  int columns_ = 0, rows_ = 0;
  std::vector<int> cells_;  // row by row
};

// The first page's check on a folder: the projector count (consecutive "warpmap_N.png" from 0) and
// the tile size (of "warpmap_0.png").
t_dome_check keystone2_domepro_check_folder(const std::string& folder, int& projector_count, int& tile_width,
                                            int& tile_height);
// The maps of one kind (file prefix under folder) pasted by the layout's extent: a new 32-bit
// bitmap, or null when a cell is empty, a tile is missing or unreadable, or does not fit.
FIBITMAP* keystone2_domepro_merge_maps(const std::string& folder_and_prefix, const t_dome_layout& layout,
                                       int tile_width, int tile_height);
// Saves a bitmap as PNG into "domeprojection" (32 bits); false when it could not be written.
bool keystone2_domepro_save_map(const std::string& name, FIBITMAP* bitmap);
// Merges all three maps and writes them all or none: false, with the reason, when any merge or
// write fails; maps written before stay untouched then.
bool keystone2_domepro_write_maps(const std::string& folder, const t_dome_layout& layout, int tile_width,
                                  int tile_height, std::string& reason);
// A map of "domeprojection" as a GL_TEXTURE_RECTANGLE (its first stored row is texture row 0);
// none when missing or not a picture. GL context current.
ktv_gl_texture keystone2_domepro_load_map(const std::string& name);
// The folder of the merged maps, created when missing.
std::string keystone2_domepro_folder();
// The wizard: folder page, layout page, then the merged maps written. False (with a message) when
// it is cancelled or a map could not be made.
bool keystone2_domepro_run_wizard();
