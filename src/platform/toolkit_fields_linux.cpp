#include "platform/toolkit_fields.h"

#include <dlfcn.h>

// GTK 3 is the toolkit under wxWidgets here; its development files are not part of the build, so
// the function is looked up in the running process, where the toolkit has loaded it.
namespace ktv::platform {

bool let_spin_field_take_any_text(void* native_field) {
  using set_numeric = void (*)(void*, int);
  static const auto numeric = reinterpret_cast<set_numeric>(::dlsym(RTLD_DEFAULT, "gtk_spin_button_set_numeric"));
  if (!numeric || !native_field) return false;
  numeric(native_field, 0);
  return true;
}

}  // namespace ktv::platform
