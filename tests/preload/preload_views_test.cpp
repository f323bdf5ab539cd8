// The preload views without GL: the display filters' truth table and tag patterns, the "filter"
// element, the List mode's sort order (a strict weak ordering), clicks with and without an anchor,
// the removal set acted on at the next drawing, and the "tab" element. Then the views driven with
// synthetic input: zoom, mode switch, rubber band and a header click.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <tinyxml.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/ktv_cached_media.h"
#include "preload/preload_test_support.h"
#include "support/ktv_imgui_headless.h"

namespace {

class shaped_media : public ktv_cached_media {
 public:
  shaped_media(t_media_type type, int w, int h, uint32_t frames, float frame_ms, std::string name)
      : type_(type), name_(std::move(name)) {
    open_media(w, h, frames, frame_ms, false);
  }
  t_media_type get_type() const override { return type_; }
  bool openVerifyInit(const std::string&) override { return true; }
  void loadFrameIntoTexture(unsigned int& t, user_ptr, uint32_t) override { t = 0; }
  std::string get_display_name() override { return name_; }

 private:
  t_media_type type_;
  std::string name_;
};

using ktv::test::fake_trigger;

std::string xml_text(const TiXmlNode& node) {
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  node.Accept(&printer);
  return printer.CStr();
}

class preload_views_test : public ktv::test::preload_bank_fixture {
 protected:
  void TearDown() override {
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    preload_bank_fixture::TearDown();
  }
  ktv_preloadspacebase& place(size_t i) { return *canvas().place(i); }
  ktv_wptr<ktv_preloadspacebase> at(size_t i) { return place(i).self(); }
  // Three places: 0 an FFmpeg video 1920x1080 of 5000 ms tagged "Live, Stage"; 1 a 640x480
  // picture of 1000 ms tagged "backup"; 2 empty.
  void three_places() {
    bank_->reset_places(3);
    place(0).preloadclip.set_media(&video_, true);
    place(0).preloadclip.set_tags("Live, Stage");
    place(1).preloadclip.set_media(&picture_, true);
    place(1).preloadclip.set_tags("backup");
  }
  std::string passing(const ktv_preloadfilterlist& list) {
    std::string out;
    for (size_t i = 0; i < canvas().place_count(); ++i) out += list.passes(at(i)) ? '+' : '.';
    return out;
  }
  std::vector<int32_t> indexes(const ktv_preloadlistview& view) {
    std::vector<int32_t> out;
    for (const auto& p : view.places) out.push_back(p->get_index());
    return out;
  }
  std::vector<int32_t> selected() {
    std::vector<int32_t> out;
    for (size_t i = 0; i < canvas().place_count(); ++i)
      if (canvas().is_selected(&place(i))) out.push_back(static_cast<int32_t>(i));
    return out;
  }
  void frame(ktv_preloadlistview& view) {
    ktv::test::headless_window_frame(ImVec2(800, 600), [&] {
      view.imgui_draw();
      return true;
    });
  }

  shaped_media video_{MEDIA_TYPE_FFMPEG, 1920, 1080, 5, 1000, "video.mp4"};
  shaped_media picture_{MEDIA_TYPE_PICTURE, 640, 480, 1, 1000, "still.png"};
};

// ---- filters ----

TEST_F(preload_views_test, filter_truth_table) {
  three_places();
  triggers_ = {fake_trigger(2)};
  struct row {
    int by, value, condition, mode;
    bool active;
    const char* expected;  // places 0, 1, 2
  };
  const row rows[] = {
      {PRELOAD_FILTER_LENGTH, 0, 1, 0, true, "++."},      // a new filter hides empty places
      {PRELOAD_FILTER_LENGTH, 5000, 0, 0, true, "+++"},   // "Less than" holds for an equal length
      {PRELOAD_FILTER_LENGTH, 1000, 1, 1, true, ".++"},   // Exclude
      {PRELOAD_FILTER_LENGTH, 1000, 1, 1, false, "+++"},  // inactive
      {PRELOAD_FILTER_WIDTH, 1000, 1, 0, true, "+.."},
      {PRELOAD_FILTER_WIDTH, 1000, 0, 0, true, ".++"},
      {PRELOAD_FILTER_HEIGHT, 479, 1, 0, true, "++."},
      {PRELOAD_FILTER_HEIGHT, 480, 1, 1, true, ".++"},
      {PRELOAD_FILTER_TYPE, MEDIA_TYPE_FFMPEG, 1, 0, true, "+.."},
      // The condition, kept from another kind, does not act where its combo is not shown.
      {PRELOAD_FILTER_TYPE, MEDIA_TYPE_FFMPEG, 0, 0, true, "+.."},
      {PRELOAD_FILTER_TYPE, MEDIA_TYPE_FFMPEG, 1, 1, true, ".++"},
      {PRELOAD_FILTER_TYPE, MEDIA_TYPE_UNKNOWN, 1, 0, true, "..+"},
      {42, MEDIA_TYPE_PICTURE, 1, 0, true, ".+."},  // an unknown kind tests the type
      {PRELOAD_FILTER_IN_PLAYLIST, 0, 1, 0, true, ".+."},
      {PRELOAD_FILTER_IN_PLAYLIST, 0, 0, 1, true, "+.+"},
      {PRELOAD_FILTER_IN_PLAYLIST, 0, 1, 1, false, "+++"},
  };
  for (const row& r : rows) {
    ktv_preloadfilterlist list;
    ktv_preloadfilter& f = *list.add_filter();
    f.filter_by = r.by;
    f.var_length = f.var_width = f.var_height = f.val_type = r.value;
    f.val_if_cond = r.condition;
    f.filter_mode = r.mode;
    f.active = r.active;
    f.select_test();
    EXPECT_EQ(passing(list), r.expected) << "kind " << r.by << " value " << r.value << " condition " << r.condition
                                         << " mode " << r.mode << " active " << r.active;
  }
  // An empty list passes everything; with two filters a place must pass both.
  ktv_preloadfilterlist list;
  EXPECT_EQ(passing(list), "+++");
  list.add_filter();  // Length > 0
  auto width = list.add_filter();
  width->filter_by = PRELOAD_FILTER_WIDTH;
  width->val_if_cond = 0;
  width->var_width = 1000;
  width->select_test();
  EXPECT_EQ(passing(list), ".+.");
  // Only trigger items the source lists (those standing in the grid) count.
  triggers_.clear();
  ktv_preloadfilterlist playlist;
  playlist.add_filter()->filter_by = PRELOAD_FILTER_IN_PLAYLIST;
  playlist.filters[0]->select_test();
  EXPECT_EQ(passing(playlist), "...");
}

TEST_F(preload_views_test, tag_patterns) {
  three_places();
  place(2).preloadclip.set_tags("");
  struct row {
    const char* text;
    int mode;
    const char* expected;
  };
  const row rows[] = {
      {"", 0, "..."},  // no pattern: nothing matches
      {"", 1, "+++"},
      {"Live", 0, "..."},  // the tags are lower-cased, the pattern is not
      {"live", 0, "+.."},
      {"back.*p", 0, ".+."},  // extended regular expressions, searched anywhere
      {"^(stage|backup)$", 0, ".+."},
      {"(", 0, "..."},        // a bad piece never matches ...
      {"(,stage", 0, "+.."},  // ... and leaves the others alone
      {"[z-a],backup", 1, "+.+"},
      {"live,", 0, "+.."},  // a trailing empty piece does not count
      {"x,,y", 0, "+++"},   // an empty piece between two commas does, and matches anything
  };
  for (const row& r : rows) {
    ktv_preloadfilterlist list;
    ktv_preloadfilter& f = *list.add_filter();
    f.filter_by = PRELOAD_FILTER_TAG;
    f.filter_mode = r.mode;
    f.tag_text = r.text;
    f.select_test();
    EXPECT_EQ(passing(list), r.expected) << "\"" << r.text << "\" mode " << r.mode;
  }
}

TEST_F(preload_views_test, filter_elements_keep_their_meaning) {
  three_places();
  // Written in the order files use; a kind switched away keeps the other values.
  ktv_preloadfilterlist list;
  ktv_preloadfilter& f = *list.add_filter();
  f.filter_by = PRELOAD_FILTER_TAG;
  f.val_if_cond = 0;
  f.var_length = 4000;
  f.filter_mode = 1;
  f.active = false;
  f.tag_text = wxString::FromUTF8("bühne,(");
  TiXmlElement parent("tab");
  list.save_xml(parent);
  EXPECT_EQ(xml_text(parent),
            "<tab><filter var_length=\"4000\" var_width=\"0\" var_height=\"0\" val_type=\"0\" val_if_cond=\"0\" "
            "filter_by=\"5\" filter_mode=\"1\" active=\"0\" tag_text=\"b\xc3\xbchne,(\" /></tab>");
  ktv_preloadfilterlist back;
  back.load_xml(parent);
  ASSERT_EQ(back.filters.size(), 1u);
  EXPECT_EQ(back.filters[0]->tag_text, f.tag_text);
  EXPECT_EQ(back.filters[0]->tag_patterns.size(), 2u);
  EXPECT_FALSE(back.filters[0]->active);
  TiXmlElement again("tab");
  back.save_xml(again);
  EXPECT_EQ(xml_text(again), xml_text(parent));

  // Absent attributes keep the defaults; "active" is on only for 1; from the first "filter" on,
  // every element becomes a filter.
  TiXmlDocument doc;
  doc.Parse("<tab><other/><filter active=\"2\" filter_by=\"3\" var_height=\"479\"/><filter/></tab>");
  ktv_preloadfilterlist loaded;
  loaded.load_xml(*doc.RootElement());
  ASSERT_EQ(loaded.filters.size(), 2u);
  EXPECT_FALSE(loaded.filters[0]->active);
  loaded.filters[0]->active = true;
  EXPECT_EQ(passing(loaded), "++.");  // Height > 479, and the default Length > 0
}

// ---- sorting ----

t_preload_sort_key key(int32_t index, double length, bool media = true, const char16_t* name = u"", int64_t area = 0,
                       int32_t type = MEDIA_TYPE_FFMPEG) {
  t_preload_sort_key k;
  k.index = index;
  k.name = name;
  k.length_ms = static_cast<int64_t>(length);
  k.area = area;
  k.type = type;
  k.has_media = media;
  return k;
}

TEST(preload_sort, keys_columns_directions_and_the_media_rule) {
  const std::vector<t_preload_sort_column> length_up = {{PRELOAD_COLUMN_LENGTH, true}};
  // Lengths compare as whole milliseconds: 0 and 0.6 are equal, both before 1.2.
  const auto k0 = key(0, 0), k06 = key(1, 0.6), k12 = key(2, 1.2);
  EXPECT_FALSE(preload_place_sort_compare(k0, k06, length_up));
  EXPECT_FALSE(preload_place_sort_compare(k06, k0, length_up));
  EXPECT_TRUE(preload_place_sort_compare(k06, k12, length_up));
  EXPECT_TRUE(preload_place_sort_compare(k0, k12, length_up));
  // Up puts the smallest first, down the largest; places without media go last either way,
  // unless "Index" is a sort column.
  const auto empty = key(3, 0, false);
  struct row {
    std::vector<t_preload_sort_column> columns;
    t_preload_sort_key a, b;
    bool a_first, b_first;
  };
  const row rows[] = {
      {length_up, key(0, 10), key(1, 20), true, false},
      {{{PRELOAD_COLUMN_LENGTH, false}}, key(0, 10), key(1, 20), false, true},
      {length_up, key(0, 10), empty, true, false},
      {{{PRELOAD_COLUMN_LENGTH, false}}, key(0, 10), empty, true, false},
      {{{PRELOAD_COLUMN_INDEX, true}}, empty, key(5, 10), true, false},
      {{{PRELOAD_COLUMN_INDEX, false}}, empty, key(5, 10), false, true},
      // Names by code units: "A" < "a" < "b"; a prefix before the longer text.
      {{{PRELOAD_COLUMN_NAME, true}}, key(0, 0, true, u"A"), key(1, 0, true, u"a"), true, false},
      {{{PRELOAD_COLUMN_NAME, false}}, key(0, 0, true, u"a"), key(1, 0, true, u"b"), false, true},
      {{{PRELOAD_COLUMN_NAME, true}}, key(0, 0, true, u"ab"), key(1, 0, true, u"abc"), true, false},
      // Equal primary keys: the secondary column decides.
      {{{PRELOAD_COLUMN_NAME, true}, {PRELOAD_COLUMN_LENGTH, false}},
       key(0, 10, true, u"x"),
       key(1, 20, true, u"x"),
       false,
       true},
      {{{PRELOAD_COLUMN_TYPE, true}},
       key(0, 0, true, u"", 0, MEDIA_TYPE_FFMPEG),
       key(1, 0, true, u"", 0, MEDIA_TYPE_HAP),
       true,
       false},
      {{{PRELOAD_COLUMN_SIZE, true}}, key(0, 0, true, u"", 100), key(1, 0, true, u"", 99), false, true},
      {{{PRELOAD_COLUMN_ACTION, true}}, key(0, 1), key(1, 2), false, false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(preload_place_sort_compare(r.a, r.b, r.columns), r.a_first) << r.columns[0].column;
    EXPECT_EQ(preload_place_sort_compare(r.b, r.a, r.columns), r.b_first) << r.columns[0].column;
  }
}

TEST(preload_sort, the_comparison_is_a_strict_weak_ordering) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> small(0, 3), column(0, 5), coin(0, 1);
  const char16_t* names[] = {u"", u"a", u"A", u"ab"};
  for (int round = 0; round < 200; ++round) {
    std::vector<t_preload_sort_column> columns;
    // Every other round one column, the list's shortcut.
    for (int c = 0, n = round % 2 ? 1 : 1 + small(random); c < n; ++c)
      columns.push_back({column(random), coin(random) == 1});
    std::vector<t_preload_sort_key> keys;
    for (int i = 0; i < 12; ++i)
      keys.push_back(key(small(random), small(random) * 0.6, coin(random) == 1, names[small(random)], small(random),
                         small(random)));
    const auto less = [&](size_t a, size_t b) { return preload_place_sort_compare(keys[a], keys[b], columns); };
    const auto equivalent = [&](size_t a, size_t b) { return !less(a, b) && !less(b, a); };
    for (size_t a = 0; a < keys.size(); ++a) {
      ASSERT_FALSE(less(a, a));
      for (size_t b = 0; b < keys.size(); ++b) {
        if (less(a, b)) ASSERT_FALSE(less(b, a));
        for (size_t c = 0; c < keys.size(); ++c) {
          if (less(a, b) && less(b, c)) ASSERT_TRUE(less(a, c)) << round;
          if (equivalent(a, b) && equivalent(b, c)) ASSERT_TRUE(equivalent(a, c)) << round;
        }
      }
    }
    // The list's sort (a shortcut for one number column) orders the keys as the comparison does.
    const std::vector<uint32_t> order = preload_sort_order(keys, columns);
    ASSERT_EQ(order.size(), keys.size());
    ASSERT_TRUE(std::is_sorted(order.begin(), order.end(), less)) << round;
    std::vector<uint32_t> seen = order;
    std::sort(seen.begin(), seen.end());
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
  }
}

// ---- clicks, removal, the "tab" element ----

TEST_F(preload_views_test, clicks_with_and_without_anchor_follow_the_list_order) {
  ktv::test::create_headless_imgui(800, 600);
  bank_->reset_places(6);
  ktv_preloadlistview& view = *canvas().tabs.add_tab("sorted");
  for (size_t i : {3, 1, 4, 0, 5, 2}) view.add_place(at(i));
  // Place 0 (list position 3) is hidden by a filter.
  auto hide = view.filters.add_filter();
  hide->filter_by = PRELOAD_FILTER_IN_PLAYLIST;
  hide->filter_mode = 1;
  hide->select_test();
  triggers_ = {fake_trigger(1)};
  ImGuiIO& io = ImGui::GetIO();
  struct step {
    size_t place;
    bool ctrl, shift;
    std::vector<int32_t> selected;
    int anchor;  // -1: none
  };
  const step steps[] = {
      {1, false, true, {1}, 1},        // Shift without anchor: a plain click
      {5, false, true, {1, 4, 5}, 1},  // positions 1..4 in list order, hidden place 0 left out
      {3, false, true, {1, 3}, 1},     // the range backwards, anchor kept
      {4, true, false, {1, 3, 4}, 4},  // Ctrl adds and anchors
      {4, true, false, {1, 3}, -1},    // Ctrl on a selected place removes it, no anchor
      {2, false, true, {2}, 2},        // so Shift acts as a plain click
      {0, false, false, {0}, 0},
  };
  for (const step& s : steps) {
    io.KeyCtrl = s.ctrl;
    io.KeyShift = s.shift;
    view.on_place_clicked(at(s.place));
    EXPECT_EQ(selected(), s.selected) << "click on " << s.place;
    EXPECT_EQ(canvas().selection_anchor ? canvas().selection_anchor->get_index() : -1, s.anchor) << s.place;
  }
  // An anchor the view does not list: plain click.
  canvas().selection_anchor = at(2);
  view.places.erase(view.places.end() - 1);
  io.KeyShift = true;
  view.on_place_clicked(at(5));
  EXPECT_EQ(selected(), std::vector<int32_t>{5});
}

TEST_F(preload_views_test, removal_waits_for_the_next_drawing_in_both_view_kinds) {
  ktv::test::create_headless_imgui(800, 600);
  three_places();
  ktv_preloadlistview& main = canvas().tabs.main_view();
  canvas().tabs.sync_main_view();
  ktv_preloadlistview& tab = *canvas().tabs.add_tab("show");
  for (size_t i : {0, 1, 2}) tab.add_place(at(i));
  canvas().tabs.store_undo_step(UNDO_MODE_NORMAL);
  // Tiles of preloads with media need GL; the rows do not.
  tab.view_mode = main.view_mode = PRELOAD_VIEW_LIST;
  // A user tab drops the places from its list only, as one undo step of the tabs.
  canvas().toggle_selected(at(0));
  canvas().toggle_selected(at(2));
  tab.take_selection_for_removal();
  EXPECT_EQ(tab.places.size(), 3u);  // nothing while the places may still be drawn
  const size_t tab_states = canvas().tabs.undo_state_count();
  frame(tab);
  EXPECT_EQ(indexes(tab), std::vector<int32_t>{1});
  EXPECT_TRUE(place(0).has_media());
  EXPECT_EQ(canvas().tabs.undo_state_count(), tab_states + 1);
  canvas().tabs.undo();
  EXPECT_EQ(canvas().tabs.tab(0).places.size(), 3u);
  // The main view empties the preloads, as one undo step of the canvas, and lists them still.
  canvas().toggle_selected(at(0));
  canvas().toggle_selected(at(1));
  main.take_selection_for_removal();
  const size_t states = canvas().undo_state_count();
  frame(main);
  EXPECT_FALSE(place(0).has_media());
  EXPECT_FALSE(place(1).has_media());
  EXPECT_EQ(main.places.size(), 3u);
  EXPECT_EQ(canvas().undo_state_count(), states + 1);
  frame(main);  // done once
  EXPECT_EQ(canvas().undo_state_count(), states + 1);
}

TEST_F(preload_views_test, tab_element_round_trip) {
  bank_->reset_places(10);
  TiXmlDocument doc;
  doc.Parse("<tab title=\"B\xc3\xbchne\" indexes=\"2,,x,99,7,2,-1,\"><filter filter_by=\"5\" tag_text=\"live\"/></tab>",
            nullptr, TIXML_ENCODING_UTF8);
  canvas().toggle_selected(at(4));
  ktv_preloadlistview view(canvas(), "", true);
  view.title = wxString::FromUTF8("B\xc3\xbchne");
  view.load_xml(*doc.RootElement());
  EXPECT_EQ(indexes(view), (std::vector<int32_t>{2, 7}));
  ASSERT_EQ(view.filters.filters.size(), 1u);
  EXPECT_EQ(canvas().selection_size(), 0u);
  TiXmlElement parent("tabs");
  view.save_xml(parent);
  EXPECT_EQ(xml_text(parent),
            "<tabs><tab title=\"B\xc3\xbchne\" indexes=\"2,7,\"><filter var_length=\"0\" var_width=\"0\" "
            "var_height=\"0\" val_type=\"0\" val_if_cond=\"1\" filter_by=\"5\" filter_mode=\"0\" active=\"1\" "
            "tag_text=\"live\" /></tab></tabs>");
  // The list order is written as it stands (after a sort, the sorted order); an empty list writes
  // no "indexes".
  std::reverse(view.places.begin(), view.places.end());
  TiXmlElement reversed("tabs");
  view.save_xml(reversed);
  EXPECT_NE(xml_text(reversed).find("indexes=\"7,2,\""), std::string::npos);
  view.places.clear();
  TiXmlElement none("tabs");
  view.save_xml(none);
  EXPECT_EQ(xml_text(none).find("indexes"), std::string::npos);
}

TEST_F(preload_views_test, the_preview_switch_is_kept_in_the_configuration) {
  config()->set_bool("/windows/misc/preload", "have_preview_layer_during_edit", false);
  {
    ktv_preloadlistview view(canvas(), "a", true);
    EXPECT_FALSE(view.have_preview_layer);
    view.have_preview_layer = true;
  }
  EXPECT_TRUE(config()->get_bool("/windows/misc/preload", "have_preview_layer_during_edit", false));
}

// ---- driven with synthetic input ----

class preload_view_input_test : public preload_views_test {
 protected:
  void SetUp() override {
    preload_views_test::SetUp();
    if (HasFatalFailure()) return;
    // Wide enough for every column of the List mode.
    ktv::test::create_headless_imgui(1600, 600);
  }
  // One frame with the pointer at p and that button (0 left, 1 right) held, or none (-1); answers
  // the id ImGui takes for the label at the level the view draws its toolbar.
  ImGuiID input(ktv_preloadlistview& view, ImVec2 p, int held, const char* label = "##Zoom") {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = p;
    io.MouseDown[0] = held == 0;
    io.MouseDown[1] = held == 1;
    ImGuiID id = 0;
    ktv::test::headless_window_frame(ImVec2(1600, 600), [&] {
      id = ImGui::GetID(label);
      view.imgui_draw();
      return true;
    });
    return id;
  }
  ImGuiID input(ktv_preloadlistview& view, ImVec2 p, bool left_down, const char* label = "##Zoom") {
    return input(view, p, left_down ? 0 : -1, label);
  }
  void click(ktv_preloadlistview& view, ImVec2 p, int button = 0) {
    input(view, p, false);
    input(view, p, button);
    input(view, p, false);
  }
  // The first point of the toolbar row where the item of that label is hovered.
  ImVec2 find_in_toolbar(ktv_preloadlistview& view, const char* label) {
    for (float x = 0; x < 1600; x += 4) {
      const ImVec2 p(x, 8 + ImGui::GetFrameHeight() / 2);
      if (input(view, p, false, label) == GImGui->HoveredId) return p;
    }
    ADD_FAILURE() << label << " not found";
    return ImVec2(-1, -1);
  }
};

TEST_F(preload_view_input_test, zoom_slider_runs_from_30_to_150_percent) {
  bank_->reset_places(4);
  ktv_preloadlistview& view = canvas().tabs.main_view();
  canvas().tabs.sync_main_view();
  view.zoom = 0.55f;  // from the configuration: shown as 50 % until moved
  input(view, ImVec2(0, 0), false);
  const ImVec2 at_slider = find_in_toolbar(view, "##Zoom");
  EXPECT_FLOAT_EQ(view.zoom, 0.55f);
  input(view, at_slider, true);
  input(view, ImVec2(0, at_slider.y), true);
  EXPECT_FLOAT_EQ(view.zoom, 0.3f);
  input(view, ImVec2(1599, at_slider.y), true);
  EXPECT_FLOAT_EQ(view.zoom, 1.5f);
  input(view, ImVec2(1599, at_slider.y), false);
  // Tiles follow the zoom: edge 1.5 x 144.
  input(view, ImVec2(0, 300), false);
  EXPECT_FLOAT_EQ(place(0).screen_rect.x2 - place(0).screen_rect.x1, 216.0f);
}

TEST_F(preload_view_input_test, the_mode_combo_switches_to_the_list) {
  bank_->reset_places(2);
  ktv_preloadlistview& view = canvas().tabs.main_view();
  canvas().tabs.sync_main_view();
  const ImVec2 combo(20, 8 + ImGui::GetFrameHeight() / 2);
  // The popup's second entry lies somewhere below the combo: open it and try each line.
  for (float y = combo.y + 8; y < combo.y + 80 && view.view_mode != PRELOAD_VIEW_LIST; y += 3) {
    click(view, combo);
    click(view, ImVec2(combo.x, y));
    EXPECT_TRUE(view.view_mode == PRELOAD_VIEW_LIST || y < combo.y + 60);
  }
  EXPECT_EQ(view.view_mode, PRELOAD_VIEW_LIST);
}

TEST_F(preload_view_input_test, rubber_band_with_and_without_shift) {
  bank_->reset_places(4);
  ktv_preloadlistview& view = canvas().tabs.main_view();
  canvas().tabs.sync_main_view();
  view.zoom = 0.5f;
  input(view, ImVec2(0, 0), false);
  const t_bbox first = place(0).screen_rect, second = place(1).screen_rect;
  ASSERT_GT(second.x1, first.x2);
  const ImVec2 press(first.x1 + 10, first.y2 + 30);  // background below the first tile
  const ImVec2 over_second((second.x1 + second.x2) / 2, (second.y1 + second.y2) / 2);
  const auto band = [&](bool shift) {
    ImGui::GetIO().KeyShift = shift;
    input(view, press, false);
    input(view, press, true);
    for (int i = 1; i <= 4; ++i)
      input(view, ImVec2(press.x + (over_second.x - press.x) * i / 4, press.y + (over_second.y - press.y) * i / 4),
            true);
    input(view, over_second, false);
    ImGui::GetIO().KeyShift = false;
    for (int i = 0; i < 3; ++i) input(view, ImVec2(0, 0), false);
  };
  canvas().toggle_selected(at(3));
  band(false);  // the band starts a new selection
  EXPECT_EQ(selected(), (std::vector<int32_t>{0, 1}));
  canvas().toggle_selected(at(3));
  band(true);  // with Shift the places under the band toggle
  EXPECT_EQ(selected(), (std::vector<int32_t>{3}));
}

TEST_F(preload_view_input_test, list_starts_by_index_and_a_header_click_sorts) {
  shaped_media three_seconds(MEDIA_TYPE_FFMPEG, 64, 64, 3, 1000, "green");
  bank_->reset_places(4);  // 5000 ms, 1000 ms, empty, 3000 ms
  place(0).preloadclip.set_media(&video_, true);
  place(1).preloadclip.set_media(&picture_, true);
  place(3).preloadclip.set_media(&three_seconds, true);
  ktv_preloadlistview& view = *canvas().tabs.add_tab("list");
  for (size_t i : {2, 3, 0, 1}) view.add_place(at(i));
  view.view_mode = PRELOAD_VIEW_LIST;
  input(view, ImVec2(0, 0), false);
  EXPECT_EQ(indexes(view), (std::vector<int32_t>{0, 1, 2, 3}));
  for (int i = 0; i < 3; ++i) input(view, ImVec2(0, 0), false);  // the columns settle
  ImGuiTable* table = GImGui->Tables.GetByIndex(0);
  ASSERT_TRUE(table);
  const ImGuiTableColumn& length = table->Columns[PRELOAD_COLUMN_LENGTH];
  const ImVec2 header((length.MinX + length.MaxX) / 2, table->OuterRect.Min.y + ImGui::GetFrameHeight() / 2);
  click(view, header);
  input(view, ImVec2(0, 0), false);
  // Up: the shortest first, the empty place last.
  EXPECT_EQ(indexes(view), (std::vector<int32_t>{1, 3, 0, 2}));
  click(view, header);
  input(view, ImVec2(0, 0), false);
  EXPECT_EQ(indexes(view), (std::vector<int32_t>{0, 3, 1, 2}));
}

TEST_F(preload_view_input_test, remove_from_selection_in_the_row_menu_acts_after_the_rows_are_drawn) {
  bank_->reset_places(4);
  ktv_preloadlistview& view = *canvas().tabs.add_tab("rows");
  for (size_t i : {0, 1, 2, 3}) view.add_place(at(i));
  view.view_mode = PRELOAD_VIEW_LIST;
  canvas().set_current_view(view);
  input(view, ImVec2(0, 0), false);
  const t_bbox row = place(1).screen_rect;
  const ImVec2 on_row(row.x1 + 5, (row.y1 + row.y2) / 2);
  // The entry lies somewhere below the pointer in the menu: open it and try each line until a
  // choice removes the place (the entries before it change no list).
  for (float dy = 4; dy < 240 && view.places.size() == 4; dy += 4) {
    click(view, on_row, 1);
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << dy;
    click(view, ImVec2(on_row.x + 30, on_row.y + dy));
    if (canvas().get_active_place()) canvas().deactivate_active();  // "Edit" opened it
    input(view, ImVec2(0, 0), false);
  }
  // Place 2 went from this tab only; the rows after it were drawn in the frame of the click.
  EXPECT_EQ(indexes(view), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(canvas().place_count(), 4u);
}

}  // namespace
