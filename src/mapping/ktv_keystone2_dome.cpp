/*
 * Checks an export folder, keeps the projector grid the operator clicks together, and turns the
 * per-projector tiles into three merged maps on disk that can be read back as rectangle textures.
 * The folder check yields the projector count and tile size, the count starts the layout, and a
 * passed layout check supplies the extent that the merge reads. Merging and writing therefore need
 * t_dome_layout::check to have passed on the final grid. Problems come back as a message, null, an
 * empty texture or false, for the caller to report.
 */
#include "mapping/ktv_keystone2_dome.h"

#include "media/ktv_picture_file.h"

#include <wx/string.h>
// clang-format off
#include <FreeImage.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/ktv_folders.h"
#include "core/ktv_log.h"

namespace {

struct bitmap_deleter {
  void operator()(FIBITMAP* b) const {
    if (b) FreeImage_Unload(b);
  }
};
using bitmap_ptr = std::unique_ptr<FIBITMAP, bitmap_deleter>;

// The error_code overload makes an unreadable path count as absent instead of throwing; a folder
// of that name is not a regular file and gives false too.
bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// A tile or map file loaded by the format FreeImage knows from its name; null otherwise.
bitmap_ptr load_picture(const std::string& path) {
  // The format comes from the file extension alone, without opening the file. A missing file gives
  // null silently, while one that exists but cannot be loaded also leaves its reason in the log.
  const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
  if (format == FIF_UNKNOWN || !exists(path)) return nullptr;
  std::string why;
  t_picture_bitmap picture = load_bounded_picture(format, path, why);
  if (!picture) KTV_INFO("The dome picture " + path + " is not used: " + why);
  return bitmap_ptr(picture.release());
}

// The per-projector file: ".png", or ".bmp" when there is no ".png".
std::string tile_path(const std::string& folder_and_prefix, int index) {
  const std::string png = folder_and_prefix + std::to_string(index) + ".png";
  return exists(png) ? png : folder_and_prefix + std::to_string(index) + ".bmp";
}

// Upper bound for the count taken from a folder; it also bounds the layout grid, which has count x
// count cells.
constexpr int kMaxProjectors = 64;

}  // namespace

// ---- layout ----

void t_dome_layout::start(int projector_count) {
  count_ = std::max(projector_count, 0);
  cells_.assign(static_cast<size_t>(count_) * count_, 0);
  placed_ = 0;
  columns_ = rows_ = 0;
  // placed_ is raised before each place call because place compares it with count_: only the last
  // projector completes the layout and sets the selection. With 3 projectors, row 0 becomes 1, 2,
  // 3 and the selected block runs from (0, 0) to (0, 2).
  for (int i = 0; i < count_; ++i) {
    placed_ = i + 1;
    place(0, i, i + 1);
  }
}

int t_dome_layout::cell(int row, int column) const {
  // Positions outside the grid read as empty, so callers may probe without a range check; with no
  // projectors even (0, 0) gives 0.
  if (row < 0 || column < 0 || row >= count_ || column >= count_) return 0;
  return cells_[static_cast<size_t>(row) * count_ + column];
}

// Expects a position inside the grid and placed_ already counting this projector. Number 1 fixes
// the corner where the selection starts, and the projector that completes the layout fixes its
// other end.
void t_dome_layout::place(int row, int column, int number) {
  if (number == 1) {
    first_row_ = row;
    first_column_ = column;
  }
  if (placed_ == count_) {
    select_row1 = first_row_;
    select_column1 = first_column_;
    select_row2 = row;
    select_column2 = column;
  } else {
    select_row1 = select_column1 = select_row2 = select_column2 = -1;
  }
  cells_[static_cast<size_t>(row) * count_ + column] = number;
}

// Leaves count_ and the extent of the last passed check alone, so check must pass again before
// columns() and rows() describe the new grid.
void t_dome_layout::clear() {
  placed_ = 0;
  std::fill(cells_.begin(), cells_.end(), 0);
  select_row1 = select_column1 = select_row2 = select_column2 = -1;
}

void t_dome_layout::click(int row, int column) {
  if (row < 0 || column < 0 || row >= count_ || column >= count_) return;
  // A click that restarts the grid also places: with 3 projectors already set, clicking (1, 0)
  // empties everything and puts number 1 there.
  if (placed_ == count_ || cell(row, column) != 0) clear();
  ++placed_;
  place(row, column, placed_);
}

t_dome_check t_dome_layout::check() {
  // Counting first means that the later tests see a complete layout. A failed check returns before
  // the extent is stored.
  if (placed_ != count_) return {"Projector count must be: " + std::to_string(count_), "Projectors missing"};
  if (cell(0, 0) == 0) return {"Projector count must start at top left field ", "Projectors missarangement"};
  int columns = 0, rows = 0;
  for (int c = 0; c < count_; ++c)
    for (int r = 0; r < count_; ++r) {
      if (cell(r, c) == 0) continue;
      // A filled cell needs filled neighbours to its left and above, unless it lies on that edge.
      // Four projectors in a 2 x 2 block pass with 2 columns and 2 rows; projectors at (0, 0) and
      // (0, 2) alone fail, because (0, 1) is empty.
      if ((c >= 1 && cell(r, c - 1) == 0) || (r >= 1 && cell(r - 1, c) == 0))
        return {"Projector layout has gaps", "Projector layout gaps"};
      columns = c + 1;
      rows = r + 1;
    }
  columns_ = columns;
  rows_ = rows;
  return {};
}

// ---- folder ----

t_dome_check keystone2_domepro_check_folder(const std::string& folder, int& projector_count, int& tile_width,
                                            int& tile_height) {
  projector_count = 0;
  // Counting stops at the first missing number: with warpmap_0, warpmap_1 and warpmap_3 present
  // the count is 2.
  while (projector_count < kMaxProjectors && exists(folder + "/warpmap_" + std::to_string(projector_count) + ".png"))
    ++projector_count;
  if (projector_count == 0) return {"No warpmaps found", "Export erroneous"};
  const bitmap_ptr first = load_picture(folder + "/warpmap_0.png");
  if (!first) return {"Cannot open warpmap", "Export erroneous"};
  tile_width = static_cast<int>(FreeImage_GetWidth(first.get()));
  tile_height = static_cast<int>(FreeImage_GetHeight(first.get()));
  return {};
}

// ---- merging ----

FIBITMAP* keystone2_domepro_merge_maps(const std::string& folder_and_prefix, const t_dome_layout& layout,
                                       int tile_width, int tile_height) {
  const int columns = layout.columns(), rows = layout.rows();
  // The extent is 0 until a layout check has passed, so an unchecked layout ends here with null.
  if (columns <= 0 || rows <= 0 || tile_width <= 0 || tile_height <= 0) return nullptr;
  bitmap_ptr merged(FreeImage_Allocate(tile_width * columns, tile_height * rows, 32));
  if (!merged) return nullptr;
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r) {
      const int p = layout.cell(r, c);
      if (p <= 0) return nullptr;
      // Projector numbers start at 1 but file numbers at 0: number 3 in cell (1, 0) reads the file
      // ending in 2 and lands at left 0, top tile_height.
      const bitmap_ptr tile = load_picture(tile_path(folder_and_prefix, p - 1));
      if (!tile) return nullptr;
      const bitmap_ptr wide(FreeImage_ConvertTo32Bits(tile.get()));
      // FreeImage_Paste places by the top edge; 256 is an opaque paste.
      if (!wide || !FreeImage_Paste(merged.get(), wide.get(), c * tile_width, r * tile_height, 256)) return nullptr;
    }
  // Ownership passes to the caller, who must unload the bitmap; on the early returns bitmap_ptr
  // frees the partly filled one.
  return merged.release();
}

std::string keystone2_domepro_folder() {
  const std::string folder = app_relative_path("domeprojection");
  // A failure to create the folder is not reported here; it shows up when a map is saved into it.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

bool keystone2_domepro_save_map(const std::string& name, FIBITMAP* bitmap) {
  if (!bitmap) return false;
  // Owns the 32-bit copy, if one is needed, until the save is done. The caller's bitmap is neither
  // changed nor freed.
  bitmap_ptr converted;
  if (FreeImage_GetBPP(bitmap) != 32) {
    converted.reset(FreeImage_ConvertTo32Bits(bitmap));
    if (!converted) return false;
    bitmap = converted.get();
  }
  return FreeImage_Save(FIF_PNG, bitmap, (keystone2_domepro_folder() + "/" + name).c_str(), 0) == TRUE;
}

bool keystone2_domepro_write_maps(const std::string& folder, const t_dome_layout& layout, int tile_width,
                                  int tile_height, std::string& reason) {
  struct kind {
    const char* prefix;
    const char* name;
  };
  // The order matters: merged[i] belongs to kinds[i] when the files are written below.
  const kind kinds[] = {
      {"warpmap_", "warpmap.png"}, {"blending_", "blendmap.png"}, {"blackLevelAdjust_", "blackadjustmap.png"}};
  // Every map is merged before any is written, so the three maps always come from one import.
  std::vector<bitmap_ptr> merged;
  for (const kind& k : kinds) {
    merged.emplace_back(keystone2_domepro_merge_maps(folder + "/" + k.prefix, layout, tile_width, tile_height));
    if (!merged.back()) {
      reason = std::string("The ") + k.name + " could not be made from the " + k.prefix + " files";
      return false;
    }
  }
  const std::string target = keystone2_domepro_folder();
  // Written under temporary names first, then renamed over the old maps.
  for (size_t i = 0; i < merged.size(); ++i) {
    if (!keystone2_domepro_save_map(std::string(kinds[i].name) + ".new.png", merged[i].get())) {
      reason = std::string("The ") + kinds[i].name + " could not be written into " + target;
      // Includes index i itself, since the failed save may have left a partial file.
      for (size_t k = 0; k <= i; ++k) std::remove((target + "/" + kinds[k].name + ".new.png").c_str());
      return false;
    }
  }
  // All three maps change or none: the old ones are kept aside until every new one is in place, and
  // put back when any step fails.
  const auto path = [&](const kind& k, const char* suffix) { return target + "/" + k.name + suffix; };
  std::vector<const kind*> kept_aside, placed;
  // Takes the new maps away from the final names before the old ones return, so a map that had no
  // predecessor does not stay behind. If the third new map cannot be placed, the first two are
  // removed, the old maps go back and the remaining temporary file is deleted.
  const auto undo = [&] {
    std::error_code ignored;
    for (const kind* k : placed) std::filesystem::remove(path(*k, ""), ignored);
    for (const kind* k : kept_aside) std::filesystem::rename(path(*k, ".old.png"), path(*k, ""), ignored);
    for (const kind& k : kinds) std::filesystem::remove(path(k, ".new.png"), ignored);
  };
  for (const kind& k : kinds) {
    std::error_code ec;
    // On a first import there is no old map to keep aside.
    if (!std::filesystem::exists(path(k, ""), ec)) continue;
    std::filesystem::rename(path(k, ""), path(k, ".old.png"), ec);
    if (ec) {
      reason = std::string("The ") + k.name + " in " + target + " could not be replaced: " + ec.message();
      undo();
      return false;
    }
    // Recorded only after the rename succeeded, so undo moves back just the files that were really
    // moved.
    kept_aside.push_back(&k);
  }
  for (const kind& k : kinds) {
    std::error_code ec;
    std::filesystem::rename(path(k, ".new.png"), path(k, ""), ec);
    if (ec) {
      reason = std::string("The ") + k.name + " could not be written into " + target + ": " + ec.message();
      undo();
      return false;
    }
    placed.push_back(&k);
  }
  // The old maps go only once all three new ones are in place; a leftover copy does not turn the
  // import into a failure.
  for (const kind* k : kept_aside) {
    std::error_code ignored;
    std::filesystem::remove(path(*k, ".old.png"), ignored);
  }
  return true;
}

// ---- GL ----

ktv_gl_texture keystone2_domepro_load_map(const std::string& name) {
  bitmap_ptr map = load_picture(keystone2_domepro_folder() + "/" + name);
  if (!map) return {};
  if (FreeImage_GetBPP(map.get()) != 32) {
    // The conversion finishes before reset frees the source bitmap.
    map.reset(FreeImage_ConvertTo32Bits(map.get()));
    if (!map) return {};
  }
  const int w = static_cast<int>(FreeImage_GetWidth(map.get())), h = static_cast<int>(FreeImage_GetHeight(map.get()));
  std::vector<unsigned char> bytes(static_cast<size_t>(w) * h * 4);
  // Rows are copied one by one into a tightly packed buffer, in FreeImage's order, which begins
  // with the bottom row.
  for (int y = 0; y < h; ++y)
    std::memcpy(bytes.data() + static_cast<size_t>(y) * w * 4, FreeImage_GetScanLine(map.get(), y),
                static_cast<size_t>(w) * 4);
  ktv_gl_texture texture;
  GLint bound = 0;
  // The previous rectangle binding is remembered and restored, so loading a map does not disturb
  // the caller's texture state on the active unit.
  glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
  glBindTexture(GL_TEXTURE_RECTANGLE, texture.create());
  // Nearest filtering hands over the stored texel values without mixing neighbours, which matters
  // for a warp map whose channels encode coordinates.
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
  glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(bound));
  return texture;
}
