// Undo: one object's history of states, and the program-wide groups that undo and redo every object
// touched by one action together.

#include "core/ktv_undoable.h"

#include "core/ktv_configuration.h"
#include "support/ktv_log_capture.h"
#include "widget_test_support.h"

#include <memory>
#include <stdexcept>

namespace {

// A widget whose state is one number.
struct editable : ktv_widget, ktv_undoable<int> {
  t_widget_type get_type() const override { return WIDGET_TYPE_PANEL; }
  int get_state() override { return state; }
  // Called when undo or redo puts a state back. The counter tells a restored state from one that
  // merely has the same value.
  void set_state(int s) override {
    state = s;
    ++restored;
  }
  // Collects the states the history gives up, so the tests can check which ones were dropped and
  // in what order.
  void free_state(int& s) override { freed.push_back(s); }
  // Both bases offer undo and redo. Forwarding makes a group's call on the widget step through
  // this object's own history.
  void undo() override { ktv_undoable::undo(); }
  void redo() override { ktv_undoable::redo(); }
  // The state changes first, since the step records the state as it is after the change.
  void change(int v, int32_t mode = UNDO_MODE_NORMAL) {
    state = v;
    store_undo_step(mode);
  }
  int state = 0;
  int restored = 0;
  std::vector<int> freed;
};

class undo : public ktv::test::widget_test {
 protected:
  void SetUp() override {
    widget_test::SetUp();
    { ktv_undo_group_scope reset(0); }  // nothing pending, pending tag 0
    // Opening a scope commits what is still pending, so the stacks can be emptied only after the
    // scope above has closed.
    undo_groups_clear();
    set_depth(25);
  }
  void TearDown() override {
    { ktv_undo_group_scope reset(0); }
    undo_groups_clear();
    widget_test::TearDown();
  }
  void set_depth(int steps) { config_->set_int("/performance/", "undo_steps", steps); }
  // Newest state first, as the history keeps them.
  static std::vector<int> states(const editable& e) { return {e.undo_states().begin(), e.undo_states().end()}; }

  ktv_singleton_ref<ktv_configuration> config_;
};

TEST_F(undo, a_new_recording_after_an_undo_drops_the_newer_states) {
  editable e;
  e.change(1);  // A
  e.change(2);  // B
  e.change(3);  // C
  e.undo();
  EXPECT_EQ(e.state, 2);
  EXPECT_EQ(e.undo_position(), 1);
  // Position 1 means one step back from the newest. Recording 4 there frees 3, the only newer
  // state, and puts 4 in front of 2 and 1.
  e.change(4);  // D
  EXPECT_EQ(states(e), std::vector<int>({4, 2, 1}));
  EXPECT_EQ(e.freed, std::vector<int>({3}));
  ktv::test::log_capture log;
  e.redo();
  EXPECT_TRUE(log.contains("redo beyond history"));
  EXPECT_EQ(e.state, 4);
  e.undo();
  e.undo();
  e.undo();  // beyond the oldest: silently nothing
  EXPECT_EQ(e.state, 1);
  e.redo();
  EXPECT_EQ(e.state, 2);
}

TEST_F(undo, the_depth_setting_bounds_every_history) {
  editable e;
  set_depth(2);
  e.change(1);
  e.change(2);
  e.change(3);
  EXPECT_EQ(states(e), std::vector<int>({3, 2}));
  EXPECT_EQ(e.freed, std::vector<int>({1}));
  // The limit applies when a step is recorded, so changing the setting affects the recordings that
  // follow.
  set_depth(0);
  editable empty;
  empty.change(5);
  EXPECT_EQ(empty.undo_state_count(), 0u) << "each recording removes the oldest state, the one just added";
  EXPECT_EQ(undo_pending_widgets().count(ktv_wptr<ktv_widget>(&empty)), 1u) << "the owner still joins the group";
}

TEST_F(undo, suspension_counts_and_the_modes_decide_what_is_recorded) {
  editable e;
  undo_set_suspended(true);
  undo_set_suspended(true);
  undo_set_suspended(false);
  EXPECT_TRUE(undo_is_suspended()) << "suspended twice, resumed once";
  // While suspended, a normal change records nothing. An ungrouped one still enters the object's
  // history but does not join the pending group, and a forced one does both. That is why the
  // history ends as 3, 2 without the 1.
  e.change(1);
  EXPECT_EQ(e.undo_state_count(), 0u);
  e.change(2, UNDO_MODE_UNGROUPED);
  EXPECT_TRUE(undo_pending_widgets().empty());
  e.change(3, UNDO_MODE_FORCED);
  EXPECT_EQ(states(e), std::vector<int>({3, 2}));
  EXPECT_EQ(undo_pending_widgets().size(), 1u);
  undo_set_suspended(false);
  EXPECT_FALSE(undo_is_suspended());
  {
    ktv_undo_suspend_scope scope;
    EXPECT_TRUE(undo_is_suspended());
  }
  EXPECT_FALSE(undo_is_suspended());
}

TEST(undo_without_registry, needs_a_registered_owner) {
  struct plain : ktv_undoable<int> {
    int get_state() override { return 0; }
    void set_state(int) override {}
  } not_a_widget;
  // An owner that is not a widget is ignored quietly, whereas a widget without a registry throws,
  // as checked below.
  not_a_widget.store_undo_step(UNDO_MODE_UNGROUPED);
  EXPECT_EQ(not_a_widget.undo_state_count(), 0u) << "no widget, nothing recorded";
  // This test does without the fixture because it needs the registry to be absent.
  ASSERT_EQ(g_widgetregistry, nullptr);
  editable unregistered;
  EXPECT_THROW(unregistered.store_undo_step(UNDO_MODE_UNGROUPED), std::runtime_error);
}

TEST_F(undo, one_action_is_one_group_across_objects) {
  editable a, b;
  {
    // Leaving the block commits what was recorded inside it as one group, so the two blocks give
    // two groups.
    ktv_undo_group_scope action;
    a.change(1);
  }
  {
    ktv_undo_group_scope action;
    a.change(2);
    b.change(20);
  }
  ASSERT_EQ(undo_stack().size(), 2u);
  EXPECT_EQ(undo_stack().back().widgets.size(), 2u);
  undo_group_undo();
  EXPECT_EQ(a.state, 1);
  EXPECT_EQ(b.restored, 0) << "b has no older state: its undo does nothing";
  EXPECT_EQ(redo_stack().size(), 1u);
  undo_group_redo();
  EXPECT_EQ(a.state, 2);
  EXPECT_EQ(undo_stack().size(), 2u);
  EXPECT_TRUE(redo_stack().empty());

  // Fills the redo stack again, so that the next recording has something to empty.
  undo_group_undo();
  ASSERT_EQ(redo_stack().size(), 1u);
  {
    ktv_undo_group_scope action;
    b.change(21);
  }
  EXPECT_TRUE(redo_stack().empty()) << "a new recording empties the redo stack";
}

TEST_F(undo, a_group_whose_widget_was_deleted_is_skipped_unless_its_tag_is_one) {
  auto older = std::make_unique<ktv::test::counting_widget>();
  auto kept = std::make_unique<ktv::test::counting_widget>();
  auto doomed = std::make_unique<ktv::test::counting_widget>();
  // Added outside a scope, the widget stays pending until the scope on the next line commits it as
  // a group of its own.
  undo_group_add_widget(ktv_wptr<ktv_widget>(older.get()));
  { ktv_undo_group_scope group(0); }
  undo_group_add_widget(ktv_wptr<ktv_widget>(kept.get()));
  undo_group_add_widget(ktv_wptr<ktv_widget>(doomed.get()));
  { ktv_undo_group_scope group(0); }
  // The group still lists this widget, but its weak pointer is now empty; that is how the undo
  // below notices that one is missing.
  doomed.reset();
  undo_group_undo();
  EXPECT_EQ(kept->undos, 0) << "tag 0 with a missing widget: dropped";
  EXPECT_EQ(older->undos, 1) << "the next older group is undone in the same call";
  EXPECT_TRUE(undo_stack().empty());

  undo_groups_clear();
  doomed = std::make_unique<ktv::test::counting_widget>();
  {
    ktv_undo_group_scope group(1);
    undo_group_add_widget(ktv_wptr<ktv_widget>(kept.get()));
    undo_group_add_widget(ktv_wptr<ktv_widget>(doomed.get()));
  }
  ASSERT_EQ(undo_stack().back().tag, 1);
  doomed.reset();
  undo_group_undo();
  EXPECT_EQ(kept->undos, 1) << "tag 1: applied to the widgets that remain";
  undo_group_redo();
  EXPECT_EQ(kept->redos, 1);
}

TEST_F(undo, changes_outside_a_scope_join_the_next_commit_with_the_last_tag) {
  ktv::test::counting_widget a, b;
  { ktv_undo_group_scope tagged(1); }
  undo_group_add_widget(ktv_wptr<ktv_widget>(&a));
  undo_group_add_widget(ktv_wptr<ktv_widget>(&b));
  // The scope above was empty but left tag 1 behind, so the two widgets added since are committed
  // with 1, not with the tag of this new scope.
  ktv_undo_group_scope next;  // its constructor commits what was pending
  ASSERT_EQ(undo_stack().size(), 1u);
  EXPECT_EQ(undo_stack().back().widgets.size(), 2u);
  EXPECT_EQ(undo_stack().back().tag, 1);
}

TEST_F(undo, an_empty_stack_gives_only_a_debug_message) {
  ktv::test::log_capture log;
  undo_group_undo();
  EXPECT_TRUE(log.contains("undo warning: stack empty"));
  EXPECT_TRUE(log.errors().empty());
}

}  // namespace
