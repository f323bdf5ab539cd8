// Routes: expressions and their functions, delta, hold, clamping and NaN, curve mode, loops of
// routes over many frames, duplicates and removal, loading (ids, names, audio channel sources, a
// refused formula), linear rewrites, favourites and the field's UTF-8 cut.

#include "controls/ktv_route.h"

#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_log_capture.h"
#include "widget_test_support.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <tinyxml.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using ktv::test::counting_widget;

// A widget that counts the values set on it.
struct value_widget : counting_widget {
  value_widget() : counting_widget(WIDGET_TYPE_SLIDER) {}
  void setValue(float v) override {
    // Counts the call before handing the value on, so a write that leaves the stored value
    // unchanged still counts. The ring test relies on this once its values sit at 1.
    ++sets;
    ktv_widget::setValue(v);
  }
  int sets = 0;
};

// Gives each test its own widget registry on top of the configuration fixture. The tests reach
// routes through that registry: frame() runs its update pass, and loaded ids are looked up in it.
class route_test : public ktv::test::config_test {
 protected:
  void SetUp() override {
    config_test::SetUp();
    g_widgetregistry = new ktv_widgetregistry;
  }
  void TearDown() override {
    // The hooks and the frame clock are global, so a test that set them would otherwise pass its
    // lambdas and its time on to the next one.
    route_set_io_lookup(nullptr);
    route_set_audio_channel_maker(nullptr);
    g_frame_clock.millis_exact = 0;
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    config_test::TearDown();
  }
  // One update pass. It evaluates the live routes and also destroys the routes that were detached
  // before it.
  static void frame() { g_widgetregistry->update_widgets(); }
  // Wires the two widgets by dropping the target on the source, as the editor does, and returns
  // the route this made. It takes outgoing route 0, so the source must not have an earlier route
  // to another target. The leading :: in the body is needed because this member hides the global
  // function of the same name.
  static ktv_route& route_of(ktv_widget& source, ktv_widget& target) {
    source.store_w(ktv_wptr<ktv_widget>(&target));
    return *::route_of(source.get_outgoing_route(0));
  }
};

TEST_F(route_test, expressions_drive_the_target_clamped_to_the_unit_range) {
  struct row {
    const char* expression;
    double x;
    double expected;
  };
  // The source value x is itself set in 0 to 1, while the formula may leave that range: 2 * 0.75
  // gives 1.5 and is stored as 1, 0.5 - 2 gives -1.5 and is stored as 0. ceil(0.3 * 4) / 4 is 2 /
  // 4, and mod(1.5, 1) is 0.5.
  const row rows[] = {
      {"1.0 - x", 0.25, 0.75},
      {"2 * x", 0.75, 1.0},
      {"x - 2", 0.5, 0.0},
      {"ceil(x * 4) / 4", 0.3, 0.5},
      {"mod(x * 3, 1)", 0.5, 0.5},
      {"clamp(x, 0.2, 0.4)", 0.9, 0.4},
      {"clamp(x, 0.2, 0.4)", 0.1, 0.2},
      {"0.5 * x // halves", 0.5, 0.25},
      {"millis / 1000", 0, 0.25},
      {"midi(1, 2) + keyboard(3, 4) + wii(5, 6) + dmx(7)", 0, 0.0},  // no IO core: every device 0
      {"sqrt(-1)", 0.5, 0.0},                                        // not a number: the target stores 0
  };
  // Feeds the millis row: 250 / 1000 gives 0.25.
  g_frame_clock.millis_exact = 250;
  for (const row& r : rows) {
    value_widget a, b;
    // A starting value that no row expects, so a result of 0 proves that the route wrote it rather
    // than that nothing happened.
    b.setValue(0.6f);
    ktv_route& route = route_of(a, b);
    ASSERT_TRUE(route.set_expression(r.expression)) << r.expression;
    a.setValue(static_cast<float>(r.x));
    frame();
    EXPECT_NEAR(b.getValue(), r.expected, 1e-6) << r.expression;
  }
}

TEST_F(route_test, device_functions_read_the_io_core_with_truncated_keys) {
  // Static so that the lambda can use it without a capture. It then outlives the test, hence the
  // clear before use.
  static std::vector<std::vector<int>> asked;
  asked.clear();
  // Only DMX answers with something other than 0, so the sum of the four terms must come out as
  // 0.5.
  route_set_io_lookup([](t_route_io_device d, int32_t a, int32_t b) {
    asked.push_back({d, a, b});
    return d == ROUTE_IO_DMX ? 0.5 : 0.0;
  });
  value_widget a, b;
  ktv_route& route = route_of(a, b);
  ASSERT_TRUE(route.set_expression("dmx(7.9) + midi(1.5, -2.5) + keyboard(3, 4) + wii(5, 6)"));
  // Drops whatever was asked while the expression was being set; from here on only the two frames
  // count.
  asked.clear();
  frame();
  frame();  // not optimised away: asked again every evaluation
  // The keys lose their fraction towards zero: 7.9 becomes 7 and -2.5 becomes -2, not -3. dmx has
  // a single argument, which arrives as the second key with 0 as the first.
  const std::vector<std::vector<int>> once{
      {ROUTE_IO_DMX, 0, 7}, {ROUTE_IO_MIDI, 1, -2}, {ROUTE_IO_KEYBOARD, 3, 4}, {ROUTE_IO_WII, 5, 6}};
  ASSERT_EQ(asked.size(), 8u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(asked[i], once[i]);
    EXPECT_EQ(asked[i + 4], once[i]);
  }
  EXPECT_FLOAT_EQ(b.getValue(), 0.5f);
}

TEST_F(route_test, delta_sums_the_rises_and_the_expression_sees_it_before_the_current_one) {
  value_widget a, b;
  ktv_route& route = route_of(a, b);
  ASSERT_TRUE(route.set_expression("delta"));
  // Only rises count. From 0 to 0.2 adds 0.2, the fall to 0.1 adds nothing, and 0.1 to 0.4 adds
  // 0.3, so the sum ends at 0.5. Each evaluation sees the sum as it stood before its own rise,
  // which gives 0, 0.2 and 0.2.
  const double xs[] = {0.2, 0.1, 0.4};
  const double seen[] = {0.0, 0.2, 0.2};
  for (int i = 0; i < 3; ++i) {
    a.setValue(static_cast<float>(xs[i]));
    frame();
    EXPECT_NEAR(b.getValue(), seen[i], 1e-6) << "evaluation " << i;
  }
  EXPECT_NEAR(route.delta, 0.5, 1e-6);
}

TEST_F(route_test, hold_keeps_the_target_until_it_is_cleared) {
  value_widget a, b;
  ktv_route& route = route_of(a, b);
  a.setValue(0.3f);
  frame();
  route.hold = true;
  a.setValue(0.8f);
  frame();
  EXPECT_FLOAT_EQ(b.getValue(), 0.3f);
  // The source is not set again: clearing the flag is enough for the next pass to deliver the 0.8
  // that arrived during the hold.
  route.hold = false;
  frame();
  EXPECT_FLOAT_EQ(b.getValue(), 0.8f);
}

TEST_F(route_test, curve_mode_follows_the_curve_and_marks_the_position) {
  value_widget a, b;
  ktv_route& route = route_of(a, b);
  // A straight line falling from 1 to 0, so an input of 0.25 must give 0.75. The default
  // pass-through expression would give 0.25, which tells the two modes apart.
  route.curve().set_curve({{0, 1}, {1, 0}}, SPLINE_LOOP_KEEP);
  route.curve().set_curvetype(SPLINE_LINEAR);
  // The mode is held as one of the texts of mode_texts(), and index 1 is the curve.
  route.mode = ktv_route::mode_texts()[1];
  a.setValue(0.25f);
  frame();
  EXPECT_NEAR(b.getValue(), 0.75, 1e-3);
  // The marker is the input on the x axis, not the curve's result.
  EXPECT_FLOAT_EQ(route.curve().play_position, 0.25f);
}

TEST_F(route_test, loops_of_routes_run_each_link_once_per_frame) {
  for (int length : {2, 3}) {
    std::vector<std::unique_ptr<value_widget>> ring;
    for (int i = 0; i < length; ++i) ring.push_back(std::make_unique<value_widget>());
    for (int i = 0; i < length; ++i) {
      // The modulo closes the ring: with three widgets the links are 0 to 1, 1 to 2 and 2 to 0.
      ring[i]->store_w(ktv_wptr<ktv_widget>(ring[(i + 1) % length].get()));
      ASSERT_TRUE(::route_of(ring[i]->get_outgoing_route(0))->set_expression("x + 0.01"));
    }
    // Building the ring may already have set values, so counting starts here.
    for (auto& w : ring) w->sets = 0;
    for (int f = 0; f < 100; ++f) frame();
    for (int i = 0; i < length; ++i) {
      // One write per widget and frame means that a value does not travel round the ring again
      // within the same pass, however long the ring is.
      EXPECT_EQ(ring[i]->sets, 100) << "loop of " << length << ", widget " << i;
      EXPECT_FLOAT_EQ(ring[i]->getValue(), 1.0f) << "the values rise and stop at 1";
    }
  }
}

TEST_F(route_test, a_second_drop_makes_no_second_route_and_either_end_removes_it) {
  for (bool destroy_source : {true, false}) {
    auto a = std::make_unique<value_widget>();
    auto b = std::make_unique<value_widget>();
    a->store_w(ktv_wptr<ktv_widget>(b.get()));
    a->store_w(ktv_wptr<ktv_widget>(b.get()));
    ASSERT_EQ(a->outgoing_routes->size(), 1u);
    ASSERT_EQ(b->incoming_routes->size(), 1u);
    // A weak pointer to the route itself, so that the test can see when the object is gone and not
    // merely unlinked.
    ktv_wptr<ktv_widget> route(a->get_outgoing_route(0).raw());
    // The end that survives. It is picked before the reset, because afterwards one of the two
    // pointers is null.
    ktv_widget* other = destroy_source ? static_cast<ktv_widget*>(b.get()) : a.get();
    (destroy_source ? a : b).reset();
    // Removal has two steps. The surviving widget loses the route from its lists immediately, but
    // the route object lives on until the registry's next pass, so a pointer to it may still be
    // set in between.
    EXPECT_TRUE(other->get_outgoing_route(0).empty() && other->get_incoming_route(0).empty()) << "at once";
    EXPECT_TRUE(route) << "destroyed at the next pass";
    frame();
    EXPECT_FALSE(route);
  }
}

TEST_F(route_test, a_refused_formula_is_reported_and_the_last_good_one_goes_on) {
  value_widget a, b;
  ktv_route& route = route_of(a, b);
  ASSERT_TRUE(route.set_expression("1.0 - x"));
  {
    ktv::test::log_capture log;
    EXPECT_FALSE(route.set_expression("(1.0 - x"));
    EXPECT_TRUE(log.contains("V010")) << "loaded or chosen: an operator message";
    EXPECT_FALSE(route.try_expression("2 * y"));
  }
  // A refused formula leaves the working expression alone and is recorded only in expression_valid
  // and the error text. The route therefore still computes 1 - 0.25 = 0.75 below.
  EXPECT_EQ(route.expression, "1.0 - x");
  EXPECT_FALSE(route.expression_valid);
  EXPECT_NE(route.get_error_text().find("Error:\n"), std::string::npos);
  a.setValue(0.25f);
  frame();
  EXPECT_FLOAT_EQ(b.getValue(), 0.75f);
}

// ---- loading ----

TEST_F(route_test, loading_finds_ids_names_and_audio_channel_sources_exactly) {
  struct row {
    const char* from;
    const char* to;
    bool saved_with_source;  // the element sits in the source's document
    bool made;
    int channel_asked;  // -1: the audio analyser is not asked
  };
  // With a to_id the widget being loaded is the source and the target is looked up; without one it
  // is the target and the source is found by name. Only a number directly after "audiochannel"
  // reaches the maker, so the bare name and "audiochannelx3" make no route.
  const row rows[] = {
      {"000007", "000009", true, true, -1},
      {"000007", "/ktv/named_target", true, true, -1},
      {"000007", "/ktv/missing", true, false, -1},
      {"/ktv/named_source", nullptr, false, true, -1},
      {"/ktv/audiochannel3", nullptr, false, true, 3},
      {"/ktv/audiochannel", nullptr, false, false, -1},
      {"/ktv/audiochannelx3", nullptr, false, false, -1},
      {"/ktv/track/3", nullptr, false, false, -1},
      {"/ktv/missing", nullptr, false, false, -1},
  };
  static std::vector<int> channels;
  // The maker returns nothing, so this list owns the new widgets, and the loader finds them by the
  // registry name set on them.
  static std::vector<std::unique_ptr<value_widget>> made_sources;
  route_set_audio_channel_maker([](int n) {
    channels.push_back(n);
    made_sources.push_back(std::make_unique<value_widget>());
    made_sources.back()->set_registry_name("/ktv/audiochannel" + std::to_string(n));
  });
  value_widget named_source, named_target;
  named_source.set_registry_name("/ktv/named_source");
  named_target.set_registry_name("/ktv/named_target");
  for (const row& r : rows) {
    channels.clear();
    value_widget w, saved_target;
    // Ids are mapped together with a load tag. A fresh tag for each row keeps id 9 from meaning
    // the saved_target of an earlier row, which has been destroyed by then.
    const uint32_t tag = g_widgetregistry->new_load_tag();
    g_widgetregistry->map_loaded_widget(ktv_wptr<ktv_widget>(&saved_target), 9, tag);
    TiXmlElement e("Route");
    e.SetAttribute("Function", "1.0 - x");
    e.SetAttribute("from_id", r.from);
    if (r.to) e.SetAttribute("to_id", r.to);
    ktv_route* route = ktv_route::load_xml_route(e, w, tag);
    EXPECT_EQ(route != nullptr, r.made) << r.from;
    EXPECT_EQ(channels, r.channel_asked < 0 ? std::vector<int>{} : std::vector<int>{r.channel_asked}) << r.from;
    if (!route) continue;
    EXPECT_EQ(route->expression, "1.0 - x");
    if (r.saved_with_source) {
      EXPECT_EQ(route->source.raw(), &w);
      // For an id or name in to_id the target is resolved on evaluation rather than while loading,
      // so one pass has to run before it can be checked.
      frame();
      ASSERT_TRUE(route->target) << "found by the first evaluation";
    } else {
      EXPECT_EQ(route->target.raw(), &w);
      EXPECT_EQ(route->source->get_registry_name(), r.from);
    }
    // The named widgets outlive the row, so the route is unlinked here and does not stay in their
    // lists.
    route->detach();
  }
  // The list is static and would outlive the fixture; the widgets have to go while their registry
  // still exists.
  made_sources.clear();
}

// A loaded route whose target is missing when the document is saved again keeps the id it was
// loaded with, so it comes back with its target on the next load instead of vanishing.
TEST_F(route_test, a_route_whose_target_is_missing_at_save_keeps_its_target_id) {
  value_widget source;
  TiXmlElement e("Route");
  e.SetAttribute("Function", "x");
  e.SetAttribute("from_id", "000007");
  e.SetAttribute("to_id", "000042");
  // Nothing is mapped under this tag, so id 42 cannot be found and the route keeps only the id.
  ktv_route* route = ktv_route::load_xml_route(e, source, g_widgetregistry->new_load_tag());
  ASSERT_NE(route, nullptr);
  frame();
  EXPECT_FALSE(route->target) << "no widget of the load carried 42";
  TiXmlElement saved("InnerWidget");
  route->save_xml(&saved);
  const TiXmlElement* element = saved.FirstChildElement("Route");
  ASSERT_NE(element, nullptr);
  ASSERT_NE(element->Attribute("to_id"), nullptr);
  EXPECT_STREQ(element->Attribute("to_id"), "000042");
  // The next load of that element finds the target that carries the id.
  value_widget source_again, target;
  const uint32_t tag = g_widgetregistry->new_load_tag();
  g_widgetregistry->map_loaded_widget(ktv_wptr<ktv_widget>(&target), 42, tag);
  ktv_route* again = ktv_route::load_xml_route(*element, source_again, tag);
  ASSERT_NE(again, nullptr);
  frame();
  EXPECT_EQ(again->target.raw(), &target);
  route->detach();
  again->detach();
}

TEST_F(route_test, a_loaded_refused_formula_stays_in_the_field_and_is_saved_back_until_replaced) {
  value_widget w, b;
  const uint32_t tag = g_widgetregistry->new_load_tag();
  g_widgetregistry->map_loaded_widget(ktv_wptr<ktv_widget>(&b), 4, tag);
  TiXmlElement e("Route");
  e.SetAttribute("Function", "clamp(x, 0");
  e.SetAttribute("from_id", "000001");
  e.SetAttribute("to_id", "000004");
  ktv::test::log_capture log;
  ktv_route* route = ktv_route::load_xml_route(e, w, tag);
  ASSERT_NE(route, nullptr);
  EXPECT_TRUE(log.contains("V010"));
  EXPECT_EQ(route->edit_text, "clamp(x, 0");
  EXPECT_FALSE(route->expression_valid);
  // The refused formula was not put in place, so the route runs on the pass-through "1.000 * x" it
  // was constructed with and 0.4 arrives unchanged.
  w.setValue(0.4f);
  frame();
  EXPECT_FLOAT_EQ(b.getValue(), 0.4f) << "the route goes on with its construction's expression";

  // Returns a copy, because the attribute's text belongs to the holder element, which is destroyed
  // on return.
  auto saved_function = [&] {
    TiXmlElement holder("InnerWidget");
    route->save_xml(&holder);
    return std::string(holder.FirstChildElement("Route")->Attribute("Function"));
  };
  EXPECT_EQ(saved_function(), "clamp(x, 0");
  // An accepted expression replaces the retained text, so the next save writes the new one.
  ASSERT_TRUE(route->try_expression("clamp(x, 0, 1)"));
  EXPECT_EQ(saved_function(), "clamp(x, 0, 1)");
}

TEST_F(route_test, the_curve_is_saved_with_the_route_and_a_loaded_route_is_in_expression_mode) {
  TiXmlElement holder("InnerWidget");
  {
    // The widgets end with this block, and the pass after it removes their route. What is loaded
    // later can come only from the saved element.
    value_widget a, b;
    ktv_route& route = route_of(a, b);
    route.set_expression("0.5 * x // half");
    route.curve().set_curve({{0, 0.25}, {1, 0.75}}, SPLINE_LOOP_KEEP);
    route.curve().set_curvetype(SPLINE_LINEAR);
    // Saved while in curve mode on purpose: the loaded route is expected in expression mode all
    // the same.
    route.mode = ktv_route::mode_texts()[1];
    route.save_xml(&holder);
  }
  frame();
  const TiXmlElement* e = holder.FirstChildElement("Route");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->Attribute("Function"), "0.5 * x // half");
  ASSERT_NE(e->FirstChildElement("SplineCurve"), nullptr);
  value_widget w, b;
  const uint32_t tag = g_widgetregistry->new_load_tag();
  // Maps the new target under whatever id the save wrote, so the loaded route can find it.
  g_widgetregistry->map_loaded_widget(ktv_wptr<ktv_widget>(&b), std::stoul(e->Attribute("to_id")), tag);
  ktv_route* route = ktv_route::load_xml_route(*e, w, tag);
  ASSERT_NE(route, nullptr);
  EXPECT_TRUE(route->is_expression_mode());
  EXPECT_EQ(route->comment, " half");
  auto curve_text = [](const TiXmlElement* r) {
    TiXmlPrinter printer;
    r->FirstChildElement("SplineCurve")->Accept(&printer);
    return std::string(printer.CStr());
  };
  TiXmlElement again("InnerWidget");
  // Saved before the first call of curve() on the loaded route, so this checks that an untouched
  // curve is written back as it was read. Moving the pivot check above this line would lose that
  // case.
  route->save_xml(&again);
  EXPECT_EQ(curve_text(again.FirstChildElement("Route")), curve_text(e)) << "written back before it is used";
  EXPECT_EQ(route->curve().pivots.size(), 2u);
  // The line runs from 0.25 to 0.75, so its middle is 0.5.
  EXPECT_NEAR(route->curve().evaluate_y(0.5), 0.5, 1e-3);
}

// ---- the route window's expression handling ----

TEST_F(route_test, linear_expressions_are_rewritten_canonically) {
  struct row {
    const char* typed;
    const char* canonical;  // the field afterwards
    double base, range;
    bool linear;
  };
  // A linear expression is reduced to base + range * x and printed with three decimals. A base of
  // 0 is left out, a range of 1 or -1 is shortened to "+ x" or "- x" after a base, and a trailing
  // comment is dropped. "0.5 - 0.25 * x" thus becomes "0.500 + -0.250 * x". The clamp row is not
  // linear, so its text stays as typed.
  const row rows[] = {
      {"0.5 + 0.25 * x", "0.500 + 0.250 * x", 0.5, 0.25, true},
      {"0.5 - 0.25 * x", "0.500 + -0.250 * x", 0.5, -0.25, true},
      {"  2*x  ", "2.000 * x", 0, 2, true},
      {"1 - x", "1.000 - x", 1, -1, true},
      {".5 + x", "0.500 + x", 0.5, 1, true},
      {"1.0 * x                         // the simplest - just pass", "1.000 * x", 0, 1, true},
      {"clamp(2 * x, 0, 1)", "clamp(2 * x, 0, 1)", 0, 1, false},
  };
  for (const row& r : rows) {
    value_widget a, b;
    ktv_route& route = route_of(a, b);
    EXPECT_EQ(route.expression, "1.000 * x") << "a new route is already canonical";
    ASSERT_TRUE(route.try_expression(r.typed)) << r.typed;
    route.edit_text = route.expression;
    route.analyse_linear();
    EXPECT_EQ(route.edit_text, r.canonical) << r.typed;
    EXPECT_EQ(route.expression, r.canonical) << r.typed;
    EXPECT_EQ(route.is_linear, r.linear) << r.typed;
    if (r.linear) {
      EXPECT_NEAR(route.base, r.base, 1e-6) << r.typed;
      EXPECT_NEAR(route.range, r.range, 1e-6) << r.typed;
    }
  }
}

TEST_F(route_test, base_slider_and_reset_rewrite_the_expression) {
  value_widget a, b;
  ktv_route& route = route_of(a, b);
  route.try_expression("1.0 - x");
  route.analyse_linear();
  route.base = 0.25;
  // The full form is written even where analyse_linear would shorten it: base 0.25 with range -1
  // gives "0.250 + -1.000 * x", not "0.250 - x".
  route.rewrite_linear(ktv_route::LINEAR_FULL);
  EXPECT_EQ(route.expression, "0.250 + -1.000 * x");
  route.edit_text = "(((";
  route.try_expression(route.edit_text);
  // Reset works in two steps: while the field differs from the expression it only restores the
  // field, and a further call replaces the expression itself.
  route.reset();
  EXPECT_EQ(route.edit_text, "0.250 + -1.000 * x") << "an edited text goes back to the expression";
  route.reset();
  EXPECT_EQ(route.expression, "1.000 * x") << "then to the pass-through";
}

TEST_F(route_test, favourites_are_shared_through_the_configuration) {
  value_widget a, b, c, d;
  ktv_route& first = route_of(a, b);
  ktv_route& second = route_of(c, d);
  first.try_expression("0.5 * x");
  // The list is read anew before each change, so the second route adds to what the first one
  // stored instead of overwriting it.
  first.add_favourite(route_read_favourites());
  second.try_expression("clamp(x, 0.1, 0.9)");
  second.add_favourite(route_read_favourites());
  EXPECT_EQ(route_read_favourites(), (std::vector<std::string>{"0.5 * x", "clamp(x, 0.1, 0.9)"}));
  second.remove_favourite(route_read_favourites(), 0);
  EXPECT_EQ(route_read_favourites(), (std::vector<std::string>{"clamp(x, 0.1, 0.9)"}));
}

TEST_F(route_test, the_field_text_is_cut_at_a_character_boundary_with_room_for_the_terminator) {
  struct row {
    std::string text;
    size_t capacity;
    std::string shown;
  };
  const std::string euro = "\xe2\x82\xac";  // three bytes
  // The capacity includes the terminator, so 4 bytes hold 3 of text. "a" plus the euro sign needs
  // 4 and fits only from 5. A larger buffer does not help beyond 2048 bytes of text. In the 2048
  // row 2047 bytes would fit, but the last of them would be the first third of a character, so the
  // cut falls back to 2046.
  const row rows[] = {
      {"abc", 4, "abc"},
      {"abcd", 4, "abc"},
      {"a" + euro, 4, "a"},
      {"a" + euro, 5, "a" + euro},
      {std::string(3000, 'x'), 4096, std::string(2048, 'x')},
      {std::string(2046, 'x') + euro, 2048, std::string(2046, 'x')},
      {"", 1, ""},
  };
  for (const row& r : rows) {
    const std::string shown = route_field_text(r.text, r.capacity);
    EXPECT_EQ(shown, r.shown) << r.text.size() << " bytes into " << r.capacity;
    EXPECT_LT(shown.size(), r.capacity);
  }
}

TEST_F(route_test, the_route_window_shows_only_in_the_live_editor_with_a_wire_shown) {
  struct row {
    bool condition, wire, placed;
    bool shown;
  };
  const row rows[] = {
      {true, true, true, true},
      {false, true, true, false},
      {true, false, true, false},
      {true, true, false, false},
  };
  ktv::test::create_headless_imgui(800, 600);
  // Keeps the old height, which is put back at the end because the value is global.
  const int previous_height = g_canvas_height.exchange(600);
  for (const row& r : rows) {
    // The lambda refers to this row's r, so it must not be called after the loop; the condition is
    // cleared right behind it.
    route_set_window_condition([&] { return r.condition; });
    value_widget a, b;
    ktv_route& route = route_of(a, b);
    b.show_wire = r.wire;
    a.screen_rect = {10, 10, 50, 30};
    // A default box stands for a widget that has not been placed on the screen yet.
    b.screen_rect = r.placed ? t_bbox{200, 10, 240, 30} : t_bbox{};
    ImGui::NewFrame();
    route.draw();
    // The title carries the route's id. ImGui keeps windows it has once created, so Active is
    // checked as well to learn whether this frame drew it.
    ImGuiWindow* window = ImGui::FindWindowByName(("Wire##Wirewindow" + std::to_string(route.id)).c_str());
    EXPECT_EQ(window != nullptr && window->Active, r.shown);
    ImGui::EndFrame();
  }
  route_set_window_condition(nullptr);
  g_canvas_height = previous_height;
  ImGui::DestroyContext();
}

}  // namespace
