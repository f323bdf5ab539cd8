/*
 * Ties native C++ objects to script objects of the Duktape engine. js_define_class builds a
 * class's prototype and keeps it in the heap stash; js_push_native and js_construct_native store
 * the native pointer in a hidden property of a script object, and js_this_native finds it again
 * when a member is called. From the attaching on, the finalizer inherited from the prototype
 * deletes the native object. A Duktape error does not return to the code that raised it, so each
 * step that can fail needs the native object to have an owner already.
 */
#include "io/ktv_jsbind.h"

#include <cstdio>
#include <cstring>

namespace {

// A literal, so the engine finds its interned string by address (every call of a member reads it).
#define KTV_NATIVE_KEY DUK_HIDDEN_SYMBOL("ktv_native")

const char* arg_type_name(t_js_arg type) {
  switch (type) {
    case t_js_arg::int32:
      return "int32_t";
    case t_js_arg::float32:
      return "float";
    case t_js_arg::float64:
      return "double";
    case t_js_arg::c_string:
      return "string";
    case t_js_arg::std_string:
      return "std::string";
    case t_js_arg::boolean:
      return "bool";
    case t_js_arg::any:
      return "any";
  }
  return "unknown";
}

// Tests the script type only and converts nothing: 1.5 passes as int32, while the string "5" does
// not. With "any", a missing argument passes too.
bool arg_matches(duk_context* ctx, duk_idx_t index, t_js_arg type) {
  switch (type) {
    case t_js_arg::int32:
    case t_js_arg::float32:
    case t_js_arg::float64:
      return duk_is_number(ctx, index);
    case t_js_arg::c_string:
    case t_js_arg::std_string:
      return duk_is_string(ctx, index);
    case t_js_arg::boolean:
      return duk_is_boolean(ctx, index);
    case t_js_arg::any:
      return true;
  }
  return false;
}

// Owns a native object until it is attached to its script object (a failing push releases it).
struct t_native_holder {
  // Set to null once the script object has taken over, so the destructor then deletes nothing.
  t_js_native* native;
  ~t_native_holder() { delete native; }
};

std::string prototype_key(const char* name) { return std::string(DUK_HIDDEN_SYMBOL("ktv_proto_")) + name; }

// The native object the script object at the index owns, or null.
t_js_native* owned_native(duk_context* ctx, duk_idx_t object) {
  object = duk_normalize_index(ctx, object);
  duk_get_prop_literal(ctx, object, KTV_NATIVE_KEY);
  auto* native = static_cast<t_js_native*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  // The finalizer is inherited along with the pointer, so this test also keeps an object derived
  // from another from deleting the other's native object.
  return native && native->owner == duk_get_heapptr(ctx, object) ? native : nullptr;
}

// Releases the native object of a script object (called again on a rescued object: then nothing).
duk_ret_t finalize_native(duk_context* ctx) {
  if (t_js_native* native = owned_native(ctx, 0)) {
    // Cleared before the delete, so the script object never holds a pointer to a deleted object.
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_literal(ctx, 0, KTV_NATIVE_KEY);
    delete native;
  }
  return 0;
}

// Serves as the setter of getter-only properties; with no setter at all, a write from non-strict
// script code would be ignored silently.
duk_ret_t refuse_write(duk_context* ctx) {
  return duk_error(ctx, DUK_ERR_TYPE_ERROR, "Property does not have getter or setter.");
}

void attach_native(duk_context* ctx, duk_idx_t object, const char* name, t_js_native* native) {
  // The push below moves the stack top: an index of -1 would then mean the pointer instead of the
  // object.
  object = duk_normalize_index(ctx, object);
  native->owner = duk_get_heapptr(ctx, object);
  // Only the address is kept, so the name must outlive the object.
  native->class_name = name;
  duk_push_pointer(ctx, native);
  duk_put_prop_literal(ctx, object, KTV_NATIVE_KEY);
}

}  // namespace

const char* js_type_name(duk_context* ctx, duk_idx_t index) {
  switch (duk_get_type(ctx, index)) {
    case DUK_TYPE_NONE:
      return "none";
    case DUK_TYPE_UNDEFINED:
      return "undefined";
    case DUK_TYPE_NULL:
      return "null";
    case DUK_TYPE_BOOLEAN:
      return "boolean";
    case DUK_TYPE_NUMBER:
      return "number";
    case DUK_TYPE_STRING:
      return "string";
    case DUK_TYPE_OBJECT:
      return "object";
    case DUK_TYPE_BUFFER:
      return "buffer";
    case DUK_TYPE_POINTER:
      return "pointer";
    case DUK_TYPE_LIGHTFUNC:
      return "lightfunc";
    default:
      return "unknown";
  }
}

void js_check_args(duk_context* ctx, std::initializer_list<t_js_arg> types) {
  const t_js_arg* list = types.begin();
  // Called with ("a", 5) for int32 and c_string, both are wrong and index 1 is reported: "Argument
  // 1: expected string, got number". An empty list checks nothing.
  for (size_t i = types.size(); i-- > 0;) {
    const auto index = static_cast<duk_idx_t>(i);
    if (!arg_matches(ctx, index, list[i])) {
      (void)duk_error(ctx, DUK_ERR_TYPE_ERROR, "Argument %d: expected %s, got %s", static_cast<int>(i),
                      arg_type_name(list[i]), js_type_name(ctx, index));
    }
  }
}

std::string js_text(duk_context* ctx, duk_idx_t index) {
  if (!duk_is_string(ctx, index)) return {};
  duk_size_t size = 0;
  const char* text = duk_get_lstring(ctx, index, &size);
  // The explicit size keeps zero bytes inside the text.
  return std::string(text, size);
}

std::string js_value_text(duk_context* ctx, duk_idx_t index) {
  switch (duk_get_type(ctx, index)) {
    case DUK_TYPE_NONE:
    case DUK_TYPE_UNDEFINED:
      return "[undefined]";
    case DUK_TYPE_NULL:
      return "[null]";
    case DUK_TYPE_BOOLEAN:
      return duk_get_boolean(ctx, index) ? "[true]" : "[false]";
    case DUK_TYPE_NUMBER: {
      char text[64];
      // Going through float bounds the length: its largest value prints 39 digits before the
      // point, which fits the buffer, where a double could need over 300.
      std::snprintf(text, sizeof text, "%f", static_cast<double>(static_cast<float>(duk_get_number(ctx, index))));
      return text;
    }
    case DUK_TYPE_STRING:
      return js_text(ctx, index);
    case DUK_TYPE_OBJECT:
      return "[object]";
    case DUK_TYPE_POINTER:
      return "[pointer]";
    default:
      break;
  }
  (void)duk_error(ctx, DUK_ERR_TYPE_ERROR, "Cannot turn type into DukValue (%s)", js_type_name(ctx, index));
  return {};
}

void js_define_class(duk_context* ctx, const char* name, duk_c_function constructor,
                     std::initializer_list<t_js_member> methods, std::initializer_list<t_js_member> getters) {
  duk_push_object(ctx);  // the prototype
  for (const t_js_member& m : methods) {
    duk_push_c_function(ctx, m.function, m.nargs);
    duk_put_prop_string(ctx, -2, m.name);
  }
  for (const t_js_member& g : getters) {
    duk_push_string(ctx, g.name);
    duk_push_c_function(ctx, g.function, 0);
    duk_push_c_function(ctx, refuse_write, 1);
    // Key, getter and setter lie above the prototype, hence -4; the call pops all three.
    duk_def_prop(ctx, -4, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_SET_ENUMERABLE);
  }
  // Set on the prototype, it reaches each object of the class by inheritance. It may also run for
  // the prototype itself, which owns no native object, and then does nothing.
  duk_push_c_function(ctx, finalize_native, 2);
  duk_set_finalizer(ctx, -2);
  duk_push_heap_stash(ctx);
  duk_dup(ctx, -2);
  duk_put_prop_string(ctx, -2, prototype_key(name).c_str());
  duk_pop(ctx);  // stash
  // Without a constructor, scripts get no global for the class and its objects come from
  // js_push_native.
  if (constructor) {
    duk_push_c_function(ctx, constructor, 0);
    duk_dup(ctx, -2);
    duk_put_prop_string(ctx, -2, "prototype");
    duk_put_global_string(ctx, name);
  }
  duk_pop(ctx);  // prototype
}

void js_define_function(duk_context* ctx, const char* name, duk_c_function function, duk_idx_t nargs) {
  duk_push_c_function(ctx, function, nargs);
  duk_put_global_string(ctx, name);
}

void js_push_native(duk_context* ctx, const char* name, t_js_native* native) {
  if (!duk_check_stack(ctx, 4)) {
    // No holder exists yet, so this path deletes by hand. The native object is gone after any
    // failure here, and the caller must not use it again.
    delete native;
    (void)duk_error(ctx, DUK_ERR_RANGE_ERROR, "out of script memory");
  }
  // The object first: should it fail for want of memory, the native object is released here.
  t_native_holder hold{native};
  duk_push_object(ctx);
  duk_push_heap_stash(ctx);
  // The class must have been defined before: this prototype brings the members and the finalizer
  // that releases the native object.
  duk_get_prop_string(ctx, -1, prototype_key(name).c_str());
  duk_set_prototype(ctx, -3);
  duk_pop(ctx);
  attach_native(ctx, -1, name, hold.native);
  hold.native = nullptr;
}

void js_construct_native(duk_context* ctx, const char* name, t_js_native* native) {
  if (!duk_is_constructor_call(ctx)) {
    delete native;
    (void)duk_error(ctx, DUK_ERR_TYPE_ERROR, "Constructor must be called with new T().");
  }
  t_native_holder hold{native};
  // With new, the engine has already made this object from the constructor's "prototype", so the
  // finalizer is in place.
  duk_push_this(ctx);
  attach_native(ctx, -1, name, hold.native);
  hold.native = nullptr;
  duk_pop(ctx);
}

t_js_native* js_this_native(duk_context* ctx, const char* name) {
  duk_push_this(ctx);
  // A member called detached from its object can have undefined as this, and reading a property of
  // that would raise a different error.
  t_js_native* native = duk_is_object(ctx, -1) ? owned_native(ctx, -1) : nullptr;
  duk_pop(ctx);
  // The class names are the model's constants: the same text is mostly the same address.
  if (!native || (native->class_name != name && std::strcmp(native->class_name, name) != 0)) {
    (void)duk_error(ctx, DUK_ERR_TYPE_ERROR, "Invalid native object for 'this'");
  }
  // js_this casts this result without a further check, so a class name must stand for one C++
  // type.
  return native;
}
