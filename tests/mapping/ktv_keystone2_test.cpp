// The surface's element list: a new surface, grids, list editing with its undo history, and
// addressing elements by group and number.

#include <string>
#include <vector>

#include "mapping/ktv_keystone2.h"
#include "mapping_test_support.h"
#include "support/ktv_log_capture.h"

namespace {

using ktv::test::log_capture;
using ktv::test::mapping_test;

class keystone2_surface : public mapping_test {
 protected:
  // The base set-up comes first because the surface reads its settings from the configuration
  // while it is built. The box texts are collected instead of shown; a surface that a test creates
  // itself lacks this hook.
  void SetUp() override {
    mapping_test::SetUp();
    surface_ = std::make_unique<ktv_keystone2>();
    surface_->message_box = [this](const std::string& text) { boxes_.push_back(text); };
  }
  // The selection is static and outlives the surface, so it is cleared here; otherwise the next
  // test would start with elements selected by this one.
  void TearDown() override {
    surface_.reset();
    ktv_keystone2element::clear_selection(true);
    mapping_test::TearDown();
  }
  // A list of plain elements named "A", "B", ...
  void make_list(const std::string& names) {
    // Elements are pushed straight into the list, because add_element would store an undo step for
    // each and could not give them these names.
    surface_->remove_all_elements();
    for (char c : names) {
      ktv_keystone2element* e = make_element(2);
      e->keystone_element_name = std::string(1, c);
      surface_->elements.push_back(ktv_wptr<ktv_keystone2element>(e));
    }
  }
  // Every test name is one letter, so the joined string shows the order of the list at a glance.
  std::string list_names() const {
    std::string out;
    for (const auto& e : surface_->elements) out += e->keystone_element_name;
    return out;
  }
  // Picks elements in list order, whatever the order of the letters: "BA" selects the same as
  // "AB". An empty string leaves nothing selected.
  void select(const std::string& names) {
    ktv_keystone2element::clear_selection(true);
    std::vector<ktv_wptr<ktv_keystone2element>> chosen;
    for (const auto& e : surface_->elements)
      if (names.find(e->keystone_element_name) != std::string::npos) chosen.push_back(e);
    ktv_keystone2element::set_selected(chosen);
  }

  std::unique_ptr<ktv_keystone2> surface_;
  std::vector<std::string> boxes_;
};

TEST_F(keystone2_surface, a_new_surface_holds_one_plain_element_in_element_mode) {
  ASSERT_EQ(surface_->elements.size(), 1u);
  ktv_keystone2element& e = *surface_->elements.front();
  EXPECT_EQ(e.type, KEYSTONE2_ELEMENT);
  EXPECT_EQ(e.construction_mode, KEYSTONE2_MODE_ELEMENT);
  EXPECT_EQ(e.get_position(), std::make_pair(0.5, 0.5));
  // Pivot positions are relative to the element. With the element at 0.5 and corners at -0.5 and
  // 0.5, it covers the whole unit square.
  EXPECT_EQ(position(pivot(e, 0, 0)), std::make_pair(-0.5, -0.5));
  EXPECT_EQ(position(pivot(e, 1, 1)), std::make_pair(0.5, 0.5));
  EXPECT_EQ(pivot(e, 1, 1).get_uv_position(), std::make_pair(1.0, 1.0));
  EXPECT_EQ(surface_->element_kind_names.size(), 6u);
}

TEST_F(keystone2_surface, grids_run_by_column_top_row_first) {
  struct grid_case {
    int columns, rows;
    std::vector<std::pair<double, double>> positions;  // in list order
    double first_u2, first_v1;                         // UV of the first element
    int32_t mode;
  };
  // y points up and v points down the picture, so the first element, the upper one, has the larger
  // y but, with two rows, starts at v = 0.5 in its lower left pivot. In the 2 x 2 grid element 2
  // lies below element 1, and element 3 starts the next column. A single cell is left in element
  // mode, while larger grids are locked.
  const grid_case cases[] = {
      {1, 1, {{0.5, 0.5}}, 1, 0, KEYSTONE2_MODE_ELEMENT},
      {1, 2, {{0.5, 0.75}, {0.5, 0.25}}, 1, 0.5, KEYSTONE2_MODE_LOCK},
      {2, 1, {{0.25, 0.5}, {0.75, 0.5}}, 0.5, 0, KEYSTONE2_MODE_LOCK},
      {2, 2, {{0.25, 0.75}, {0.25, 0.25}, {0.75, 0.75}, {0.75, 0.25}}, 0.5, 0.5, KEYSTONE2_MODE_LOCK},
  };
  for (const grid_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    surface_->build_grid(c.columns, c.rows, false, false);
    ASSERT_EQ(surface_->elements.size(), c.positions.size());
    for (size_t i = 0; i < c.positions.size(); ++i) {
      ktv_keystone2element& e = *surface_->elements[i];
      // Exact comparison works because quarters and halves have no rounding error in binary.
      EXPECT_EQ(e.get_position(), c.positions[i]);
      EXPECT_EQ(e.keystone_element_name, "Element " + std::to_string(i + 1));
      EXPECT_EQ(e.construction_mode, c.mode);
      EXPECT_EQ(e.iprecision, 16);
    }
    ktv_keystone2element& first = *surface_->elements.front();
    EXPECT_FLOAT_EQ(pivot(first, 1, 1).get_uv_position().first, c.first_u2);
    EXPECT_FLOAT_EQ(pivot(first, 0, 0).get_uv_position().second, c.first_v1);
    // The right pivot lies half a cell from the centre: 0.5 for one column, 0.25 for two.
    EXPECT_FLOAT_EQ(position(pivot(first, 1, 1)).first, 0.5 / c.columns);
  }
}

TEST_F(keystone2_surface, adding_a_kind_stores_a_snapshot_also_when_it_adds_nothing) {
  const std::pair<std::string, size_t> cases[] = {
      {"Keystone", 2},        {"Softedge", 2},    {"Blacklevel", 2}, {"DMX Grabber", 2},
      {"Art-Net Grabber", 2}, {"Keystone 3D", 2}, {"x", 1}};
  for (const auto& [kind, count] : cases) {
    surface_->reset();
    // Counted after the reset, so that whatever the reset does to the history stays out of the
    // comparison. The unknown kind "x" leaves one element but still adds a step.
    const size_t steps = surface_->undo_state_count();
    surface_->add_element(kind);
    EXPECT_EQ(surface_->elements.size(), count) << kind;
    EXPECT_EQ(surface_->undo_state_count(), steps + 1) << kind;
  }
  // A new grabber stands at (0.4, 0.4); the Art-Net grabber grabs 16 x 16, the DMX grabber 1 x 1.
  for (const auto& [kind, size] : {std::pair{"Art-Net Grabber", 16}, std::pair{"DMX Grabber", 1}}) {
    surface_->reset();
    surface_->add_element(kind);
    ktv_keystone2element& grabber = *surface_->elements.back();
    EXPECT_NEAR(grabber.get_position().first, 0.4, 1e-6) << kind;
    EXPECT_NEAR(grabber.get_position().second, 0.4, 1e-6) << kind;
    EXPECT_EQ(grabber.get_grab_size(), std::make_pair(size, size)) << kind;
  }
  surface_->reset();
  surface_->add_element("Keystone");
  const ktv_keystone2element& added = *surface_->elements.back();
  EXPECT_EQ(added.get_position(), std::make_pair(0.5, 0.5));
  EXPECT_EQ(added.iprecision, 10);
  EXPECT_EQ(added.construction_mode, KEYSTONE2_MODE_LOCK);
  // One undo takes the added element back out.
  surface_->undo();
  // The element that the reset left is the one that remains.
  EXPECT_EQ(surface_->elements.size(), 1u);
}

TEST_F(keystone2_surface, swapping_moves_the_selection_in_the_drawing_order) {
  struct swap_case {
    std::string selected;
    int mode;
    std::string expected;
    bool stored;
  };
  // Modes 0 and 3 take the selection to the end and the front of the list. Mode 1 takes the
  // neighbour behind the last selected element and puts it before the first: for A and C that is
  // D, giving DABC, with the unselected B carried along. Mode 2 does the reverse with the
  // neighbour before the first. If there is no such neighbour, nothing moves and no step is
  // stored.
  const swap_case cases[] = {
      {"BC", 0, "ADBC", true},  {"BC", 1, "ADBC", true},  {"BC", 2, "BCAD", true}, {"BC", 3, "BCAD", true},
      {"AC", 1, "DABC", true},  {"AC", 2, "ABCD", false}, {"D", 1, "ABCD", false}, {"", 0, "ABCD", false},
      {"BC", 4, "ABCD", false}, {"A", 0, "BCDA", true},
  };
  for (const swap_case& c : cases) {
    SCOPED_TRACE(c.selected + " mode " + std::to_string(c.mode));
    make_list("ABCD");
    select(c.selected);
    const size_t before = surface_->undo_state_count();
    log_capture log;
    surface_->swap_elements(c.mode);
    EXPECT_EQ(list_names(), c.expected);
    EXPECT_EQ(surface_->undo_state_count(), before + (c.stored ? 1 : 0));
    // Only an unknown mode is logged; an empty selection or one already at the end is silently
    // left alone.
    EXPECT_EQ(log.contains("cannot swap elements"), c.mode == 4);
  }
  make_list("A");
  select("A");
  surface_->swap_elements(0);
  EXPECT_EQ(list_names(), "A");
}

TEST_F(keystone2_surface, moving_an_entry_onto_another_takes_its_place) {
  // The first letter is moved onto the second, and takes the index that the target had before the
  // move. For "AD", D is at index 3, so A ends there and the list becomes BCDA. Moving an element
  // onto itself changes nothing.
  const std::pair<std::string, std::string> cases[][1] = {
      {{"DA", "DABC"}}, {{"AD", "BCDA"}}, {{"BB", "ABCD"}}, {{"CB", "ACBD"}}};
  for (const auto& c : cases) {
    make_list("ABCD");
    auto find = [&](char n) {
      for (const auto& e : surface_->elements)
        if (e->keystone_element_name[0] == n) return e;
      return ktv_wptr<ktv_keystone2element>();
    };
    surface_->move_element_to(find(c[0].first[0]), find(c[0].first[1]));
    EXPECT_EQ(list_names(), c[0].second) << c[0].first;
  }
}

TEST_F(keystone2_surface, deleting_and_undoing_brings_back_the_same_object) {
  make_list("ABC");
  // make_list fills the list directly, so this snapshot gives the undo below the state ABC to
  // return to.
  surface_->store_undo_snapshot(UNDO_MODE_NORMAL);
  const ktv_wptr<ktv_keystone2element> b = surface_->elements[1];
  surface_->delete_element(b);
  EXPECT_EQ(list_names(), "AC");
  surface_->undo();
  ASSERT_EQ(list_names(), "ABC");
  // Undo puts the same object back instead of an equal copy, so pointers held elsewhere still name
  // the element in the list.
  EXPECT_EQ(surface_->elements[1].get(), b.get());
  surface_->redo();
  EXPECT_EQ(list_names(), "AC");
  // Storing after an undo drops the redo branch.
  surface_->undo();
  surface_->store_step_with_owner(UNDO_MODE_NORMAL);
  // The branch with the deletion is gone, so this redo has nothing to apply and B stays.
  surface_->redo();
  EXPECT_EQ(list_names(), "ABC");
}

TEST_F(keystone2_surface, the_history_is_bounded_by_the_undo_steps_setting) {
  for (int i = 0; i < 30; ++i) surface_->store_step_with_owner(UNDO_MODE_NORMAL);
  EXPECT_EQ(surface_->undo_state_count(), 25u);
  // A lower limit does not trim the history at once. The next store drops one state from the 25
  // and adds its own, so the count stays above the new limit of 10.
  state_.config->set_int("/performance/", "undo_steps", 10);
  surface_->store_step_with_owner(UNDO_MODE_NORMAL);
  EXPECT_EQ(surface_->undo_state_count(), 25u) << "one state less per store, the new one added";
  {
    // Suspension lasts as long as this object, hence the block around it.
    ktv_undo_suspend_scope suspended;
    surface_->store_step_with_owner(UNDO_MODE_NORMAL);
    EXPECT_EQ(surface_->undo_state_count(), 25u) << "mode 0 stores nothing while suspended";
    surface_->store_step_with_owner(UNDO_MODE_FORCED);
    EXPECT_EQ(surface_->undo_state_count(), 25u);
  }
}

TEST_F(keystone2_surface, one_snapshot_is_one_undo_group_of_list_and_elements) {
  make_list("AB");
  // Empties the shared undo stack, so the one group found below can only come from the next call.
  mapping_test::state_.reset_undo();
  surface_->store_undo_snapshot(UNDO_MODE_NORMAL);
  ASSERT_EQ(undo_stack().size(), 1u);
  // The group must hold the surface together with its elements and their pivots, so that one undo
  // restores the list and the geometry in step.
  const auto& widgets = undo_stack().back().widgets;
  EXPECT_TRUE(widgets.count(ktv_wptr<ktv_widget>(surface_.get())));
  for (const auto& e : surface_->elements) {
    EXPECT_TRUE(widgets.count(ktv_wptr<ktv_widget>(e.get())));
    for (const auto& p : e->pivots) EXPECT_TRUE(widgets.count(ktv_wptr<ktv_widget>(p.get())));
  }
}

TEST_F(keystone2_surface, duplicating_appends_copies_or_says_why_not) {
  make_list("AB");
  surface_->duplicate_selected();
  EXPECT_EQ(boxes_, std::vector<std::string>{"M001: No element selected"});
  EXPECT_EQ(list_names(), "AB");

  select("AB");
  // Makes the two originals differ: 33 here, 10 on the other. The sum below proves that each was
  // copied once, in whichever order the copies were appended.
  surface_->elements[0]->iprecision = 33;
  surface_->duplicate_selected();
  ASSERT_EQ(surface_->elements.size(), 4u);
  EXPECT_EQ(list_names().substr(2).size(), 2u);
  EXPECT_EQ(surface_->elements[2]->iprecision + surface_->elements[3]->iprecision, 33 + 10);
  // The selection passes from the originals to the copies.
  EXPECT_EQ(ktv_keystone2element::get_selected().size(), 2u);
  for (const auto& copy : ktv_keystone2element::get_selected())
    EXPECT_TRUE(copy == surface_->elements[2] || copy == surface_->elements[3]);

  // A kind that cannot be copied: logged, nothing added, but the list still stores a step.
  surface_->remove_all_elements();
  const ktv_wptr<ktv_keystone2element> grabber = keystone2_create_element("Keystone2Grabber_DMX");
  surface_->elements.push_back(grabber);
  ktv_keystone2element::set_selected({grabber});
  // Taken after the list was filled by hand, so the difference below comes from the failed
  // duplication alone.
  const size_t before = surface_->undo_state_count();
  log_capture log;
  surface_->duplicate_selected();
  EXPECT_TRUE(log.contains("M011: Cannot duplicate this type of keystone2 element"));
  EXPECT_EQ(surface_->elements.size(), 1u);
  EXPECT_EQ(surface_->undo_state_count(), before + 1);

  // The bitmask's element belongs to the surface but is not in its element list; selecting it
  // leads to a refusal of its own.
  ktv_keystone2element::set_selected({surface_->bitmask.get_element()});
  // The text from the first call of this test is still in the list and would spoil the comparison.
  boxes_.clear();
  surface_->duplicate_selected();
  EXPECT_EQ(boxes_, std::vector<std::string>{"M003: cannot duplicate bitmask"});
}

TEST_F(keystone2_surface, elements_are_found_by_group_and_number) {
  make_list("AB");
  const ktv_wptr<ktv_keystone2element> edge = keystone2_create_element("Keystone2ElementSoftedge");
  // The list is now A, soft edge, B. Numbers count within a kind and start at 1, so "element 2" is
  // B at index 2, and the soft edge is number 1 of its own kind.
  surface_->elements.insert(surface_->elements.begin() + 1, edge);
  struct find_case {
    const char* kind;
    const char* id;
    ktv_widget* expected;
  };
  // The selected element is what the id "active" resolves to.
  select("B");
  const find_case cases[] = {
      {"element", "1", surface_->elements[0].get()},
      {"Element", "2", surface_->elements[2].get()},
      {"softedge", "1", edge.get()},
      {"element", "3", nullptr},
      {"element", "0", nullptr},
      {"element", "x", nullptr},
      {"element", "active", surface_->elements[2].get()},
      {"grabber", "1", nullptr},
  };
  for (const find_case& c : cases)
    EXPECT_EQ(surface_->find_element(c.kind, c.id).raw(), c.expected) << c.kind << " " << c.id;
  const std::string tail[] = {"element", "1", "pivot", "col", "2", "row", "1"};
  // Pivots are stored column by column, two to a column here, so column 2, row 1 is index (2 - 1)
  // * 2 + 0 = 2.
  EXPECT_EQ(surface_->resolve_path(tail).get(), surface_->elements[0]->pivots[2].get());
}

TEST_F(keystone2_surface, the_views_divider_leaves_both_views_usable) {
  // The UV view hangs from the top at 29.5, so y1 is 29.5 less the height: 1.5 gives 28. Too large
  // a height stops at 0.5, leaving room for the mapping view below, and too small a one is raised
  // to 0.25, giving 29.25.
  const std::pair<double, double> cases[] = {{1.5, 28}, {100, 0.5}, {0.1, 29.25}};  // height, UV View y1
  for (const auto& [height, y1] : cases) {
    surface_.reset();
    // Set before the new surface is made, because the height is read during construction.
    state_.config->set_double("/keystone/", "uv_view_height", height);
    surface_ = std::make_unique<ktv_keystone2>();
    EXPECT_FLOAT_EQ(surface_->uv_view.bbox.y2, 29.5f) << height;
    EXPECT_FLOAT_EQ(surface_->uv_view.bbox.y1, static_cast<float>(y1)) << height;
    EXPECT_EQ(surface_->mapping_view.bbox.y2, surface_->uv_view.bbox.y1);
    // A drag past the limits is taken back when the view reports it.
    surface_->uv_view.bbox.y1 = -3;
    // Writing y1 directly changes nothing else. The event makes the surface apply the limit and
    // move the top of the mapping view along with it.
    surface_->on_child_event({5, 0, 0, t_widget_event_kind::EDGE_DRAGGED});
    EXPECT_FLOAT_EQ(surface_->uv_view.bbox.y1, 0.5f);
    EXPECT_EQ(surface_->mapping_view.bbox.y2, 0.5f);
  }
}

TEST_F(keystone2_surface, the_view_matrix_centres_the_output_two_thirds_of_the_view_tall) {
  set_output_size(200, 100);
  ktv_draggeablearea_navigatable& view = surface_->mapping_view;
  view.hide_dialog = true;
  view.bbox = t_bbox(0, 2, 30, 14);
  const t_gl_matrix m = surface_->view_matrix(view);
  // OpenGL matrices are stored by column, so x uses entries 0, 4 and 12, and y uses 1, 5 and 13. z
  // is taken as 0.
  const auto apply = [&](float x, float y) {
    return std::make_pair(m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]);
  };
  // The middle of the unit square must land in the middle of the view: (0 + 30) / 2 = 15 and (2 +
  // 14) / 2 = 8.
  const auto centre = apply(0.5f, 0.5f);
  EXPECT_FLOAT_EQ(centre.first, 15);
  EXPECT_FLOAT_EQ(centre.second, 8);
  // Height: two thirds of 12 units; the width follows the output's 2 : 1.
  EXPECT_FLOAT_EQ(apply(0.5f, 1).second - apply(0.5f, 0).second, 4);
  EXPECT_FLOAT_EQ(apply(1, 0.5f).first - apply(0, 0.5f).first, 8);
}

}  // namespace
