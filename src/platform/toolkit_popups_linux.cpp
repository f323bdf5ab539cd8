#include "platform/toolkit_popups.h"

#include <dlfcn.h>

#include <cstddef>

// GTK 3 is the toolkit under wxWidgets here. Its development files are not part of the build, so
// the few functions this needs are looked up in the running process, where the toolkit has loaded
// them; without them nothing is closed.
namespace ktv::platform {
namespace {

using gtype = std::size_t;
struct glist {
  void* data;
  glist* next;
  glist* prev;
};
constexpr int kResponseCancel = -6;  // GTK_RESPONSE_CANCEL

struct gtk_functions {
  glist* (*list_toplevels)() = nullptr;
  void (*list_free)(glist*) = nullptr;
  void* (*ref)(void*) = nullptr;
  void (*unref)(void*) = nullptr;
  int (*is_a)(void*, gtype) = nullptr;
  gtype (*menu_type)() = nullptr;
  gtype (*dialog_type)() = nullptr;
  gtype (*bin_type)() = nullptr;
  void* (*bin_child)(void*) = nullptr;
  int (*visible)(void*) = nullptr;
  int (*modal)(void*) = nullptr;
  void (*popdown)(void*) = nullptr;
  void (*respond)(void*, int) = nullptr;

  bool complete() const {
    return list_toplevels && list_free && ref && unref && is_a && menu_type && dialog_type && bin_type && bin_child &&
           visible && modal && popdown && respond;
  }
};

template <class F>
void look_up(F& f, const char* name) {
  f = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}

const gtk_functions& gtk() {
  static const gtk_functions functions = [] {
    gtk_functions f;
    look_up(f.list_toplevels, "gtk_window_list_toplevels");
    look_up(f.list_free, "g_list_free");
    look_up(f.ref, "g_object_ref");
    look_up(f.unref, "g_object_unref");
    look_up(f.is_a, "g_type_check_instance_is_a");
    look_up(f.menu_type, "gtk_menu_get_type");
    look_up(f.dialog_type, "gtk_dialog_get_type");
    look_up(f.bin_type, "gtk_bin_get_type");
    look_up(f.bin_child, "gtk_bin_get_child");
    look_up(f.visible, "gtk_widget_get_visible");
    look_up(f.modal, "gtk_window_get_modal");
    look_up(f.popdown, "gtk_menu_popdown");
    look_up(f.respond, "gtk_dialog_response");
    return f;
  }();
  return functions;
}

}  // namespace

bool close_toolkit_popups() {
  const gtk_functions& g = gtk();
  if (!g.complete()) return false;
  bool closed = false;
  // The list does not hold the windows, and a close runs the toolkit's handlers, which may destroy
  // windows: each is held until the scan is over.
  glist* windows = g.list_toplevels();
  for (glist* w = windows; w; w = w->next) g.ref(w->data);
  for (glist* w = windows; w; w = w->next) {
    void* window = w->data;
    if (!window || !g.visible(window)) continue;
    // A popup menu lives in a window of its own, as that window's one child.
    void* child = g.is_a(window, g.bin_type()) ? g.bin_child(window) : nullptr;
    if (child && g.is_a(child, g.menu_type())) {
      g.popdown(child);
      closed = true;
    } else if (g.is_a(window, g.dialog_type()) && g.modal(window)) {
      g.respond(window, kResponseCancel);
      closed = true;
    }
  }
  for (glist* w = windows; w; w = w->next) g.unref(w->data);
  g.list_free(windows);
  return closed;
}

}  // namespace ktv::platform
