// Mapping scripts: the bounded heap, the line contexts with their entry functions, the object model
// and its binding errors, re-creation and the console text.
#include "app/ktv_script_model.h"
#include "dialogs/ktv_jsconsole.h"
#include "io/ktv_jsbind.h"
#include "io/ktv_jsheap.h"
#include "support/ktv_log_capture.h"
#include "io/io_test_support.h"

#include <chrono>
#include <optional>
#include <stdexcept>

namespace ktv::test {
namespace {

duk_ret_t fail_in_program(duk_context*) { throw std::runtime_error("the program failed"); }

class scripts : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    script_model_install();
    config()->set_int("/io/javascript/", "time_limit_ms", 50);
    config()->set_int("/io/javascript/", "heap_limit_mb", 16);
    keeper_.emplace();  // the heap lives while a device does
    console_at_ = jsconsole_text().size();
  }
  void TearDown() override {
    keeper_.reset();
    io_test::TearDown();
  }
  // What was printed to the console since the test began.
  std::string console() const { return jsconsole_text().substr(std::min(console_at_, jsconsole_text().size())); }
  // A line of the device with the script.
  static std::string line(int keyB, const std::string& receiver, const std::string& script) {
    return "<iomapline keyA=\"0\" keyB=\"" + std::to_string(keyB) + "\" receiver=\"" + receiver + "\" script=\"" +
           iobase_script_encode(script) + "\" type=\"1\"/>";
  }
  // Runs the text in a fresh context of the current heap; the error text when it fails.
  static std::string run(const std::string& source) {
    duk_context* ctx = js_new_context();
    const t_js_run r = js_eval(ctx, source, "test");
    js_release_context(ctx);
    return r.ok() ? std::string() : r.error;
  }
  static double number(const std::string& source) {
    duk_context* ctx = js_new_context();
    const t_js_run r = js_eval(ctx, source, "test");
    js_release_context(ctx);
    return r.has_number ? r.number : -999;
  }
  // A new heap whose compiles and calls run for at most the time limit.
  void restart_heap_with_time_limit(int ms) {
    config()->set_int("/io/javascript/", "time_limit_ms", ms);
    keeper_.reset();
    keeper_.emplace();
  }
  // One frame of the program: the frame counter moves on too.
  static void frame() {
    ++g_frame_counter;
    io_test::frame();
  }
  size_t console_at_ = 0;
  std::optional<test_device> keeper_;
};

TEST_F(scripts, entry_functions_run_on_trigger_repeat_and_always) {
  value_widget target("/ktv/a");
  test_device device;
  set_lines(device, line(1, "/ktv/a",
                         "var n = 0; function on_trigger(v) { print_console('hit ' + v); }"
                         "function on_always() { n++; }") +
                        line(2, "/ktv/none", "var n = 0; function on_trigger(v) { print_console('none ' + v); }") +
                        line(3, "/ktv/javascript",
                             "var left = 3; function on_trigger(v) {}"
                             "function on_repeat() { print_console('r' + left); return --left; }"));
  frame();
  frame();
  device.post_event(0, 1, value(0.5f));
  device.post_event(0, 2, value(1));
  device.post_event(0, 3, value(1));
  for (int i = 0; i < 5; ++i) frame();
  const std::string text = console();
  EXPECT_NE(text.find("hit 0.5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("none -33\n"), std::string::npos) << text;  // no receiver: the script still runs
  // on_repeat runs once per frame until its answer reaches 0.
  EXPECT_NE(text.find("r3\nr2\nr1\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("r0"), std::string::npos) << text;
  ASSERT_EQ(target.from_io.size(), 1u);
  // Two lines with a global of the same name keep their own.
  duk_context* first = static_cast<duk_context*>(device.mapping_table().at(0).at(1).lines[0].script_context);
  duk_context* second = static_cast<duk_context*>(device.mapping_table().at(0).at(2).lines[0].script_context);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(js_eval(first, "n", "t").number, 7);  // seven frames after the compile
  EXPECT_EQ(js_eval(second, "n", "t").number, 0);
}

TEST_F(scripts, a_script_error_names_its_line_and_the_line_still_passes_its_value) {
  value_widget target("/ktv/a");
  test_device device;
  set_lines(device, line(1, "/ktv/a", "var a = 1;\nfunction on_trigger( {") +
                        line(2, "/ktv/a", "function on_trigger(v) {\n  undefined_name();\n}"));
  EXPECT_NE(console().find("javascript compile error: SyntaxError"), std::string::npos) << console();
  EXPECT_NE(console().find("(line 2, end of input)"), std::string::npos) << console();
  device.post_event(0, 1, value(0.25f));
  device.post_event(0, 2, value(0.75f));
  frame();
  EXPECT_EQ(target.from_io, (std::vector<float>{0.25f, 0.75f}));
  EXPECT_NE(console().find("on_trigger() error: ReferenceError: identifier 'undefined_name' undefined (line 2)"),
            std::string::npos)
      << console();
}

TEST_F(scripts, runaway_scripts_are_stopped_and_the_frame_goes_on) {
  log_capture log;
  test_device device;
  set_lines(device,
            line(1, "/ktv/javascript", "while (true) {}") +
                line(3, "/ktv/javascript", "function on_always() { for (;;) { try { for (;;) {} } catch (e) {} } }") +
                line(5, "/ktv/javascript", "function on_always() { print_console('alive'); }"));
  EXPECT_NE(console().find("JS005: the script of midi line 0/1 ran longer than 50 ms and was stopped"),
            std::string::npos)
      << console();
  for (int i = 0; i < 6; ++i) frame();
  const std::string text = console();
  EXPECT_NE(text.find("JS005: on_always() ran longer than 50 ms"), std::string::npos) << text;
  // Three stops switch that on_always off; the other line runs every frame all along.
  EXPECT_NE(text.find("JS007: on_always() was stopped 3 times"), std::string::npos) << text;
  EXPECT_FALSE(device.script_states().at(device.mapping_table().at(0).at(3).lines[0].script_context).has_on_always);
  size_t alive = 0;
  for (size_t at = text.find("alive"); at != std::string::npos; at = text.find("alive", at + 1)) ++alive;
  EXPECT_EQ(alive, 6u);
  EXPECT_TRUE(log.contains("JS005"));
}

TEST_F(scripts, entry_functions_behind_getters_fail_as_script_errors) {
  // Reading the entry function runs script code too: it is part of the protected, limited call.
  test_device device;
  set_lines(device,
            line(1, "/ktv/javascript",
                 "Object.defineProperty(this, 'on_always', {get: function() { throw new Error('no always'); }});"
                 "Object.defineProperty(this, 'on_trigger', {get: function() { for (;;) {} }});") +
                line(2, "/ktv/javascript", "function on_always() { print_console('alive'); }"));
  frame();
  device.post_event(0, 1, value(1));
  frame();
  const std::string text = console();
  EXPECT_NE(text.find("on_always() error: Error: no always"), std::string::npos) << text;
  EXPECT_NE(text.find("JS005: on_trigger() ran longer than 50 ms"), std::string::npos) << text;
  EXPECT_NE(text.find("alive"), std::string::npos) << text;
}

TEST_F(scripts, scripts_that_fill_the_heap_are_stopped_and_the_heap_goes_on) {
  // A time limit these scripts never reach, however slow the machine: only the heap stops them.
  restart_heap_with_time_limit(60000);
  test_device device;
  set_lines(device, line(2, "/ktv/javascript", "var a = []; while (true) a.push(new Uint8Array(1 << 20));") +
                        line(4, "/ktv/javascript", "function on_trigger() { var s = 'x'; for (;;) s += s; }"));
  EXPECT_NE(console().find("JS006: the script of midi line 0/2 needed more than 16 MB"), std::string::npos)
      << console();
  device.post_event(0, 4, value(1));
  frame();
  EXPECT_NE(console().find("JS006: on_trigger() needed more than 16 MB"), std::string::npos) << console();
  EXPECT_EQ(number("1 + 2"), 3);
}

// A script that needs more than the heap holds is stopped for its memory (JS006, and it runs no
// more), also when it runs past its time as well: buffers of 8 MB pushed until the heap is full (the
// collector's retries for the refused block take time), and a script that catches the refusal and
// then runs on until its time is up.
TEST_F(scripts, a_script_refused_memory_is_reported_as_memory_also_when_it_ran_long) {
  restart_heap_with_time_limit(100);
  test_device device;
  set_lines(device,
            line(2, "/ktv/javascript", "var a = []; for (;;) a.push(new ArrayBuffer(8 << 20));") +
                line(4, "/ktv/javascript", "try { var big = new ArrayBuffer(32 << 20); } catch (e) {} for (;;) {}"));
  const std::string text = console();
  EXPECT_NE(text.find("JS006: the script of midi line 0/2 needed more than 16 MB"), std::string::npos) << text;
  EXPECT_NE(text.find("JS006: the script of midi line 0/4 needed more than 16 MB"), std::string::npos) << text;
  EXPECT_EQ(text.find("JS005"), std::string::npos) << text;
}

// A trigger that failed in the program or ran too long starts no repeating, then or at a later
// trigger that goes well, until the line is compiled again; a failure of the script's own does not
// stop it.
TEST_F(scripts, a_trigger_that_fails_in_the_program_or_runs_too_long_starts_no_repeating) {
  {
    // A member of the object model whose native side throws.
    duk_context* main = g_js_heap;
    duk_get_global_string(main, "ktv");
    duk_push_c_function(main, js_guarded<fail_in_program>, 0);
    duk_put_prop_string(main, -2, "fail_in_program");
    duk_pop(main);
  }
  // Each trigger fails the first time only.
  const std::string repeat = "function on_repeat() { print_console('repeat' + k + '\\n'); return 1; }";
  test_device device;
  const auto compile = [&] {
    set_lines(
        device,
        line(1, "/ktv/javascript",
             "var k = 1, t = 0; function on_trigger() { if (!t++) ktv.fail_in_program(); }" + repeat) +
            line(2, "/ktv/javascript", "var k = 2, t = 0; function on_trigger() { if (!t++) for (;;) {} }" + repeat) +
            line(3, "/ktv/javascript", "var k = 3, t = 0; function on_trigger() { if (!t++) nothing(); }" + repeat));
  };
  const auto repeats = [&](int key) {
    const auto& states = device.script_states();
    return states.at(device.mapping_table().at(0).at(key).lines[0].script_context).has_on_repeat;
  };
  compile();
  for (int trigger = 0; trigger < 2; ++trigger) {
    for (int key : {1, 2, 3}) device.post_event(0, key, value(1));
    frame();
    frame();
  }
  const std::string text = console();
  EXPECT_NE(text.find("Javascript error, stop execution"), std::string::npos) << text;
  EXPECT_NE(text.find("JS005: on_trigger() ran longer than 50 ms"), std::string::npos) << text;
  EXPECT_EQ(text.find("repeat1"), std::string::npos) << text;
  EXPECT_EQ(text.find("repeat2"), std::string::npos) << text;
  EXPECT_NE(text.find("repeat3"), std::string::npos) << text;
  compile();
  EXPECT_TRUE(repeats(1) && repeats(2) && repeats(3)) << "compiled again, the lines may repeat";
}

// A line compiled during a frame, before the scripts' pass of that frame (a show loaded by an
// event of another device), runs its on_always in that very frame.
TEST_F(scripts, on_always_runs_from_the_frame_of_its_compile_on) {
  test_device device;
  set_lines(device, line(1, "/ktv/javascript", "var n = 0; function on_always() { n++; }"));
  io_test::frame();  // the same frame count as the compile
  duk_context* context = static_cast<duk_context*>(device.mapping_table().at(0).at(1).lines[0].script_context);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(js_eval(context, "n", "t").number, 1);
  frame();
  EXPECT_EQ(js_eval(context, "n", "t").number, 2);
}

TEST_F(scripts, slow_native_calls_meet_the_time_limit_too) {
  // Few instructions, each a long native join, in a loop that holds no memory: only the time limit
  // ends it. Past the limit the join's next large block is refused, so the script stops inside its
  // native work ("alloc failed"); the engine's own check between instructions comes only after a
  // great many of them, here many seconds later ("execution timeout").
  duk_context* ctx = js_new_context();
  const t_js_run r = js_eval(ctx, "for (;;) new Array(200000).join('x');", "test");
  js_release_context(ctx);
  EXPECT_EQ(r.outcome, t_js_outcome::timed_out) << r.error;
  EXPECT_NE(r.error.find("alloc failed"), std::string::npos) << r.error;
  EXPECT_NE(console().find("ran longer than 50 ms and was stopped"), std::string::npos) << console();
}

TEST_F(scripts, deep_recursion_is_a_script_error) {
  EXPECT_NE(run("function f(n) { return f(n + 1) + 1; } f(0);").find("RangeError"), std::string::npos);
  EXPECT_NE(run("var s = ''; for (var i = 0; i < 100000; i++) s += '('; eval(s);").find("Error"), std::string::npos);
}

TEST_F(scripts, the_top_level_only_defines) {
  log_capture log;
  test_device device;
  value_widget target("/ktv/a");
  set_lines(device, line(1, "/ktv/javascript",
                         "ktv.widget('/ktv/a').setValue(1); var sent = ktv.send_midi(0, 1, 1);"
                         "function on_trigger() { ktv.widget('/ktv/a').setValue(0.5); }"));
  EXPECT_TRUE(target.set_values.empty());
  EXPECT_TRUE(log.contains("JS004: scripts do not act while they are compiled"));
  device.post_event(0, 1, value(1));
  frame();
  EXPECT_EQ(target.set_values, (std::vector<float>{0.5f}));
}

TEST_F(scripts, scripts_off_compiles_nothing) {
  config()->set_bool("/io/javascript/", "scripts_on", false);
  test_device device;
  set_lines(device, line(1, "/ktv/javascript", "function on_always() { print_console('x'); }"));
  const t_iomapline& l = device.mapping_table().at(0).at(1).lines[0];
  EXPECT_FALSE(l.script.empty());
  EXPECT_EQ(l.script_context, nullptr);
  frame();
  EXPECT_EQ(console().find('x'), std::string::npos);
}

TEST_F(scripts, recreation_compiles_every_device_again_and_runs_no_old_context) {
  test_device device;
  set_lines(device, line(1, "/ktv/javascript", "var n = 0; function on_always() { n++; }"));
  const t_iomapline& old_line = device.mapping_table().at(0).at(1).lines[0];
  void* old_context = old_line.script_context;
  const uint64_t old_serial = old_line.script_serial;
  const uint64_t generation = js_heap_generation();
  EXPECT_EQ(run("ktv.javascript_last_error = 'x';"), "");
  ktv_iobase::js_global_recreate_and_setup_ktv_object();
  EXPECT_GT(js_heap_generation(), generation);
  EXPECT_NE(js_context_serial(old_context), old_serial);
  void* context = device.mapping_table().at(0).at(1).lines[0].script_context;
  ASSERT_TRUE(js_context_alive(context));
  EXPECT_EQ(device.script_states().size(), 1u);
  EXPECT_NE(console().find("Javascript engine re-init triggered, ktv object re-created\n"), std::string::npos);
  duk_context* main = g_js_heap;
  EXPECT_EQ(js_eval(main, "ktv.javascript_last_error", "t").ok(), true);
  duk_context* ctx = js_new_context();
  js_eval(ctx, "var e = ktv.javascript_last_error;", "t");
  EXPECT_EQ(js_eval(ctx, "e == 'No error' ? 1 : 0", "t").number, 1);
  js_release_context(ctx);
  // Rebuilds release the contexts they replace.
  const size_t live = js_live_context_count();
  for (int i = 0; i < 20; ++i) iobase_rebuild_mappings(&device);
  EXPECT_EQ(js_live_context_count(), live);
}

TEST_F(scripts, binding_errors_carry_the_engines_texts) {
  struct row {
    const char* source;
    const char* error;
  };
  const row rows[] = {
      {"ktv.width = 5;", "TypeError: Property does not have getter or setter."},
      {"ktv.send_dmx(1);", "TypeError: Argument 1: expected float, got undefined"},
      {"ktv.send_midi('a', 1, 'b');", "TypeError: Argument 2: expected float, got string"},
      {"ktv.dmx('x');", "TypeError: Argument 0: expected int32_t, got string"},
      {"ktv.widget(1);", "TypeError: Argument 0: expected string, got number"},
      {"ktv.widget('/x').animate(0, 1, 100, 0);", "TypeError: Argument 4: expected int32_t, got undefined"},
      {"ktv.widget('/x').animate('a', 1, 100, 0, 1);", "TypeError: Argument 0: expected double, got string"},
      {"ktv.preload(1).set_name(3);", "TypeError: Argument 0: expected std::string, got number"},
      {"ktv.playlist.go_pause(1);", "TypeError: Argument 0: expected bool, got number"},
      {"var f = ktv.dmx; f(1);", "TypeError: Invalid native object for 'this'"},
      {"var o = Object.create(ktv); o.dmx(1);", "TypeError: Invalid native object for 'this'"},
      {"ktv.playlist();", "TypeError"},
      {"print_console(Uint8Array.allocPlain(2));", "TypeError: Cannot turn type into DukValue (buffer)"},
      {"ktv.send_osc('127.0.0.1', 9, '/a', 'i');", "Error: error (rc -1)"},
      {"ktv.send_osc('127.0.0.1', 9, '/a', 'ii', '1');", "Error: error (rc -1)"},
      {"ktv.send_osc('127.0.0.1', 9, '/a', 'x', '1');", "Error: error (rc -1)"},
  };
  for (const row& r : rows)
    EXPECT_NE(run(r.source).find(r.error), std::string::npos) << r.source << ": " << run(r.source);
  EXPECT_EQ(run("ktv.send_osc('127.0.0.1', 9, '/a', 'i', 7);"), "");
  // Line contexts see ktv and the two functions only; the main context has the constructors.
  EXPECT_NE(run("new duk_proxy_ktv();").find("ReferenceError"), std::string::npos);
  EXPECT_TRUE(
      js_eval(g_js_heap, "new duk_proxy_ktv().playlist().go_next(); new duk_proxy_playlist().go_first();", "t").ok());
  EXPECT_NE(
      js_eval(g_js_heap, "duk_proxy_ktv();", "t").error.find("TypeError: Constructor must be called with new T()."),
      std::string::npos);
}

TEST_F(scripts, dmx_levels_are_numbers_and_the_channels_are_as_documented) {
  test_device dmx;
  g_iodmx = &dmx;
  dmx.post_event(0, 5, value(0.75f));
  frame();
  // ktv.dmx reads channel 5 (key pair 0/5); send_dmx passes its 0-based index and the level unchanged.
  EXPECT_EQ(number("ktv.dmx(5)"), 0.75);
  EXPECT_EQ(number("ktv.send_dmx(4, 0.5) ? 1 : 0"), 1);
  g_iodmx = nullptr;
  ASSERT_EQ(dmx.sent.size(), 1u);
  EXPECT_EQ(dmx.sent[0], std::make_tuple(0, 4, 0.5f));
  EXPECT_EQ(number("ktv.send_dmx(4, 0.5) ? 1 : 0"), 0);  // no DMX device
}

TEST_F(scripts, values_print_in_their_text_form) {
  run("print_console(0.1); print_console([1]); print_console(); print_console(null); print_console(true);"
      "print_console(16777217); print_console('t');");
  EXPECT_EQ(console(), "0.100000\n[object]\n[undefined]\n[null]\n[true]\n16777216.000000\nt\n");
}

TEST_F(scripts, proxies_answer_neutral_values_when_their_target_is_gone) {
  EXPECT_EQ(number("var w = ktv.widget('/ktv/nothing'); (w.isvalid() ? 1 : 0) + w.getValue() * 10 +"
                   "w.getStringValue().length"),
            -10);
  auto* target = new value_widget("/ktv/a");
  duk_context* ctx = js_new_context();
  js_eval(ctx, "var w = ktv.widget('/ktv/a');", "t");
  {
    const t_js_run r = js_eval(ctx, "w.isvalid() ? w.getValue() + 1 : -5", "t");
    EXPECT_EQ(r.number, 1);
  }
  js_eval(ctx, "w.setValue(1.5);", "t");  // outside a compile: acts, clamped by the widget
  EXPECT_FLOAT_EQ(target->getValue(), 1);
  delete target;
  EXPECT_EQ(js_eval(ctx, "w.getValue()", "t").number, -1);
  EXPECT_TRUE(js_eval(ctx, "w.setValue(0.2); w.setStringValue('x');", "t").ok());
  js_release_context(ctx);
  // Before the editor exists: grabbers, preloads and the playlist do nothing and fail nothing.
  EXPECT_EQ(number("var g = ktv.grabber('x'); (g.isvalid() ? 1 : 0) + g.getGrabSizeX() + g.getData().length"), 0);
  EXPECT_EQ(number("var p = ktv.preload(0); p.set_activated(false); p.set_layer_position(3);"
                   "(p.add_preload() ? 1 : 0) + (p.get_activated() ? 1 : 0) + p.get_name().length +"
                   "p.get_layer_position() + p.get_track_position()"),
            -66);
  EXPECT_EQ(run("ktv.playlist.play(); ktv.playlist.pause(); ktv.playlist.navigate_string('x');"
                "ktv.playlist.navigate_index(2);"),
            "");
}

TEST_F(scripts, screenshot_names_stay_plain_names) {
  log_capture log;
  for (const char* name : {"../x.png", "/tmp/x.png", "..", "a/b.png"}) {
    EXPECT_EQ(run(std::string("ktv.makescreenshot('") + name + "');"), "");
    EXPECT_TRUE(log.contains(std::string("JS008: screenshot name refused (a plain file name is needed): ") + name))
        << name;
  }
}

TEST_F(scripts, the_console_keeps_a_bounded_text) {
  const std::string line(1000, 'x');
  for (int i = 0; i < 600; ++i) jsconsole_print(line + "\n");
  EXPECT_LE(jsconsole_text().size(), kMaxConsoleBytes);
  EXPECT_GT(jsconsole_text().size(), kMaxConsoleBytes / 2);
  EXPECT_EQ(jsconsole_text().front(), 'x');  // whole lines go
}

}  // namespace
}  // namespace ktv::test
