#pragma once
// The program's one JavaScript heap (Duktape) and the script contexts made in it: the mapping lines'
// scripts and whatever else runs JavaScript. GUI thread only.
//
// The heap is bounded by the settings of "/io/javascript/": every compile and every call runs for
// at most "time_limit_ms" (default 100) and the heap holds at most "heap_limit_mb" (default 64) of
// script memory. A script that runs longer or allocates more is stopped with a coded message in the
// JavaScript console and the log ("JS005", "JS006"); the frame goes on. Only protected calls enter
// the engine, so a script error is reported and never ends the program. "scripts_on" (default on)
// switches scripts off: lines keep their scripts and nothing is compiled.
//
// Every context belongs to one generation of the heap; a re-creation destroys them all and counts a
// new generation, and a context of an older one is never run again (js_context_alive).
//
// While a compile runs (js_inert_scope), members of the object model that act outside the script
// (sending, screenshots, playlist and preload actions, widget setters) do nothing: a script's top
// level runs when its device is built, at start-up and at every show load, and defines what the
// script needs then; it acts only from its entry functions. One notice ("JS004") says so.

#include <duktape.h>

#include <cstdint>
#include <functional>
#include <string>

extern duk_context* g_js_heap;

// What a compile or call came to.
enum class t_js_outcome { ok, script_error, timed_out, out_of_memory, program_error };

struct t_js_run {
  t_js_outcome outcome = t_js_outcome::ok;
  std::string error;  // the error's text with its line ("ReferenceError: identifier 'x' undefined (line 3)")
  bool has_number = false;
  double number = 0;  // the result when it is a number
  bool ok() const { return outcome == t_js_outcome::ok; }
};

// The object model, registered into every new heap (the show's side of the program installs it).
using t_js_model_installer = std::function<void(duk_context* main_context)>;
void js_set_model_installer(t_js_model_installer installer);

// Builds a new heap in place of the current one (its contexts and objects are released).
void js_heap_create();
void js_heap_destroy();
uint64_t js_heap_generation();
bool js_scripts_on();

// A new context with its own global environment; "ktv", "print_console" and "print_statusline" of
// the main context are copied into it. Null without a heap.
duk_context* js_new_context();
// Releases a context made by js_new_context (nothing for one of an older heap).
void js_release_context(duk_context* context);
bool js_context_alive(const void* context);
// The context's serial number, 0 when it is not alive: a context made later at the same address
// has another.
uint64_t js_context_serial(const void* context);
size_t js_live_context_count();

// Runs source text in the context's global environment; "what" names it in the limit messages.
t_js_run js_eval(duk_context* context, const std::string& source, const std::string& what);
// Compiles source text as the context's program, kept in the context (hidden from scripts) until the
// next compile; nothing runs. A failed compile leaves no program: error holds the engine's text.
t_js_run js_compile_program(duk_context* context, const std::string& source, const std::string& what);
// Runs the context's program once; a context without one runs nothing (script_error).
t_js_run js_run_program(duk_context* context, const std::string& what);
// Whether the context's global object has a property of that name.
bool js_has_global(duk_context* context, const char* name);
// Calls the global function of that name with no argument or one number.
t_js_run js_call_global(duk_context* context, const char* name, const double* argument, const std::string& what);

// Members that act outside the script call this first: false while a compile runs.
bool js_may_act(const char* member);
class js_inert_scope {
 public:
  js_inert_scope();
  ~js_inert_scope();
  js_inert_scope(const js_inert_scope&) = delete;
  js_inert_scope& operator=(const js_inert_scope&) = delete;
};

// A native member's program exception, noted before it becomes the script's error, so the caller
// can tell it from a script error.
void js_note_program_exception();

// The heap's limit as read at its creation.
size_t js_heap_limit_bytes();
