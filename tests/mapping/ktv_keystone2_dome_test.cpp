// The dome correction import without GL: the layout page's placing and checks, the folder check,
// merging generated tiles by the layout, and writing the three maps all or none.

#include <wx/string.h>
// clang-format off
#include <FreeImage.h>
// clang-format on
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mapping/ktv_keystone2_dome.h"
#include "mapping_test_support.h"
#include "support/ktv_test_env.h"

namespace {

// A tile of one grey value, w x h, as PNG or BMP.
void write_tile(const std::string& path, int w, int h, int grey) {
  FIBITMAP* b = FreeImage_Allocate(w, h, 24);
  for (int y = 0; y < h; ++y) {
    BYTE* line = FreeImage_GetScanLine(b, y);
    for (int x = 0; x < w * 3; ++x) line[x] = static_cast<BYTE>(grey);
  }
  const FREE_IMAGE_FORMAT format = path.ends_with(".bmp") ? FIF_BMP : FIF_PNG;
  ASSERT_TRUE(FreeImage_Save(format, b, path.c_str(), 0));
  FreeImage_Unload(b);
}

// The grey of the merged bitmap at (x, y from the top).
int grey_at(FIBITMAP* b, int x, int y) {
  const int height = static_cast<int>(FreeImage_GetHeight(b));
  return FreeImage_GetScanLine(b, height - 1 - y)[x * 4];
}

TEST(keystone2_dome, the_layout_places_projectors_and_checks_for_gaps) {
  t_dome_layout layout;
  layout.start(4);
  EXPECT_EQ(layout.placed(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(layout.cell(0, i), i + 1);
  EXPECT_TRUE(layout.check().ok());
  EXPECT_EQ(layout.columns(), 4);
  EXPECT_EQ(layout.rows(), 1);
  EXPECT_EQ(layout.select_column2, 3);  // the complete linear layout is selected

  struct layout_case {
    const char* what;
    std::vector<std::pair<int, int>> clicks;  // after a double click
    std::string message, caption;
    int columns, rows;
  };
  const layout_case cases[] = {
      {"two by two", {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, "", "", 2, 2},
      {"three of four", {{0, 0}, {0, 1}, {0, 2}}, "Projector count must be: 4", "Projectors missing", 0, 0},
      {"starting beside the top left", {{0, 1}, {0, 2}, {0, 3}, {1, 1}},
       "Projector count must start at top left field ", "Projectors missarangement", 0, 0},
      {"a cell below an empty one", {{0, 0}, {0, 1}, {0, 2}, {2, 0}}, "Projector layout has gaps",
       "Projector layout gaps", 0, 0},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.what);
    layout.start(4);
    layout.clear();
    EXPECT_EQ(layout.placed(), 0);
    EXPECT_EQ(layout.cell(0, 0), 0);
    for (const auto& [r, col] : c.clicks) layout.click(r, col);
    const t_dome_check check = layout.check();
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.caption, c.caption);
    if (check.ok()) {
      EXPECT_EQ(layout.columns(), c.columns);
      EXPECT_EQ(layout.rows(), c.rows);
    }
  }
  // A click on a filled cell starts over with projector 1 there.
  layout.start(4);
  layout.clear();
  layout.click(0, 0);
  layout.click(0, 1);
  layout.click(0, 0);
  EXPECT_EQ(layout.placed(), 1);
  EXPECT_EQ(layout.cell(0, 0), 1);
  EXPECT_EQ(layout.cell(0, 1), 0);
}

class keystone2_dome_files : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = ktv::test::fresh_folder("keystone2_dome"); }
  void TearDown() override { ktv::test::remove_dome_maps(); }
  // Four projectors' tiles of 8 x 6, projector p in grey 10 p (warp), 10 p + 1 (blend), 10 p + 2 (black).
  void write_export(bool blend_missing = false) {
    for (int i = 0; i < 4; ++i) {
      write_tile(folder_ + "/warpmap_" + std::to_string(i) + ".png", 8, 6, 10 * (i + 1));
      if (!blend_missing || i != 2)
        write_tile(folder_ + "/blending_" + std::to_string(i) + (i == 1 ? ".bmp" : ".png"), 8, 6, 10 * (i + 1) + 1);
      write_tile(folder_ + "/blackLevelAdjust_" + std::to_string(i) + ".png", 8, 6, 10 * (i + 1) + 2);
    }
  }
  std::string folder_;
};

TEST_F(keystone2_dome_files, the_folder_check_counts_warp_maps_and_takes_the_tile_size) {
  int count = 0, w = 0, h = 0;
  t_dome_check c = keystone2_domepro_check_folder(folder_, count, w, h);
  EXPECT_EQ(c.message, "No warpmaps found");
  EXPECT_EQ(c.caption, "Export erroneous");
  write_export();
  write_tile(folder_ + "/warpmap_5.png", 8, 6, 0);  // after a gap: not counted
  c = keystone2_domepro_check_folder(folder_, count, w, h);
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(count, 4);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 6);
}

TEST_F(keystone2_dome_files, tiles_merge_by_the_layout_and_the_maps_are_written_all_or_none) {
  write_export();
  t_dome_layout layout;
  layout.start(4);
  layout.clear();
  for (const auto& [r, c] : {std::pair {0, 0}, {0, 1}, {1, 0}, {1, 1}}) layout.click(r, c);
  ASSERT_TRUE(layout.check().ok());
  FIBITMAP* merged = keystone2_domepro_merge_maps(folder_ + "/warpmap_", layout, 8, 6);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(merged), 16u);
  EXPECT_EQ(FreeImage_GetHeight(merged), 12u);
  EXPECT_EQ(FreeImage_GetBPP(merged), 32u);
  // Projector 1 top left, 2 top right, 3 bottom left, 4 bottom right.
  EXPECT_EQ(grey_at(merged, 2, 2), 10);
  EXPECT_EQ(grey_at(merged, 10, 2), 20);
  EXPECT_EQ(grey_at(merged, 2, 8), 30);
  EXPECT_EQ(grey_at(merged, 10, 8), 40);
  FreeImage_Unload(merged);

  const std::string maps = keystone2_domepro_folder();
  for (const char* name : {"warpmap.png", "blendmap.png", "blackadjustmap.png"}) std::filesystem::remove(maps + "/" + name);
  std::string reason;
  ASSERT_TRUE(keystone2_domepro_write_maps(folder_, layout, 8, 6, reason)) << reason;
  for (const char* name : {"warpmap.png", "blendmap.png", "blackadjustmap.png"})
    EXPECT_TRUE(std::filesystem::exists(maps + "/" + name)) << name;
  const auto written = std::filesystem::last_write_time(maps + "/warpmap.png");

  // A blend tile missing: nothing written, the earlier maps stay, the reason names the map.
  std::filesystem::remove(folder_ + "/blending_2.png");
  EXPECT_FALSE(keystone2_domepro_write_maps(folder_, layout, 8, 6, reason));
  EXPECT_NE(reason.find("blendmap.png"), std::string::npos) << reason;
  EXPECT_EQ(std::filesystem::last_write_time(maps + "/warpmap.png"), written);
  EXPECT_FALSE(std::filesystem::exists(maps + "/warpmap.png.new.png"));
}

}  // namespace
