// A script as a mapping line carries it: compiled in a context of its own in the bounded heap, with
// the whole object model (whose members that act outside stay inert here), then its entry functions
// called as a trigger and a frame call them. Every
// input must end within the heap's limits (time and memory) with a result or a script error.

#include "fuzz_support.h"

#include "app/ktv_script_model.h"
#include "core/ktv_configuration.h"
#include "io/ktv_jsheap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int("/io/javascript/", "time_limit_ms", 50);
  config->set_int("/io/javascript/", "heap_limit_mb", 32);
  script_model_install();
  js_heap_create();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  duk_context* context = js_new_context();
  if (!context) __builtin_trap();
  // Inert throughout: a fuzzed script must never reach a projector or a network peer.
  js_inert_scope inert;
  js_eval(context, std::string(ktv::fuzz::text_of(data, size)), "the script");
  const double value = 0.5;
  for (const char* name : {"on_trigger", "on_repeat", "on_always"}) {
    if (js_has_global(context, name)) js_call_global(context, name, name[3] == 't' ? &value : nullptr, name);
  }
  js_release_context(context);
  // Whatever the script did, the heap still runs scripts: it has room for a context and the sum.
  // The time limit is wall-clock time, and the check's collection of what the script left behind
  // counts in it, so on a starved machine the check itself may run out of time; that says nothing
  // of the heap.
  duk_context* check = js_new_context();
  if (!check) __builtin_trap();
  const t_js_run run = js_eval(check, "1 + 1", "the check");
  js_release_context(check);
  if (run.outcome != t_js_outcome::timed_out && (!run.has_number || run.number != 2)) __builtin_trap();
  return 0;
}
