// The main window's settings commands for stability and performance ("Stability - Performance",
// Ctrl+5) and for windows, start-up and misc options ("Windows - Misc", Ctrl+4): each runs the
// settings-driver sequence on its dialog with the keys below, in this order.

#include "app/ktv_app.h"
#include "app/ktv_frame.h"
#include "app/ktv_glcanvas.h"
#include "app/ktv_settings_driver.h"
#include "app/ktv_slaveframe.h"
#include "app/ktv_system_services.h"
#include "compositing/ktv_compositing_services.h"
#include "gl/ktv_layer_limits.h"
#include "compositing/ktv_trackmanager_impl.h"
#include "dialogs/ktv_dialogperfstab.h"
#include "dialogs/ktv_dialogwindows.h"
#include "mapping/ktv_keystone2_dome.h"
#include "media/ktv_globalmediacache.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

bool ktvFrame::OnStabilitySettings() {
  ktv_dialogperfstab dialog(this, wxID_ANY, "Stability and Performance");
  ktv_settings_driver driver("Stability");
  driver.bind("/stability/", "open_error_message_boxes", true, dialog.error_boxes);
  driver.bind("/performance/", "framerate", 30, dialog.framerate);
  driver.bind("/performance/", "vsync", false, dialog.vsync);
  driver.bind("/performance/", "checkbox_optimize_ssd", true, dialog.ssd);
  driver.bind("/stability/", "power_management", true, dialog.power);
  driver.bind("/stability/", "cue_system_commands_live", false, dialog.cue_commands);
  driver.bind("/stability/", "cue_system_shutdown_live", false, dialog.cue_shutdown);
  driver.bind("/performance/", "prevent_queue_flood", false, dialog.flood);
  // The frame timer reads the frame rate on every tick; vertical sync is set on the output window
  // at once.
  return driver.run(dialog, [this] {
    if (canvas_) canvas_->apply_vsync();
  }) == wxID_OK;
}

namespace {

t_dialogwindows_links windows_dialog_links() {
  t_dialogwindows_links links;
  links.monitors = list_monitors();
  links.layer_mode_names = compositing_mode_tables().layer.names;
  links.place_output_window = [](int x, int y, int width, int height) {
    ktvApp* app = ktv_app();
    ktvSlaveframe* output = app ? app->get_output_frame() : nullptr;
    if (!output) return false;
    output->SetSize(x, y, -1, -1, wxSIZE_USE_EXISTING);
    output->SetClientSize(width, height);
    return true;
  };
  links.run_dome_wizard = [] { return keystone2_domepro_run_wizard(); };
  return links;
}

}  // namespace

bool ktvFrame::OnOutputWindowsSettings() {
  ktv_dialogwindows dialog(this, wxID_ANY, _("Output Windows"), wxDefaultPosition, wxDefaultSize,
                           wxDEFAULT_DIALOG_STYLE, windows_dialog_links());
  wxCommandEvent blank;
  ktv_settings_driver driver("Windows");
  const char* main = "/windows/mainV7/";
  driver.bind(main, "rememberorspecify", true, dialog.remember, dialog.specify);
  driver.bind(main, "lock_window", false, dialog.lock);
  driver.bind(main, "posX", 10, dialog.main_x);
  driver.bind(main, "posY", 10, dialog.main_y);
  driver.bind(main, "sizeX", 1100, dialog.main_width);
  driver.bind(main, "sizeY", 700, dialog.main_height);
  driver.then([&] { dialog.update_placement_controls(blank); });

  const char* out = "/windows/out/";
  driver.bind(out, "showoutwin", false, dialog.show_output);
  driver.bind(out, "removedecoration", false, dialog.remove_decoration);
  driver.bind(out, "posX", 1120, dialog.out_x);
  driver.bind(out, "posY", 40, dialog.out_y);
  driver.bind(out, "sizeX", 480, dialog.out_width);
  driver.bind(out, "sizeY", 270, dialog.out_height);
  driver.bind(out, "use_different_rendersize", false, dialog.different_rendersize);
  driver.bind(out, "amd_fullscreen_fix", true, dialog.amd_fix);
  driver.bind(out, "rendersizeX", 480, dialog.render_width);
  driver.bind(out, "rendersizeY", 270, dialog.render_height);
  driver.then([&] { dialog.update_enabled_controls(blank); });

  const char* misc = "/windows/misc/";
  driver.bind(misc, "defaultclip", std::string(kDefaultClipPath), dialog.default_clip);
  driver.bind(misc, "defaultshowfile", std::string(), dialog.startup_show);
  driver.bind(misc, "showsplash", true, dialog.show_splash);
  driver.bind(misc, "kiosk_mode", false, dialog.kiosk_mode);
  driver.bind("/media/general/", "check_and_ask_for_alternative_path", false, dialog.ask_alternative_path);
  driver.bind(misc, "usetranslation", true, dialog.use_translation);
  driver.bind(misc, "reverse_mousewheel", false, dialog.reverse_wheel);
  driver.bind("/windows/misc/preload", "do_intro_tutorial", true, dialog.tutorial);
  driver.bind(misc, "osx_linux_convert_dir_separator", true, dialog.convert_separators);

  const std::vector<std::string>& modes = compositing_mode_tables().layer.names;
  driver.bind(misc, "clip_affect_preload", true, dialog.clip_affect_preload);
  driver.bind(misc, "layer_affect_preload", true, dialog.layer_affect_preload);
  driver.bind(misc, "layer_affect_preload_no_opacity", true, dialog.excluding_opacity);
  driver.bind(misc, "crossfadeonstart", true, dialog.crossfade_on_start);
  driver.bind(misc, "scalemode", default_layer_scale_mode(), dialog.scale_mode);
  driver.bind(misc, "repeatmode", 0, dialog.repeat_mode);
  driver.bind(misc, "layer_blitmode", modes.empty() ? std::string() : modes.front(), dialog.blit_mode);
  driver.bind(misc, "latitude", std::string("52.5"), dialog.latitude);
  driver.bind(misc, "longitude", std::string("13.5"), dialog.longitude);
  driver.bind(misc, "suntimes_trigger_offset", 0, dialog.trigger_delay);
  driver.bind(misc, "timer_daily_triggertime", std::string("12:00"), dialog.daily_time);
  driver.bind(misc, "layer_default_layerpos", std::string(default_output_layouts()), dialog.layer_positions);
  driver.bind(out, "hideorusetinyoutwincursor", true, dialog.tiny_cursor);
  driver.bind(misc, "layer_default_fadein", 500, dialog.layer_fadein);
  driver.bind_hundredths(misc, "layer_default_fadein_value", 1.0, dialog.layer_opacity);
  driver.bind(misc, "track_default_fadein", 2000, dialog.patch_fadein);
  driver.bind(misc, "track_count", ktv_trackmanager_impl::default_track_count(), dialog.track_count);
  driver.bind(misc, "layer_count", kDefaultLayerCount, dialog.layer_count);
  driver.bind(misc, "layer_visible_count", kDefaultLayerCount, dialog.visible_layers);
  driver.bind("/windows/domeprojection/", "open_on_start", false, dialog.dome_on_start);
  // Each setting takes effect where its user reads it; the output window follows "showoutwin" from
  // the next frame on.
  return driver.run(dialog) == wxID_OK;
}
