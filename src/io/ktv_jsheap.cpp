#include "io/ktv_jsheap.h"

#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_jsconsole.h"

#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

duk_context* g_js_heap = nullptr;

namespace {

using clock_type = std::chrono::steady_clock;

// What the allocator and the time-out check share with the code that enters the engine.
struct t_heap_state {
  size_t limit = 0;
  size_t used = 0;
  bool refused = false;    // an allocation was refused since the last entry
  bool timed_out = false;  // the time-out check fired since the last entry
  bool program_exception = false;
  bool running = false;
  // The deadline was set just before a call with nothing to compile: the engine's check at its first
  // instruction would only read the clock again, so the first check waits for the next interrupt
  // (the engine interrupts every 256K instructions).
  bool armed_at_call = false;
  clock_type::time_point deadline{};
};

t_heap_state g_state;
uint64_t g_generation = 0;
// Live contexts with their serial numbers: an address may come again for a later context.
std::map<const void*, uint64_t> g_contexts;
uint64_t g_next_serial = 0;
int g_time_limit_ms = 100;
int g_inert_depth = 0;
bool g_inert_noticed = false;

t_js_model_installer& installer() {
  static t_js_model_installer i;
  return i;
}

// Each block carries its size in front, so the budget counts what the engine holds.
constexpr size_t kHeader = 16;

// Past its time limit a script gets no more large blocks either: native work that runs no
// instructions (a join of long arrays, a repeat) ends there too. Small blocks stay: the errors that
// unwind the script are made of them, and refusing those would make the collector retry each.
constexpr size_t kLateBlockLimit = 4096;

bool past_deadline(t_heap_state* s, size_t size) {
  if (!s->running || size < kLateBlockLimit) return false;
  if (!s->timed_out && clock_type::now() >= s->deadline) s->timed_out = true;
  return s->timed_out;
}

void* heap_alloc(void* udata, duk_size_t size) {
  auto* s = static_cast<t_heap_state*>(udata);
  if (size == 0) return nullptr;
  // A block beyond the limit is refused for memory, whatever the time.
  if (size > s->limit || s->used + size > s->limit) {
    s->refused = true;
    return nullptr;
  }
  if (past_deadline(s, size)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  s->used += size;
  return block + kHeader;
}

void heap_free(void* udata, void* ptr) {
  if (!ptr) return;
  auto* s = static_cast<t_heap_state*>(udata);
  unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
  size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  s->used -= size;
  std::free(block);
}

void* heap_realloc(void* udata, void* ptr, duk_size_t size) {
  if (!ptr) return heap_alloc(udata, size);
  if (size == 0) {
    heap_free(udata, ptr);
    return nullptr;
  }
  auto* s = static_cast<t_heap_state*>(udata);
  unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
  size_t old = 0;
  std::memcpy(&old, block, sizeof old);
  if (size > old && (size > s->limit || s->used - old + size > s->limit)) {
    s->refused = true;
    return nullptr;
  }
  if (size > old && past_deadline(s, size)) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  s->used = s->used - old + size;
  return grown + kHeader;
}

void fatal_error(void*, const char* message) {
  wxLogDebug("*** FATAL ERROR: %s\n", message ? message : "no message");
  // The engine ends the process after this handler; every entry is a protected call, so only a
  // fault of the engine itself gets here.
  std::abort();
}

// The stack key under which the stash keeps a context alive.
std::string context_key(const void* context) {
  char text[32];
  std::snprintf(text, sizeof text, "ctx%p", context);
  return text;
}

// The error on the top of the stack as text, with the line it was raised on.
std::string error_text(duk_context* ctx) {
  duk_dup(ctx, -1);
  std::string text = duk_safe_to_string(ctx, -1);  // converts the copy in place
  duk_pop(ctx);
  if (duk_is_error(ctx, -1) && text.find("(line ") == std::string::npos) {
    duk_get_prop_string(ctx, -1, "lineNumber");
    if (duk_is_number(ctx, -1)) text += " (line " + std::to_string(duk_get_int(ctx, -1)) + ")";
    duk_pop(ctx);
  }
  return text;
}

// Entered around every compile and call: arms the limits and reads what they did.
class entry_scope {
 public:
  entry_scope() : outer_(g_state.running) {
    if (!outer_) {
      g_state.refused = g_state.timed_out = g_state.program_exception = g_state.armed_at_call = false;
      g_state.deadline = clock_type::now() + std::chrono::milliseconds(g_time_limit_ms);
      g_state.running = true;
    }
  }
  ~entry_scope() {
    if (!outer_) g_state.running = false;
  }
  bool outer() const { return outer_; }

 private:
  bool outer_;
};

// Classifies a failed entry and reports the limits that stopped it.
void classify(t_js_run& run, const std::string& what, bool outer) {
  if (outer) {
    run.outcome = t_js_outcome::script_error;
    return;
  }
  // Memory comes first: a script refused a block is stopped for that, also when it ran past its
  // time as well (the collector's retries for the refused block take time of their own).
  if (g_state.refused) {
    run.outcome = t_js_outcome::out_of_memory;
    const std::string message = "JS006: " + what + " needed more than " + std::to_string(g_state.limit >> 20) +
                                " MB of script memory and was stopped; it runs no more until it is compiled again";
    jsconsole_print(message + "\n");
    KTV_ERROR(message);
  } else if (g_state.timed_out) {
    run.outcome = t_js_outcome::timed_out;
    const std::string message =
        "JS005: " + what + " ran longer than " + std::to_string(g_time_limit_ms) + " ms and was stopped";
    jsconsole_print(message + "\n");
    KTV_ERROR(message);
  } else if (g_state.program_exception) {
    run.outcome = t_js_outcome::program_error;
  } else {
    run.outcome = t_js_outcome::script_error;
  }
}

duk_ret_t eval_safe(duk_context* ctx, void*) {
  // [source name] -> [result]
  duk_compile(ctx, 0);
  duk_call(ctx, 0);
  return 1;
}

struct t_global_call {
  const char* name;
  duk_idx_t nargs;
};

duk_ret_t call_safe(duk_context* ctx, void* udata) {
  // [args] -> [result]; reading the function may run a script's getter, so it is protected too.
  const auto* call = static_cast<const t_global_call*>(udata);
  duk_get_global_string(ctx, call->name);
  duk_insert(ctx, 0);
  duk_call(ctx, call->nargs);
  return 1;
}

}  // namespace

int ktv_duk_exec_timeout(void* udata) {
  auto* s = static_cast<t_heap_state*>(udata);
  if (!s || !s->running) return 0;
  if (s->timed_out) return 1;
  if (s->armed_at_call) {
    s->armed_at_call = false;
    return 0;
  }
  if (clock_type::now() < s->deadline) return 0;
  s->timed_out = true;
  return 1;
}

void js_set_model_installer(t_js_model_installer i) { installer() = std::move(i); }

void js_heap_destroy() {
  if (!g_js_heap) return;
  duk_context* heap = g_js_heap;
  g_js_heap = nullptr;
  g_contexts.clear();
  ++g_generation;
  // Finalizers run here and release the native objects; they must not meet the limits.
  g_state.limit = static_cast<size_t>(-1) / 2;
  g_state.running = false;
  duk_destroy_heap(heap);
}

void js_heap_create() {
  js_heap_destroy();
  ktv_singleton_ref<ktv_configuration> config;
  g_time_limit_ms = std::clamp(config->get_int("/io/javascript/", "time_limit_ms", 100), 1, 60000);
  const int mb = std::clamp(config->get_int("/io/javascript/", "heap_limit_mb", 64), 1, 4096);
  g_state = t_heap_state{};
  g_state.limit = static_cast<size_t>(mb) << 20;
  g_js_heap = duk_create_heap(heap_alloc, heap_realloc, heap_free, &g_state, fatal_error);
  ++g_generation;
  if (!g_js_heap) {
    KTV_ERROR("JS006: the script engine could not be started");
    return;
  }
  if (installer()) {
    entry_scope entry;
    js_inert_scope inert;
    if (duk_safe_call(
            g_js_heap,
            [](duk_context* ctx, void*) -> duk_ret_t {
              installer()(ctx);
              return 0;
            },
            nullptr, 0, 1) != DUK_EXEC_SUCCESS) {
      wxLogDebug("Duk error: %s\n", error_text(g_js_heap).c_str());
    }
    duk_pop(g_js_heap);
  }
}

uint64_t js_heap_generation() { return g_generation; }

bool js_scripts_on() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_bool("/io/javascript/", "scripts_on", true);
}

namespace {

// Makes the context inside a protected call: making a thread allocates, and the heap may be full.
duk_ret_t new_context_safe(duk_context* main, void* udata) {
  const duk_idx_t at = duk_push_thread_new_globalenv(main);
  duk_context* context = duk_get_context(main, at);
  // The new thread is kept by the stash, not by the main stack, so a released context goes.
  duk_push_heap_stash(main);
  duk_dup(main, at);
  duk_put_prop_string(main, -2, context_key(context).c_str());
  duk_pop(main);
  for (const char* name : {"ktv", "print_console", "print_statusline"}) {
    if (duk_get_global_string(main, name)) {
      duk_xmove_top(context, main, 1);
      duk_put_global_string(context, name);
    } else {
      duk_pop(main);
    }
  }
  *static_cast<duk_context**>(udata) = context;
  return 0;
}

}  // namespace

duk_context* js_new_context() {
  if (!g_js_heap) return nullptr;
  duk_context* main = g_js_heap;
  if (!duk_check_stack(main, 8)) return nullptr;
  duk_context* context = nullptr;
  if (duk_safe_call(main, new_context_safe, &context, 0, 1) != DUK_EXEC_SUCCESS) {
    duk_pop(main);
    if (context) {
      // Made, but not kept: nothing refers to it any more.
      duk_push_heap_stash(main);
      duk_del_prop_string(main, -1, context_key(context).c_str());
      duk_pop(main);
    }
    const std::string message = "JS006: no script context could be made: the script heap is full";
    jsconsole_print(message + "\n");
    KTV_ERROR(message);
    return nullptr;
  }
  duk_pop(main);
  g_contexts[context] = ++g_next_serial;
  return context;
}

void js_release_context(duk_context* context) {
  if (!g_js_heap || !g_contexts.erase(context)) return;
  duk_context* main = g_js_heap;
  duk_push_heap_stash(main);
  duk_del_prop_string(main, -1, context_key(context).c_str());
  duk_pop(main);
}

bool js_context_alive(const void* context) { return context && g_contexts.count(context) != 0; }
uint64_t js_context_serial(const void* context) {
  auto it = g_contexts.find(context);
  return it == g_contexts.end() ? 0 : it->second;
}
size_t js_live_context_count() { return g_contexts.size(); }

namespace {

// One entry into the engine: pushes its arguments (push answers how many), runs the protected
// function on them under the limits and reads the result.
template <class Push>
t_js_run enter(duk_context* ctx, const std::string& what, duk_safe_call_function function, void* udata, Push push,
               bool compiles = true) {
  t_js_run run;
  if (!ctx || (!js_context_alive(ctx) && ctx != g_js_heap)) {
    run.outcome = t_js_outcome::script_error;
    run.error = "no script context";
    return run;
  }
  entry_scope entry;
  if (!entry.outer() && !compiles) g_state.armed_at_call = true;
  if (!duk_check_stack(ctx, 4)) {
    run.outcome = t_js_outcome::out_of_memory;
    return run;
  }
  const duk_idx_t nargs = push();
  if (duk_safe_call(ctx, function, udata, nargs, 1) != DUK_EXEC_SUCCESS) {
    run.error = error_text(ctx);
    classify(run, what, entry.outer());
  } else if (duk_is_number(ctx, -1)) {
    run.has_number = true;
    run.number = duk_get_number(ctx, -1);
  }
  duk_pop(ctx);
  return run;
}

}  // namespace

t_js_run js_eval(duk_context* ctx, const std::string& source, const std::string& what) {
  return enter(ctx, what, eval_safe, nullptr, [&] {
    duk_push_lstring(ctx, source.data(), source.size());
    duk_push_string(ctx, "script");
    return 2;
  });
}

namespace {

// Hidden from scripts: a key beginning with the byte 0xFF is a hidden symbol.
constexpr const char* kProgramKey =
    "\xFF"
    "ktv_program";

duk_ret_t compile_safe(duk_context* ctx, void*) {
  // [source name] -> [undefined]; the program goes into the global object.
  duk_compile(ctx, 0);
  duk_put_global_string(ctx, kProgramKey);
  duk_push_undefined(ctx);
  return 1;
}

}  // namespace

t_js_run js_compile_program(duk_context* ctx, const std::string& source, const std::string& what) {
  if (ctx && js_context_alive(ctx)) {
    // The old program goes first, so a failed compile leaves none.
    duk_push_global_object(ctx);
    duk_del_prop_string(ctx, -1, kProgramKey);
    duk_pop(ctx);
  }
  return enter(ctx, what, compile_safe, nullptr, [&] {
    duk_push_lstring(ctx, source.data(), source.size());
    duk_push_string(ctx, "script");
    return 2;
  });
}

t_js_run js_run_program(duk_context* ctx, const std::string& what) {
  if (!ctx || !js_context_alive(ctx) || !js_has_global(ctx, kProgramKey)) {
    t_js_run run;
    run.outcome = t_js_outcome::script_error;
    run.error = "no program";
    return run;
  }
  return js_call_global(ctx, kProgramKey, nullptr, what);
}

bool js_has_global(duk_context* ctx, const char* name) {
  if (!ctx) return false;
  duk_push_global_object(ctx);
  const bool has = duk_has_prop_string(ctx, -1, name);
  duk_pop(ctx);
  return has;
}

t_js_run js_call_global(duk_context* ctx, const char* name, const double* argument, const std::string& what) {
  t_global_call call{name, argument ? 1 : 0};
  return enter(
      ctx, what, call_safe, &call,
      [&] {
        if (argument) duk_push_number(ctx, *argument);
        return call.nargs;
      },
      false);
}

bool js_may_act(const char* member) {
  if (g_inert_depth == 0) return true;
  if (!g_inert_noticed) {
    g_inert_noticed = true;
    const std::string text = std::string("JS004: scripts do not act while they are compiled (") + member +
                             " ignored); they act from on_trigger, on_repeat and on_always";
    jsconsole_print(text + "\n");
    KTV_INFO(text);
  }
  return false;
}

js_inert_scope::js_inert_scope() { ++g_inert_depth; }
js_inert_scope::~js_inert_scope() { --g_inert_depth; }

void js_note_program_exception() { g_state.program_exception = true; }

size_t js_heap_limit_bytes() { return g_state.limit; }
