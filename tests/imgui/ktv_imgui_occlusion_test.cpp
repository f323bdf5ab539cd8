// What of a GUI command shows: parts under a later opaque solid rectangle are left out, nothing
// else is, and what is left stays inside the command's own scissor box.

#include "imgui/ktv_imgui_occlusion.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 100;
const ImTextureID kFont = reinterpret_cast<ImTextureID>(intptr_t{1});
const ImTextureID kPicture = reinterpret_cast<ImTextureID>(intptr_t{2});
const ImVec2 kWhite(0.5f, 0.5f);

// One command: a rectangle (draw-data coordinates, y down) in a clip rectangle.
struct t_shape {
  ImVec2 a, b;
  int alpha = 255;
  bool picture = false;  // an image instead of the white texel
  ImVec4 clip{0, 0, kSize, kSize};
};

class gui_occlusion : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_.TexUvWhitePixel = kWhite;
    shared_.ClipRectFullscreen = ImVec4(0, 0, kSize, kSize);
  }
  // Each shape as the draw list of a window of its own, in order; returns the parts of each.
  std::vector<std::vector<t_gui_pixel_rect>> parts_of(const std::vector<t_shape>& shapes) {
    lists_.clear();
    std::vector<ImDrawList*> pointers;
    for (const t_shape& s : shapes) {
      auto& list = lists_.emplace_back(std::make_unique<ImDrawList>(&shared_));
      list->_ResetForNewFrame();
      list->PushClipRect(ImVec2(s.clip.x, s.clip.y), ImVec2(s.clip.z, s.clip.w));
      list->PushTextureID(s.picture ? kPicture : kFont);
      const ImU32 colour = IM_COL32(200, 100, 50, s.alpha);
      if (s.picture) {
        list->AddImage(kPicture, s.a, s.b, ImVec2(0, 0), ImVec2(1, 1), colour);
      } else {
        list->AddRectFilled(s.a, s.b, colour);
      }
      list->_PopUnusedDrawCmd();
      pointers.push_back(list.get());
    }
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = pointers.data();
    data.CmdListsCount = static_cast<int>(pointers.size());
    occlusion_.build(data, {ImVec2(0, 0), ImVec2(1, 1), kSize}, kFont, kWhite, [](int) { return true; });
    std::vector<std::vector<t_gui_pixel_rect>> result;
    for (int n = 0; n < data.CmdListsCount; ++n) {
      EXPECT_EQ(lists_[static_cast<size_t>(n)]->CmdBuffer.Size, 1);
      int count = 0;
      const t_gui_pixel_rect* p = occlusion_.parts(n, 0, count);
      result.emplace_back(p, p + count);
    }
    return result;
  }
  static long area(const std::vector<t_gui_pixel_rect>& parts) {
    long a = 0;
    for (const t_gui_pixel_rect& r : parts) a += static_cast<long>(r.w) * r.h;
    return a;
  }
  static bool shows(const std::vector<t_gui_pixel_rect>& parts, int x, int y) {
    for (const t_gui_pixel_rect& r : parts)
      if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return true;
    return false;
  }

  ImDrawListSharedData shared_;
  std::vector<std::unique_ptr<ImDrawList>> lists_;
  ktv_imgui_occlusion occlusion_;
};

TEST_F(gui_occlusion, only_a_later_opaque_solid_rectangle_hides_what_is_under_it) {
  const t_shape under{ImVec2(10, 10), ImVec2(60, 60)};
  struct occlusion_case {
    const char* what;
    t_shape later;
    bool hidden;
  };
  const occlusion_case cases[] = {
      {"an opaque rectangle over it", {ImVec2(0, 0), ImVec2(100, 100)}, true},
      {"a translucent rectangle", {ImVec2(0, 0), ImVec2(100, 100), 254}, false},
      {"a picture", {ImVec2(0, 0), ImVec2(100, 100), 255, true}, false},
      {"a rectangle clipped away from it",
       {ImVec2(0, 0), ImVec2(100, 100), 255, false, ImVec4(70, 0, 100, 100)},
       false},
  };
  for (const occlusion_case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parts = parts_of({under, c.later});
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].empty(), c.hidden);
    if (!c.hidden) EXPECT_TRUE(shows(parts[0], 35, 65)) << "the middle of the rectangle (GL rows from below)";
    EXPECT_FALSE(parts[1].empty()) << "the last command always shows";
  }
  // An opaque rectangle drawn before another hides nothing of it.
  const auto earlier = parts_of({{ImVec2(0, 0), ImVec2(100, 100)}, under});
  EXPECT_TRUE(shows(earlier[1], 35, 65));
}

TEST_F(gui_occlusion, a_partly_covered_command_keeps_exactly_its_uncovered_pixels) {
  // The later rectangle covers the columns 0..34 of the lower half of the picture (y down: rows
  // 50..99, GL rows 0..49); the earlier one spans 10..59 both ways.
  const auto parts = parts_of({{ImVec2(10, 10), ImVec2(60, 60)}, {ImVec2(0, 50), ImVec2(35, 100)}});
  const std::vector<t_gui_pixel_rect>& shown = parts[0];
  ASSERT_FALSE(shown.empty());
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const int row = kSize - 1 - y;  // y down
      const bool drawn = x >= 10 && x < 60 && row >= 10 && row < 60;
      const bool covered = x < 35 && row >= 50;
      if (drawn && !covered) ASSERT_TRUE(shows(shown, x, y)) << x << ", " << y;
      if (covered) ASSERT_FALSE(shows(shown, x, y)) << x << ", " << y;
    }
  }
  // The parts do not overlap: every pixel is drawn once at most.
  long inside = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) inside += shows(shown, x, y);
  EXPECT_EQ(area(shown), inside);
}

TEST_F(gui_occlusion, an_edge_through_pixel_centres_leaves_those_pixels_drawn) {
  // Columns 20 and 50 have their centres on the later rectangle's edges: they may stay uncovered.
  const auto parts = parts_of({{ImVec2(0, 0), ImVec2(100, 100)}, {ImVec2(20.5f, 0), ImVec2(50.5f, 100)}});
  EXPECT_TRUE(shows(parts[0], 20, 50));
  EXPECT_FALSE(shows(parts[0], 21, 50));
  EXPECT_FALSE(shows(parts[0], 49, 50));
  EXPECT_TRUE(shows(parts[0], 50, 50));
  // Within its clip rectangle: the command's own scissor box bounds its parts.
  const auto clipped = parts_of({{ImVec2(0, 0), ImVec2(100, 100), 255, false, ImVec4(0, 0, 40, 100)}});
  for (const t_gui_pixel_rect& r : clipped[0]) EXPECT_LE(r.x + r.w, 40);
}

}  // namespace
