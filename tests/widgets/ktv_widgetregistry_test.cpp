// The registry: ids, the one strong reference behind every weak pointer, deferred deletion, the
// update and draw passes, the pointer broadcast, and saved ids found again after loading.

#include "controls/ktv_route.h"
#include "widgets/ktv_widgetregistry.h"

#include "widget_test_support.h"

#include "core/ktv_log.h"
#include "support/ktv_log_capture.h"

#include <tinyxml.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

using ktv::test::counting_widget;
using registry = ktv::test::widget_test;

// The free ids behave as a stack. Releasing a (0) and then c (2) leaves 2 on top, so the next
// widgets get 2, then 0, and once the stack is empty the next unused number, 3.
TEST_F(registry, ids_are_dense_and_reused_last_released_first) {
  auto a = std::make_unique<counting_widget>();
  auto b = std::make_unique<counting_widget>();
  auto c = std::make_unique<counting_widget>();
  EXPECT_EQ(a->id, 0u);
  EXPECT_EQ(b->id, 1u);
  EXPECT_EQ(c->id, 2u);
  a.reset();
  c.reset();
  // The temporary dies at the end of this check and gives 2 back, which is why d below receives 2
  // again.
  EXPECT_EQ(counting_widget().id, 2u) << "the id released last is reused first";
  counting_widget d, e, f;
  EXPECT_EQ(d.id, 2u);
  EXPECT_EQ(e.id, 0u);
  EXPECT_EQ(f.id, 3u);
  EXPECT_EQ(g_widgetregistry->get_widget(1).raw(), b.get());
  // Id 7 was never handed out. A lookup by get_widget answers with an empty pointer, while
  // get_entry treats the same id as an error and throws.
  EXPECT_TRUE(g_widgetregistry->get_widget(7).empty());
  EXPECT_THROW(
      {
        try {
          // The inner catch checks the message and throws on, so that the outer check still sees
          // the exception and its type.
          g_widgetregistry->get_entry(7);
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "access non-existing widget");
          throw;
        }
      },
      std::runtime_error);
}

// The local copies, the registry's own focus and clipboard pointers and the name lookup must all
// turn empty when the widget dies, without anyone resetting them.
TEST_F(registry, weak_pointers_work_exactly_while_the_widget_is_registered) {
  auto w = std::make_unique<counting_widget>();
  // The count stays 1 however many weak pointers are made later, so none of them can keep the
  // widget alive after the reset.
  EXPECT_EQ(w->strong_count(), 1);
  ktv_wptr<ktv_widget> p(w.get());
  ktv_wptr<ktv_widget> copy = p;
  g_widgetregistry->focus_widget = p;
  g_widgetregistry->clipboard_widget = p;
  w->set_registry_name("/ktv/named");
  EXPECT_EQ(g_widgetregistry->find_by_name("/ktv/named").raw(), w.get());
  w.reset();
  EXPECT_TRUE(p.empty());
  EXPECT_TRUE(copy.empty());
  EXPECT_TRUE(g_widgetregistry->focus_widget.empty());
  EXPECT_TRUE(g_widgetregistry->clipboard_widget.empty());
  EXPECT_TRUE(g_widgetregistry->find_by_name("/ktv/named").empty());
  // Asking empty() is the quiet way to test a pointer; get() on a dead one throws.
  EXPECT_THROW(p.get(), std::runtime_error);
}

TEST_F(registry, registering_ends_a_press_and_unregistering_forgets_active_and_hover) {
  counting_widget a;
  // The widget a outlives the inner block, so the pointer found empty afterwards was cleared by
  // b's coming and going and not by the end of a.
  g_widgetregistry->active_widget = ktv_wptr<ktv_widget>(&a);
  { counting_widget b; }
  EXPECT_TRUE(g_widgetregistry->active_widget.empty()) << "a new widget ends a press in progress";
  auto b = std::make_unique<counting_widget>();
  // Set after b exists, because creating b would itself have emptied active_widget.
  g_widgetregistry->active_widget = ktv_wptr<ktv_widget>(b.get());
  g_widgetregistry->hover_widget = ktv_wptr<ktv_widget>(b.get());
  g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(b.get()));
  b->add_to_draw_list();
  b.reset();
  EXPECT_TRUE(g_widgetregistry->active_widget.empty());
  EXPECT_TRUE(g_widgetregistry->hover_widget.empty());
  EXPECT_TRUE(g_widgetregistry->drawn_widgets().empty());
  g_widgetregistry->update_widgets();  // the set has no stale entry to trip over
}

// Adding to the update set twice changes nothing, while adding to the draw list twice moves the
// widget to the end. The calls give a, c, b and then, with a moved, c, b, a.
TEST_F(registry, every_registered_widget_is_updated_and_drawn_once_per_frame) {
  counting_widget a, b, c;
  for (ktv_widget* w : {&a, &b, &c}) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(w));
  g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(&b));  // a widget is in the set once
  a.add_to_draw_list();
  c.add_to_draw_list();
  b.add_to_draw_list();
  a.add_to_draw_list();  // moved to the end: drawn last, on top
  std::vector<ktv_widget*> drawn;
  // The widget pointer is captured by value because the loop variable changes; the list is
  // captured by reference so that all three write to the same one.
  for (counting_widget* w : {&a, &b, &c}) w->on_draw = [&drawn, w] { drawn.push_back(w); };
  for (int frame = 1; frame <= 3; ++frame) {
    g_widgetregistry->update_widgets();
    EXPECT_EQ(a.updates, frame);
    EXPECT_EQ(b.updates, frame);
    EXPECT_EQ(c.updates, frame);
    EXPECT_EQ(a.draws, frame);
  }
  // Three widgets in three frames make nine draws. A widget listed twice would make more, and the
  // first three entries are the order within one frame.
  ASSERT_EQ(drawn.size(), 9u);
  EXPECT_EQ(drawn[0], &c);
  EXPECT_EQ(drawn[1], &b);
  EXPECT_EQ(drawn[2], &a);
}

// The bad widget throws in both halves of each pass, with two different exception types. Its
// failed update does not take it off the draw list, or the draw fault would never be logged.
TEST_F(registry, a_throwing_widget_costs_only_its_own_part_of_the_pass) {
  counting_widget bad, good;
  bad.on_update = [] { throw std::runtime_error("broken"); };
  bad.on_draw = [] { throw std::logic_error("broken while drawn"); };
  for (ktv_widget* w : {&bad, &good}) {
    g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(w));
    w->add_to_draw_list();
  }
  ktv::test::log_capture log;
  ktv::log_detail::reset_run_state();
  for (int frame = 0; frame < 3; ++frame) g_widgetregistry->update_widgets();
  EXPECT_EQ(good.updates, 3);
  EXPECT_EQ(good.draws, 3);
  // Each kind of fault is said once, however many frames it repeats in.
  size_t said = 0;
  for (const auto& n : log.notices()) {
    // A search that starts at position 0 and must match there is a test for the prefix. Both
    // messages contain "broken", so one condition counts the two kinds: six faults in three
    // frames, two notices.
    if (n.rfind("S021: General severe fault in: ", 0) == 0 && n.find("broken") != std::string::npos) ++said;
  }
  EXPECT_EQ(said, 2u) << "one for the update, one for the draw";
}

TEST_F(registry, deletion_is_deferred_to_the_start_of_the_next_pass) {
  int destroyed = 0;
  // Created with plain new because the registry destroys it through delete_later; an owning
  // pointer here would delete it a second time.
  auto* doomed = new counting_widget;
  doomed->destroyed = &destroyed;
  counting_widget killer;
  const ktv_wptr<ktv_widget> watch(doomed);
  g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(&killer));
  g_widgetregistry->add_update_widget(watch);
  doomed->add_to_draw_list();
  // During a frame the killer asks twice for the doomed widget to go; it stays usable for the rest
  // of that frame.
  killer.on_update = [&] {
    g_widgetregistry->delete_later(watch);
    g_widgetregistry->delete_later(watch);
  };
  g_widgetregistry->update_widgets();
  EXPECT_EQ(destroyed, 0);
  EXPECT_FALSE(watch.empty());
  // The draw half runs after the updates, so one draw shows that the request did not take the
  // widget out of the frame already running.
  EXPECT_EQ(doomed->draws, 1);
  // The queue is emptied before the updates of the next pass, so the old function would hand
  // delete_later a pointer that is already empty.
  killer.on_update = nullptr;
  g_widgetregistry->update_widgets();
  EXPECT_EQ(destroyed, 1) << "queued twice, destroyed once";
  EXPECT_TRUE(watch.empty());
  EXPECT_TRUE(g_widgetregistry->drawn_widgets().empty());
}

TEST_F(registry, the_update_order_follows_the_set_as_it_changes_between_and_during_passes) {
  // Widgets join and leave between frames and while a pass runs; each pass updates exactly the set
  // as it stood when the pass began, in address order.
  std::vector<std::unique_ptr<counting_widget>> widgets;
  for (int i = 0; i < 6; ++i) widgets.push_back(std::make_unique<counting_widget>());
  std::vector<const ktv_widget*> order;
  for (auto& w : widgets) w->on_update = [&order, p = w.get()] { order.push_back(p); };
  auto join = [&](int i) { g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(widgets[i].get())); };
  // Runs one pass and compares who was updated with the given indices. The expected pointers are
  // sorted with std::less, which orders pointers to unrelated objects where a plain < need not.
  auto expect_pass = [&](std::vector<int> members, const char* what) {
    order.clear();
    g_widgetregistry->update_widgets();
    std::vector<const ktv_widget*> expected;
    for (int i : members) expected.push_back(widgets[i].get());
    std::sort(expected.begin(), expected.end(), std::less<const ktv_widget*>());
    EXPECT_EQ(order, expected) << what;
  };
  join(0);
  join(1);
  expect_pass({0, 1}, "first frame");
  expect_pass({0, 1}, "unchanged");
  join(2);
  join(3);
  expect_pass({0, 1, 2, 3}, "two joined between frames");
  // The slot stays in the vector as a null pointer, so the other indices keep their meaning; index
  // 1 must not be joined again.
  widgets[1].reset();
  expect_pass({0, 2, 3}, "one destroyed between frames");
  widgets[0]->on_update = [&] {
    order.push_back(widgets[0].get());
    join(4);  // joins during the pass: updated from the next pass on
  };
  expect_pass({0, 2, 3}, "one joins during the pass");
  // Puts the plain recording function back, so that the next pass shows the newcomer's own
  // membership and not another join.
  widgets[0]->on_update = [&order, p = widgets[0].get()] { order.push_back(p); };
  expect_pass({0, 2, 3, 4}, "the newcomer's first pass");
  // Widget 5 destroys widget 2 in the middle of a pass. Whether 2 had its turn before that depends
  // on their addresses, so that pass is checked through widget 0 alone and the exact set is
  // compared one pass later, when the reset finds a null pointer and does nothing.
  widgets[5]->on_update = [&] {
    order.push_back(widgets[5].get());
    widgets[2].reset();
  };
  join(5);
  order.clear();
  g_widgetregistry->update_widgets();
  EXPECT_EQ(std::count(order.begin(), order.end(), widgets[0].get()), 1);
  expect_pass({0, 3, 4, 5}, "after one destroyed another during a pass");
}

TEST_F(registry, a_widget_destroyed_by_another_during_a_pass_is_skipped) {
  // Each destroys the other in its update: whichever the pass reaches first, the other never runs.
  auto a = std::make_unique<counting_widget>();
  auto b = std::make_unique<counting_widget>();
  int updates = 0;
  // Each function destroys the other widget and never its own, so the function that is running is
  // not destroyed under itself.
  a->on_update = [&] {
    ++updates;
    b.reset();
  };
  b->on_update = [&] {
    ++updates;
    a.reset();
  };
  g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(a.get()));
  g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(b.get()));
  g_widgetregistry->update_widgets();
  EXPECT_EQ(updates, 1);
  // Comparing the two null tests for inequality is an exclusive or: one widget is gone and the
  // other is still there.
  EXPECT_NE(a == nullptr, b == nullptr);
}

// The three widgets have no owner but the registry, and they share one counter. Two are reached
// through the draw list and one through the deletion queue, so a count of 3 needs both to be
// emptied, with no widget destroyed twice.
TEST_F(registry, clear_destroys_the_draw_list_and_the_queue) {
  int destroyed = 0;
  auto* a = new counting_widget;
  auto* b = new counting_widget;
  auto* queued = new counting_widget;
  for (counting_widget* w : {a, b, queued}) w->destroyed = &destroyed;
  a->add_to_draw_list();
  b->add_to_draw_list();
  g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(queued));
  g_widgetregistry->clear();
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(g_widgetregistry->size(), 0u);
}

TEST_F(registry, a_press_tells_every_other_widget_first) {
  counting_widget a, b, c;
  g_widgetregistry->send_pointer_event(ktv_wptr<ktv_widget>(&b), {5, 5, POINTER_PRESS, 0});
  // The target is left out of the broadcast: b sees its own press and no notice of a press
  // elsewhere.
  EXPECT_EQ(a.codes, std::vector<int32_t>({POINTER_PRESSED_ELSEWHERE}));
  EXPECT_EQ(b.codes, std::vector<int32_t>({POINTER_PRESS}));
  EXPECT_EQ(c.codes, std::vector<int32_t>({POINTER_PRESSED_ELSEWHERE}));
  g_widgetregistry->send_pointer_event(ktv_wptr<ktv_widget>(&b), {5, 5, POINTER_MOVE, -1});
  EXPECT_EQ(a.codes.size(), 1u) << "only presses are broadcast";
  // An empty target raises "Null pointer" inside, which is swallowed.
  g_widgetregistry->send_pointer_event({}, {5, 5, POINTER_RELEASE, 0});
}

// The broadcast goes on after a widget in its path has vanished. The killer has id 0, the victim 1
// and the target 2, so the victim dies just before its turn.
TEST_F(registry, a_widget_destroyed_during_the_press_broadcast_is_not_called) {
  struct killer : counting_widget {
    std::unique_ptr<counting_widget>* victim = nullptr;
    void on_mouse(const t_pointer_event& e) override {
      if (e.code == POINTER_PRESSED_ELSEWHERE) victim->reset();
    }
  };
  struct logger : counting_widget {
    // The log lies outside the widget, since anything kept in the victim would be gone by the time
    // it is checked.
    std::vector<int32_t>* log = nullptr;
    void on_mouse(const t_pointer_event& e) override { log->push_back(e.code); }
  };
  // In id order: the killer, its victim, the pressed widget.
  killer k;
  std::vector<int32_t> victim_calls;
  auto victim = std::make_unique<logger>();
  victim->log = &victim_calls;
  // Ownership moves to a pointer of the base type, because that is the type the killer's victim
  // member points at.
  std::unique_ptr<counting_widget> owned(victim.release());
  k.victim = &owned;
  counting_widget target;
  ASSERT_LT(k.id, target.id);
  // A right press is broadcast too, as the killer acts on nothing but the notice of a press
  // elsewhere.
  g_widgetregistry->send_pointer_event(ktv_wptr<ktv_widget>(&target), {1, 1, POINTER_RIGHT_PRESS, 2});
  EXPECT_FALSE(owned);
  EXPECT_TRUE(victim_calls.empty());
  EXPECT_EQ(target.codes, std::vector<int32_t>({POINTER_RIGHT_PRESS}));
}

TEST_F(registry, saved_ids_are_found_again_per_document_without_collisions) {
  // Two documents, loaded one after the other and in the same frame, both hold a widget saved with
  // id 000007, and pairs whose plain sums are equal stay apart.
  const uint32_t first_load = g_widgetregistry->new_load_tag();
  const uint32_t second_load = g_widgetregistry->new_load_tag();
  ASSERT_NE(first_load, second_load);
  counting_widget a, b, c, d;
  TiXmlElement saved("InnerWidget");
  saved.SetAttribute("id", "000007");
  a.load_xml(&saved, first_load);
  b.load_xml(&saved, second_load);
  // The pairs (8, 5) and (5, 8) both add up to 13, so a key made by adding id and tag would let d
  // replace c.
  g_widgetregistry->map_loaded_widget(ktv_wptr<ktv_widget>(&c), 8, 5);
  g_widgetregistry->map_loaded_widget(ktv_wptr<ktv_widget>(&d), 5, 8);
  EXPECT_EQ(g_widgetregistry->find_loaded_widget(7, first_load).raw(), &a);
  EXPECT_EQ(g_widgetregistry->find_loaded_widget(7, second_load).raw(), &b);
  EXPECT_EQ(g_widgetregistry->find_loaded_widget(8, 5).raw(), &c);
  EXPECT_EQ(g_widgetregistry->find_loaded_widget(5, 8).raw(), &d);
  // Nothing was mapped under tag 0, which also means that neither of the new tags may be 0.
  EXPECT_TRUE(g_widgetregistry->find_loaded_widget(7, 0).empty());
  EXPECT_EQ(a.load_tag, first_load);
}

TEST_F(registry, a_loaded_route_finds_its_target_in_the_first_frame_after_the_load) {
  const uint32_t tag = g_widgetregistry->new_load_tag();
  counting_widget source, target;
  source.setValue(0.25f);
  // The route knows its target by saved id and load tag instead of by pointer, since the target
  // may be loaded after it.
  auto* route = new ktv_route(ktv_wptr<ktv_widget>(&source), 42, tag);
  source.add_route(route, false);
  g_widgetregistry->update_widgets();
  EXPECT_EQ(target.getValue(), 0) << "not loaded yet: the route waits";
  g_widgetregistry->map_loaded_widget(ktv_wptr<ktv_widget>(&target), 42, tag);
  // One pass both finds the widget mapped as 42 and carries the value over; no extra frame is
  // needed in between.
  g_widgetregistry->update_widgets();
  EXPECT_FLOAT_EQ(target.getValue(), 0.25f);
  EXPECT_EQ(target.get_incoming_route(0).raw(), route);
}

TEST_F(registry, routes_follow_their_source_and_end_with_either_widget) {
  auto source = std::make_unique<counting_widget>(WIDGET_TYPE_SLIDER);
  counting_widget target(WIDGET_TYPE_SLIDER);
  source->store_w(ktv_wptr<ktv_widget>(&target));
  source->store_w(ktv_wptr<ktv_widget>(&target));
  ASSERT_EQ(source->outgoing_routes->size(), 1u) << "a second route between the same widgets is refused";
  // The source's list hands out a more general pointer, so the cast is needed to reach hold; the
  // weak pointer then watches the route without keeping it alive.
  const ktv_wptr<ktv_route> route(dynamic_cast<ktv_route*>(source->get_outgoing_route(0).raw()));
  source->setValue(0.75f);
  g_widgetregistry->update_widgets();
  EXPECT_FLOAT_EQ(target.getValue(), 0.75f);
  route->hold = true;
  // Holding stops the transfer and leaves the target's last value: 0.1 is set at the source and
  // the target stays at 0.75.
  source->setValue(0.1f);
  g_widgetregistry->update_widgets();
  EXPECT_FLOAT_EQ(target.getValue(), 0.75f) << "held";
  source.reset();
  EXPECT_TRUE(target.get_incoming_route(0).empty()) << "the other end forgets the route at once";
  EXPECT_FALSE(route.empty()) << "the route itself goes at the next pass";
  g_widgetregistry->update_widgets();
  EXPECT_TRUE(route.empty());
}

}  // namespace
