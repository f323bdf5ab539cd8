#include "platform/toolkit_fields.h"

#include <dlfcn.h>

// GTK 3 is the toolkit under wxWidgets here; its development files are not part of the build, so
// the functions are looked up in the running process, where the toolkit has loaded them.
namespace ktv::platform {
namespace {

template <class F>
F look_up(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}

// What a watch calls: the program's function and its data.
struct focus_watch {
  void (*left)(void*);
  void* data;
};

// The field's "is-focus" property changed (GObject notify handler).
void on_is_focus(void* field, void* /*property*/, void* watch) {
  using is_focus = int (*)(void*);
  static const auto focused = look_up<is_focus>("gtk_widget_is_focus");
  if (!focused || focused(field)) return;
  const auto* w = static_cast<const focus_watch*>(watch);
  w->left(w->data);
}

void free_watch(void* watch, void* /*closure*/) { delete static_cast<focus_watch*>(watch); }

}  // namespace

bool let_spin_field_take_any_text(void* native_field) {
  using set_numeric = void (*)(void*, int);
  static const auto numeric = look_up<set_numeric>("gtk_spin_button_set_numeric");
  if (!numeric || !native_field) return false;
  numeric(native_field, 0);
  return true;
}

unsigned long watch_field_focus_left(void* native_field, void (*left)(void* data), void* data) {
  using connect_data = unsigned long (*)(void*, const char*, void (*)(), void*, void (*)(void*, void*), int);
  static const auto connect = look_up<connect_data>("g_signal_connect_data");
  if (!connect || !native_field || !left) return 0;
  auto* watch = new focus_watch{left, data};
  // The toolkit frees the watch when the handler is disconnected or the field destroyed.
  return connect(native_field, "notify::is-focus", reinterpret_cast<void (*)()>(&on_is_focus), watch, &free_watch, 0);
}

void forget_field_focus_left(void* native_field, unsigned long handle) {
  using disconnect = void (*)(void*, unsigned long);
  static const auto handler_disconnect = look_up<disconnect>("g_signal_handler_disconnect");
  if (handler_disconnect && native_field && handle) handler_disconnect(native_field, handle);
}

}  // namespace ktv::platform
