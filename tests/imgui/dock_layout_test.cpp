// The dock layout's pure logic: first-time splits, docking and collapsing, the text form, and the
// window registry's bookkeeping.

#include "imgui/ktv_imgui_dock_layout.h"
#include "imgui/ktv_imgui_window_registry.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kRoot = 1000;

// Builds a layout the way a sizer does on first use: each member either splits the remaining node
// (direction, ratio) or goes into the central node (direction -1).
ktv_imgui_dock_layout first_time(const std::vector<std::tuple<std::string, int, float>>& members) {
  ktv_imgui_dock_layout layout;
  layout.reset(kRoot);
  uint32_t remaining = layout.root();
  for (const auto& [name, direction, ratio] : members) {
    if (direction < 0) {
      layout.dock_window(kRoot, name);
      continue;
    }
    const auto [off, rest] = layout.split(remaining, direction, ratio);
    layout.dock_window(off, name);
    remaining = rest;
  }
  return layout;
}

TEST(dock_layout, first_time_split_gives_each_member_its_share) {
  struct row {
    int direction;
    float x, y, w, h;  // expected rectangle of the split-off member in a 100 x 200 area, no gap
  };
  const row rows[] = {{0, 0, 0, 20, 200}, {1, 80, 0, 20, 200}, {2, 0, 0, 100, 40}, {3, 0, 160, 100, 40}};
  for (const row& r : rows) {
    const ktv_imgui_dock_layout layout = first_time({{"main", -1, 0.5f}, {"side", r.direction, 0.2f}});
    const auto rects = layout.compute({0, 0, 100, 200}, 0);
    const t_dock_rect side = rects.at(layout.node_of("side"));
    EXPECT_NEAR(side.x, r.x, 1) << "direction " << r.direction;
    EXPECT_NEAR(side.y, r.y, 1) << "direction " << r.direction;
    EXPECT_NEAR(side.w, r.w, 1) << "direction " << r.direction;
    EXPECT_NEAR(side.h, r.h, 1) << "direction " << r.direction;
    // The first member keeps the rest: the central node.
    EXPECT_EQ(layout.node_of("main"), layout.central_node());
    const t_dock_rect main = rects.at(layout.node_of("main"));
    EXPECT_NEAR(main.w * main.h + side.w * side.h, 100 * 200, 200);
  }
}

TEST(dock_layout, members_into_the_dock_space_become_tabs_of_the_central_node) {
  const ktv_imgui_dock_layout layout =
      first_time({{"Output", -1, 0.5f}, {"Layers", -1, 0.5f}, {"File Browser", -1, 0.5f}, {"Tracks", -1, 0.5f}});
  const auto* central = layout.find(layout.central_node());
  ASSERT_NE(central, nullptr);
  EXPECT_EQ(central->windows, (std::vector<std::string>{"Output", "Layers", "File Browser", "Tracks"}));
  EXPECT_EQ(layout.node_count(), 1u);
  EXPECT_EQ(layout.target_node(kRoot), layout.central_node());
}

TEST(dock_layout, an_emptied_side_node_goes_and_the_central_node_stays) {
  ktv_imgui_dock_layout layout = first_time({{"a", -1, 0.5f}, {"b", 3, 0.2f}, {"c", 0, 0.3f}});
  EXPECT_EQ(layout.node_count(), 5u);
  layout.undock_window("b");
  EXPECT_EQ(layout.node_of("b"), 0u);
  EXPECT_EQ(layout.node_count(), 3u);  // the root now splits c from a
  EXPECT_EQ(layout.root(), kRoot);
  const auto rects = layout.compute({0, 0, 100, 100}, 0);
  EXPECT_NEAR(rects.at(layout.node_of("a")).h, 100, 1);
  // The central node keeps its place even when its last window leaves.
  layout.undock_window("a");
  EXPECT_NE(layout.central_node(), 0u);
  EXPECT_TRUE(layout.find(layout.central_node())->windows.empty());
  // Docking into the dock space (a split node) goes to the central node.
  layout.dock_window(kRoot, "b");
  EXPECT_EQ(layout.node_of("b"), layout.central_node());
  // A window is docked in one place only.
  layout.dock_window(layout.node_of("c"), "b");
  EXPECT_EQ(layout.node_of("b"), layout.node_of("c"));
  EXPECT_TRUE(layout.find(layout.central_node())->windows.empty());
}

TEST(dock_layout, text_form_round_trips) {
  ktv_imgui_dock_layout layout = first_time({{"Preloads", -1, 0.5f}, {"IO Map", 3, 0.2f}, {"with, comma", 1, 0.25f}});
  layout.set_ratio(layout.root(), 0.61f);
  layout.select("Preloads");
  ktv_imgui_dock_layout read;
  std::string text = layout.serialize();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    EXPECT_TRUE(read.parse_line(text.substr(start, end - start)));
    start = end + 1;
  }
  read.finish_parse();
  EXPECT_EQ(read.serialize(), text);
  EXPECT_EQ(read.node_of("with, comma"), layout.node_of("with, comma"));
  // New nodes after reading get ids of their own.
  const auto [off, rest] = read.split(read.node_of("IO Map"), 0, 0.5f);
  EXPECT_NE(off, 0u);
  EXPECT_EQ(read.node_count(), layout.node_count() + 2);
  (void)rest;
}

TEST(dock_layout, damaged_text_is_dropped_whole) {
  const char* cases[][2] = {
      {"Node=5,0,0,0.5000,0,6,7", "Node=6,5,-1,0.5,1,0,0"},  // a split with a missing child
      {"Node=5,0,-1,0.5000,0,0,0", "Window=5,1,a"},          // no central node
      {"Node=5,9,-1,0.5000,1,0,0", "Window=5,1,a"},          // a parent that does not exist
  };
  for (const auto& lines : cases) {
    ktv_imgui_dock_layout layout;
    for (const char* line : lines) layout.parse_line(line);
    layout.finish_parse();
    EXPECT_TRUE(layout.empty()) << lines[0];
  }
  ktv_imgui_dock_layout layout;
  EXPECT_FALSE(layout.parse_line("Node=garbage"));
  EXPECT_FALSE(layout.parse_line("Window=77,1,nowhere"));
  EXPECT_FALSE(layout.parse_line("Node=4,0,5,0.5,1,0,0"));  // no such axis
}

struct test_widget : ktv_ptrbase {};

TEST(window_registry, a_widget_leaves_with_all_its_names_and_pruning_keeps_live_windows) {
  test_widget a, b;
  a.add_strong();
  b.add_strong();
  ktv_imgui_window_registry_of<test_widget> registry;
  registry.add("Playlist", ktv_wptr<test_widget>(&a));
  registry.add("Panel", ktv_wptr<test_widget>(&a));
  registry.add("Preloads", ktv_wptr<test_widget>(&b));
  EXPECT_EQ(registry.name_of(&a), "Panel");
  EXPECT_EQ(registry.widget_of("Playlist").raw(), &a);
  registry.remove_widget(&a);
  EXPECT_TRUE(registry.widget_of("Playlist").empty());
  EXPECT_TRUE(registry.widget_of("Panel").empty());
  EXPECT_EQ(registry.name_of(&a), "");
  EXPECT_EQ(registry.widget_of("Preloads").raw(), &b);
  registry.prune([](const std::string& name) { return name != "Preloads"; });
  EXPECT_EQ(registry.size(), 0u);
  // A widget that loses its owner leaves an empty entry, never a dangling one.
  registry.add("Preloads", ktv_wptr<test_widget>(&b));
  b.release_strong();
  EXPECT_TRUE(registry.widget_of("Preloads").empty());
  a.release_strong();
}

}  // namespace
