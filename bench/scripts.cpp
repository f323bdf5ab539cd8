// ktv_bench_scripts: the cost of mapping scripts, in one run:
//  - an on_always that reads and sets a widget through ktv.widget, called by the device's frame pass
//    (bounded heap, protected call, time-out check), beside a bare Duktape heap calling the same
//    script through two plain native functions on the same widget; goal: ours at least 0.5 of the
//    bare calls per second (ratio at most 2);
//  - the heap's re-creation with 300 scripted lines compiled again, against the frame period of
//    60 Hz (16.7 ms).

#include "app/ktv_script_model.h"
#include "bench_compare.h"
#include "bench_io.h"
#include "bench_widgets.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "io/ktv_iobase.h"
#include "io/ktv_jsheap.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

#include <tinyxml.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kCalls = 20000;

struct plain_widget : ktv_widget {
  explicit plain_widget(const std::string& name) { set_registry_name(name); }
  t_widget_type get_type() const override { return WIDGET_TYPE_SLIDER; }
};

void set_lines(ktv_iobase& device, int count, const std::string& script) {
  bench_set_scripted_lines(device, count, [&](int) { return script; });
}

plain_widget* g_target = nullptr;

duk_ret_t bare_get(duk_context* ctx) {
  duk_push_number(ctx, g_target->getValue());
  return 1;
}
duk_ret_t bare_set(duk_context* ctx) {
  g_target->setValue(static_cast<float>(duk_get_number(ctx, 0)));
  return 0;
}

void bench_on_always() {
  plain_widget target("/ktv/bench");
  g_target = &target;
  bench_device device;
  set_lines(device, 1,
            "var w = ktv.widget('/ktv/bench'); function on_always() { w.setValue(w.getValue() * 0.5 + 0.25); }");
  duk_context* bare = duk_create_heap_default();
  duk_push_c_function(bare, bare_get, 0);
  duk_put_global_string(bare, "get");
  duk_push_c_function(bare, bare_set, 1);
  duk_put_global_string(bare, "set");
  duk_eval_string_noresult(bare, "function on_always() { set(get() * 0.5 + 0.25); }");
  bench_compare(
      "on_always get+set widget x 20000",
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          ++g_frame_counter;
          device.run_line_scripts();
        }
      },
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          duk_get_global_string(bare, "on_always");
          duk_pcall(bare, 0);
          duk_pop(bare);
        }
      });
  duk_destroy_heap(bare);
}

void bench_recreation() {
  bench_device device;
  set_lines(device, 300,
            "var n = 0; var w = ktv.widget('/ktv/bench');"
            "function on_trigger(v) { n += v; } function on_always() { n++; }");
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    best = std::min(best, bench_seconds_of([] { ktv_iobase::js_global_recreate_and_setup_ktv_object(); }));
  }
  std::printf("%-34s %9.3f ms  frame %9.3f ms  ratio %.2f\n", "re-creation, 300 scripted lines", best * 1e3,
              1000.0 / 60, best * 1e3 / (1000.0 / 60));
}

}  // namespace

int main() {
  const bench_widget_program program;
  widget_resolver_acquire();
  script_model_install();
  bench_on_always();
  bench_recreation();
  widget_resolver_release();
  return 0;
}
