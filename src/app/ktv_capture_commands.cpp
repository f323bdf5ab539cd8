/*
 * Binds three menu commands to handlers that start or stop the recording or request a screenshot
 * from the shared render. A screenshot first passes a settings check, then needs a directory,
 * which may open a modal chooser. Each handler returns false when there is no render.
 */
#include "app/ktv_capture_commands.h"

#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_menu_commands.h"
#include "output/ktv_render.h"

#include <wx/dirdlg.h>
#include <wx/intl.h>

namespace {

// The screenshot directory of the render: taken from the settings, else asked for once and stored.
bool ensure_screenshot_directory() {
  // A directory already held by the render wins, so the settings are read only while it is empty.
  if (!g_render->screenshot_directory.empty()) return true;
  std::string directory;
  {
    // The inner scope ends this reference before the modal dialog runs its own event loop.
    ktv_singleton_ref<ktv_configuration> config;
    directory = config->get_string("/render/", "screenshot_directory", "");
  }
  if (directory.empty()) {
    wxDirDialog dialog(nullptr, wxGetTranslation("Choose the folder for screenshots"), wxEmptyString,
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    // Cancelling stores nothing, so the next screenshot asks again.
    if (dialog.ShowModal() != wxID_OK) return false;
    directory = dialog.GetPath().utf8_string();
    if (directory.empty()) return false;
    ktv_singleton_ref<ktv_configuration> config;
    config->set_string("/render/", "screenshot_directory", directory);
  }
  g_render->screenshot_directory = directory;
  return true;
}

}  // namespace

void bind_capture_commands(bool bind) {
  namespace id = ktv_menu_id;
  if (!bind) {
    // Keep this list in step with the bindings below.
    for (int command : {id::begin_capturing, id::end_capturing, id::make_screenshot})
      ktv_bind_menu_command(command, {});
    return;
  }
  ktv_bind_menu_command(id::begin_capturing, [] { return g_render && g_render->start_avi_recording(); });
  ktv_bind_menu_command(id::end_capturing, [] { return g_render && g_render->stop_avi_recording(); });
  ktv_bind_menu_command(id::make_screenshot, [] {
    if (!g_render) return false;
    {
      ktv_singleton_ref<ktv_configuration> config;
      if (!config->get_bool("/media/virtual/", "open", true)) {
        KTV_ERROR("C002: Virtual camera disabled (Settings->Media->Virtual), cannot create screenshots.");
        return false;
      }
    }
    if (!ensure_screenshot_directory()) return false;
    g_render->request_screenshot("", 0, 0, 0, 0, true);
    return true;
  });
}
