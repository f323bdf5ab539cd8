#pragma once
// Our binding of native classes and functions to the script engine: constructor globals and
// prototypes per class, getter-only properties, argument checks with the engine's messages, native
// objects owned by their script objects and released by their finalizers. GUI thread only.
//
// Argument checks run from the last argument to the first, so a message names the highest-numbered
// wrong argument: "Argument %d: expected int32_t, got %s" (also float, double, string, bool, the
// owned text "std::string"), %d the 0-based index and %s the type ("none", "undefined", "null",
// "boolean", "number", "string", "object", "buffer", "pointer", "lightfunc").
//
// A native member that throws a program exception fails the call with the exception's text and
// marks the entry as a program error (js_note_program_exception).

#include "io/ktv_jsheap.h"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>

enum class t_js_arg { int32, float32, float64, c_string, std_string, boolean, any };

const char* js_type_name(duk_context* ctx, duk_idx_t index);
// Throws the script error for the first wrong argument, checking from the last.
void js_check_args(duk_context* ctx, std::initializer_list<t_js_arg> types);
// The text of a string argument; empty for anything else.
std::string js_text(duk_context* ctx, duk_idx_t index);
// The text form of any value for the console and the status line; fails the call for a buffer or a
// light function ("Cannot turn type into DukValue (...)").
std::string js_value_text(duk_context* ctx, duk_idx_t index);

// A native object behind a script object.
struct t_js_native {
  virtual ~t_js_native() = default;
  // The script object that owns it and its class, set when attached: an object that only inherits
  // the hidden pointer (made with a script object as its prototype) is not its owner.
  void* owner = nullptr;
  const char* class_name = nullptr;
};

struct t_js_member {
  const char* name;
  duk_c_function function;
  duk_idx_t nargs;  // DUK_VARARGS for members that read their arguments themselves
};

// Registers a class: its prototype (kept in the stash by name) with the methods and getter-only
// properties, and, with a constructor, a constructor global of the class's name.
void js_define_class(duk_context* ctx, const char* name, duk_c_function constructor,
                     std::initializer_list<t_js_member> methods, std::initializer_list<t_js_member> getters = {});
// A global function.
void js_define_function(duk_context* ctx, const char* name, duk_c_function function, duk_idx_t nargs);
// Pushes a new script object of the class that owns the native object.
void js_push_native(duk_context* ctx, const char* name, t_js_native* native);
// In a constructor: gives the new object (this) its native object; fails unless called with new.
void js_construct_native(duk_context* ctx, const char* name, t_js_native* native);
// The native object of this; fails with "Invalid native object for 'this'" for anything else.
t_js_native* js_this_native(duk_context* ctx, const char* name);

template <class T>
T* js_this(duk_context* ctx, const char* name) {
  return static_cast<T*>(js_this_native(ctx, name));
}

// Wraps a native member: program exceptions become the call's error.
template <duk_ret_t (*F)(duk_context*)>
duk_ret_t js_guarded(duk_context* ctx) {
  std::string failure;
  try {
    return F(ctx);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  js_note_program_exception();
  return duk_error(ctx, DUK_ERR_ERROR, "%s", failure.c_str());
}
