// The element control bar: what it shows for agreeing and disagreeing selections, and edits that
// write the reported control alone; the shared helper-picture lists.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_controlbar.h"
#include "mapping_test_support.h"

namespace {

using ktv::test::mapping_test;

// Two elements with 4 and 6 pivots are the only ones on the surface, so a selection of both agrees
// on some values and differs on the pivot count. Tests set values on the elements, select them,
// then look at the bar, or set a control and report it to the bar.
class keystone2_controlbar : public mapping_test {
 protected:
  void SetUp() override {
    mapping_test::SetUp();
    surface_ = std::make_unique<ktv_keystone2>();
    // An empty handler keeps a message raised during a test from being shown.
    surface_->message_box = [](const std::string&) {};
    surface_->remove_all_elements();
    a_ = add(4);
    b_ = add(6);
    bar().refresh();
  }
  void TearDown() override {
    // The selection is static, not part of the surface, so it is cleared while the selected
    // elements still exist and does not reach the next test.
    ktv_keystone2element::clear_selection(true);
    surface_.reset();
    mapping_test::TearDown();
  }
  ktv_keystone2element* add(int32_t n) {
    ktv_keystone2element* e = make_element(n);
    e->store_undo_step(true);
    surface_->elements.emplace_back(e);
    return e;
  }
  ktv_keystone2elementcontrol& bar() { return *surface_->element_control; }
  void select(std::vector<ktv_keystone2element*> chosen) {
    ktv_keystone2element::clear_selection(true);
    std::vector<ktv_wptr<ktv_keystone2element>> list;
    for (auto* e : chosen) list.emplace_back(e);
    ktv_keystone2element::set_selected(list);
    surface_->follow_element_selection();
  }
  // The event carries just the child's id, as a float, and the kind. The new value has to be set
  // on the control before this call.
  void report(int32_t child, t_widget_event_kind kind) {
    t_widget_event ev;
    ev.index = static_cast<float>(child);
    ev.kind = kind;
    bar().on_child_event(ev);
  }

  std::unique_ptr<ktv_keystone2> surface_;
  ktv_keystone2element *a_ = nullptr, *b_ = nullptr;
};

TEST_F(keystone2_controlbar, refresh_enables_what_the_selection_agrees_on) {
  EXPECT_FALSE(bar().grade_field.enabled);  // nothing selected
  EXPECT_FALSE(bar().track_combo.enabled);

  a_->frotation = 45.7f;
  b_->frotation = 45.7f;
  a_->iscale = b_->iscale = 200;
  const size_t undo_a = a_->undo_state_count();
  select({a_, b_});
  EXPECT_EQ(bar().element_list.size(), 2u);
  EXPECT_FALSE(bar().pivots_field.enabled);  // 4 and 6
  EXPECT_TRUE(bar().grade_field.enabled);
  EXPECT_TRUE(bar().rotation_field.enabled);
  // The field holds whole numbers, so 45.7 shows as 45, cut and not rounded to 46. Writing the
  // field back while loading would therefore turn the element's 45.7 into 45, which the check
  // below would catch.
  EXPECT_EQ(bar().rotation_field.get_value(), 45);
  EXPECT_EQ(bar().scale_field.get_value(), 200);
  // Loading the bar changes no element and stores nothing.
  EXPECT_FLOAT_EQ(a_->frotation, 45.7f);
  EXPECT_EQ(a_->undo_state_count(), undo_a);

  select({a_});
  EXPECT_TRUE(bar().pivots_field.enabled);
  EXPECT_EQ(bar().pivots_field.get_value(), 4);
}

TEST_F(keystone2_controlbar, an_edit_writes_only_the_reported_control) {
  a_->frotation = b_->frotation = 45.7f;
  a_->applied_rotation = b_->applied_rotation = 45.7f;
  a_->iscale = b_->iscale = 200;
  a_->applied_scale = b_->applied_scale = 200;
  select({a_, b_});
  // Taken after the selection, so the difference checked later comes from the grade edit alone.
  const size_t undo_b = b_->undo_state_count();

  bar().grade_field.setValue(20);
  report(ELEMENTCONTROL_GRADE, t_widget_event_kind::NUMBER_CHANGED);
  for (ktv_keystone2element* e : {a_, b_}) {
    EXPECT_EQ(e->iprecision, 20);
    EXPECT_FLOAT_EQ(e->frotation, 45.7f);  // not truncated
    EXPECT_EQ(e->iscale, 200);             // not cut to a narrower range
  }
  EXPECT_EQ(a_->inumpivots, 4);
  EXPECT_EQ(b_->inumpivots, 6);
  EXPECT_EQ(b_->undo_state_count(), undo_b + 1);

  // The pivots of one element: rebuilt, the rest of it untouched.
  select({a_});
  bar().pivots_field.setValue(5);
  report(ELEMENTCONTROL_PIVOTS, t_widget_event_kind::NUMBER_CHANGED);
  EXPECT_EQ(a_->inumpivots, 5);
  // The pivots form a square grid, so 5 a side give 5 x 5 = 25.
  EXPECT_EQ(a_->pivots.size(), 25u);
  EXPECT_EQ(a_->iprecision, 20);
  EXPECT_EQ(a_->iscale, 200);

  // A track chosen in the combo.
  bar().track_combo.set_selection(std::min<int>(1, static_cast<int>(bar().track_items.size()) - 1));
  report(ELEMENTCONTROL_TRACK, t_widget_event_kind::POINTER_RELEASE);
  // Compared with the combo instead of a fixed 1, because the index chosen above is 1 only with
  // two or more tracks; a single track gives 0.
  EXPECT_EQ(a_->video_track_number, bar().track_combo.get_selection());
  // While the sync depth is up nothing is written.
  {
    // The depth is up for the lifetime of this object, so the edit must be reported inside the
    // block. The same report wrote 20 earlier; here 30 must not arrive.
    ktv_keystone2_sync_scope sync;
    bar().grade_field.setValue(30);
    report(ELEMENTCONTROL_GRADE, t_widget_event_kind::NUMBER_CHANGED);
  }
  EXPECT_EQ(a_->iprecision, 20);
}

TEST(keystone2_shared_lists, pictures_below_the_folder_any_case_cut_at_the_first_dot) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path root = fs::temp_directory_path() / ("ktv_helpers_" + std::to_string(::getpid()));
  fs::create_directories(root / "1920x1080");
  fs::create_directories(root / "1280x720");
  for (const char* f :
       {"1920x1080/Raster_White.png", "1920x1080/Grid.v2.PNG", "1280x720/Raster_White.png", "1280x720/notes.txt"})
    std::ofstream(root / f) << "x";
  g_keystone2_helper_images.clear();
  g_keystone2_helper_resolutions.clear();
  keystone2_build_shared_lists(root.string());
  // Raster_White lies in two folders but is listed once, Grid.v2.PNG becomes Grid, and notes.txt
  // adds nothing. Video is listed without a file of that name.
  EXPECT_EQ(g_keystone2_helper_images, (std::vector<std::string>{"Grid", "Raster_White", "Video"}));
  EXPECT_EQ(g_keystone2_helper_resolutions, (std::vector<std::string>{"1280x720", "1920x1080"}));
  fs::remove_all(root);
  g_keystone2_helper_images.clear();
  g_keystone2_helper_resolutions.clear();
  // The root is already deleted here, so the path does not exist; the call must still return and
  // leave the Video entry.
  keystone2_build_shared_lists((root / "missing").string());
  EXPECT_EQ(g_keystone2_helper_images, std::vector<std::string>{"Video"});
  EXPECT_TRUE(g_keystone2_helper_resolutions.empty());
}

}  // namespace
