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
      {"starting beside the top left",
       {{0, 1}, {0, 2}, {0, 3}, {1, 1}},
       "Projector count must start at top left field ",
       "Projectors missarangement",
       0,
       0},
      {"a cell below an empty one",
       {{0, 0}, {0, 1}, {0, 2}, {2, 0}},
       "Projector layout has gaps",
       "Projector layout gaps",
       0,
       0},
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
  for (const auto& [r, c] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}}) layout.click(r, c);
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
  for (const char* name : {"warpmap.png", "blendmap.png", "blackadjustmap.png"})
    std::filesystem::remove(maps + "/" + name);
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

// The three maps are replaced together or not at all, also when one of them cannot be put in place
// or kept aside: a folder standing in the way of one map's name, or of the name an old map is kept
// under while the new ones go in.
TEST_F(keystone2_dome_files, a_map_that_cannot_be_replaced_leaves_all_three_as_they_were) {
  write_export();
  t_dome_layout layout;
  layout.start(4);
  layout.clear();
  for (const auto& [r, c] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}}) layout.click(r, c);
  ASSERT_TRUE(layout.check().ok());
  const std::string maps = keystone2_domepro_folder();
  const char* names[] = {"warpmap.png", "blendmap.png", "blackadjustmap.png"};
  const auto contents = [&] {
    std::vector<std::string> all;
    for (const char* name : names) all.push_back(ktv::test::read_file(maps + "/" + name));
    return all;
  };
  struct row {
    const char* how;
    std::string blocked;  // a folder made at this name, with a file in it
  };
  const row rows[] = {
      {"blend map's name taken by a folder", maps + "/blendmap.png"},
      {"black map's keeping name taken by a folder", maps + "/blackadjustmap.png.old.png"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.how);
    std::string reason;
    ASSERT_TRUE(keystone2_domepro_write_maps(folder_, layout, 8, 6, reason)) << reason;
    const std::vector<std::string> before = contents();
    std::filesystem::remove_all(r.blocked);
    std::filesystem::create_directories(r.blocked);
    ktv::test::write_file(r.blocked + "/in_the_way", "x");
    for (int i = 0; i < 4; ++i) write_tile(folder_ + "/warpmap_" + std::to_string(i) + ".png", 8, 6, 100 + i);
    const bool written = keystone2_domepro_write_maps(folder_, layout, 8, 6, reason);
    const std::vector<std::string> after = contents();
    if (written) {
      for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(after[i].empty()) << names[i] << " is a map";
      EXPECT_NE(after[0], before[0]) << "the new warp map is in place";
    } else {
      EXPECT_EQ(after, before) << "none replaced: " << reason;
    }
    for (const char* name : names) {
      EXPECT_FALSE(std::filesystem::exists(maps + "/" + name + ".new.png")) << name;
      EXPECT_TRUE(std::filesystem::is_regular_file(maps + "/" + name) || std::string(name) == "blendmap.png") << name;
    }
    std::filesystem::remove_all(r.blocked);
    for (const char* name : names) std::filesystem::remove_all(maps + "/" + name + ".old.png");
    write_export();
  }
}

}  // namespace
