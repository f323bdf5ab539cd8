// The main window's settings commands for stability and performance ("Stability - Performance",
// Ctrl+5), windows, start-up and misc options ("Windows - Misc", Ctrl+4), media ("Media - Clips,
// Live, Virtual", Ctrl+2) and the file cache ("Filecache - Management", Ctrl+6): each runs the
// settings-driver sequence on its dialog with the keys below, in this order. And the shader
// management ("Shader - Management, Download", Ctrl+3), whose dialog keeps its own settings.

#include "app/ktv_app.h"
#include "app/ktv_dialogfilecache.h"
#include "app/ktv_dialogmedia.h"
#include "app/ktv_frame.h"
#include "app/ktv_glcanvas.h"
#include "app/ktv_language.h"
#include "app/ktv_settings_driver.h"
#include "app/ktv_slaveframe.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "app/ktv_system_services.h"
#include "compositing/ktv_compositing_services.h"
#include "gl/ktv_layer_limits.h"
#include "compositing/ktv_trackmanager_impl.h"
#include "app/ktv_dialog_shaders2.h"
#include "dialogs/ktv_dialogperfstab.h"
#include "effects/ktv_effectmanager.h"
#include "core/ktv_folders.h"
#include "dialogs/ktv_dialogwindows.h"
#include "io/ktv_iodialog.h"
#include "io/ktv_iomidi.h"
#include "io/ktv_osc.h"
#include "core/ktv_configuration.h"
#include "mapping/ktv_keystone2_dome.h"
#include "media/ktv_filecache_settings.h"
#include "media/ktv_globalmediacache.h"
#include "platform/user_registry.h"

#include <memory>

#include <wx/checkbox.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

// Moves settings between the configuration store and the controls of modal dialogs, and applies
// after OK what should not wait. Apart from the shader dialog, each command binds keys to controls
// through a ktv_settings_driver and then runs it; bindings and extra steps are only recorded until
// that run. Steps may rely on the ones bound before them, so the order of the calls matters. The
// media and file cache sequences are free functions that take the dialog, wrapped by thin frame
// methods. A frame method returns true after OK and false otherwise, and the restart offer is made
// after OK only.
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
  if (driver.run(dialog, [this] {
        // apply_vsync() takes no value and works from the stored setting, so it is called from
        // this callback rather than before the run. It touches the output canvas while that window
        // is shown and then makes the main canvas current again.
        if (canvas_) canvas_->apply_vsync();
      }) != wxID_OK)
    return false;
  offer_restart(driver.restart_settings());
  return true;
}

namespace {

// Collects what the dialog needs from the rest of the program. The monitors and mode names are
// read once, when the links are made; the output window is looked up again at each placement,
// since it may not exist yet or any more.
t_dialogwindows_links windows_dialog_links() {
  t_dialogwindows_links links;
  links.monitors = list_monitors();
  links.layer_mode_names = compositing_mode_tables().layer.names;
  links.place_output_window = [](int x, int y, int width, int height) {
    ktvApp* app = ktv_app();
    ktvSlaveframe* output = app ? app->get_output_frame() : nullptr;
    // False tells the caller that there was no window to place.
    if (!output) return false;
    // Only the position changes here: -1 with wxSIZE_USE_EXISTING keeps the present width and
    // height.
    output->SetSize(x, y, -1, -1, wxSIZE_USE_EXISTING);
    // The typed size is that of the picture, not of the frame around it: 480 x 270 gives a client
    // area of 480 x 270, and borders and title bar come on top.
    output->SetClientSize(width, height);
    return true;
  };
  links.run_dome_wizard = [] { return keystone2_domepro_run_wizard(); };
  return links;
}

}  // namespace

// Binds the main window, the output window and the misc options in one run, so a single OK stores
// them together. The section and key given here must match those the readers of a setting use;
// PrePaint(), for example, reads "showoutwin" from "/windows/out/".
bool ktvFrame::OnOutputWindowsSettings() {
  ktv_dialogwindows dialog(this, wxID_ANY, _("Output Windows"), wxDefaultPosition, wxDefaultSize,
                           wxDEFAULT_DIALOG_STYLE, windows_dialog_links());
  // The dialog's handlers expect an event, and this empty one serves the calls made from here. The
  // steps hold it by reference, which works because the driver runs before this method returns.
  wxCommandEvent blank;
  ktv_settings_driver driver("Windows");
  const char* main = "/windows/mainV7/";
  // One boolean key is spread over two controls, so the pair has to be bound together and not as
  // two settings.
  driver.bind(main, "rememberorspecify", true, dialog.remember, dialog.specify);
  driver.bind(main, "lock_window", false, dialog.lock);
  driver.bind(main, "posX", 10, dialog.main_x);
  driver.bind(main, "posY", 10, dialog.main_y);
  driver.bind(main, "sizeX", 1100, dialog.main_width);
  driver.bind(main, "sizeY", 700, dialog.main_height);
  // Comes after the main window's bindings, so the handler judges controls that already hold the
  // stored values. Bound earlier, it would go by the dialog's initial state.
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
  // The same for the output window's group: the size and render size controls depend on switches
  // bound above.
  driver.then([&] { dialog.update_enabled_controls(blank); });

  const char* misc = "/windows/misc/";
  driver.bind(misc, "defaultclip", std::string(kDefaultClipPath), dialog.default_clip);
  driver.bind(misc, "defaultshowfile", std::string(), dialog.startup_show);
  driver.bind(misc, "showsplash", true, dialog.show_splash);
  driver.bind(misc, "kiosk_mode", false, dialog.kiosk_mode);
  // The section follows the place where the setting is kept, not the dialog that shows it; moving
  // the key under misc would part it from values already stored.
  driver.bind("/media/general/", "check_and_ask_for_alternative_path", false, dialog.ask_alternative_path);
  driver.bind(misc, "usetranslation", true, dialog.use_translation);
  driver.bind(misc, "reverse_mousewheel", false, dialog.reverse_wheel);
  driver.bind("/windows/misc/preload", "do_intro_tutorial", true, dialog.tutorial);
  driver.bind(misc, "osx_linux_convert_dir_separator", true, dialog.convert_separators);

  // The same table supplies the mode names in windows_dialog_links(), so the default chosen below
  // is one of the names the dialog was given.
  const std::vector<std::string>& modes = compositing_mode_tables().layer.names;
  driver.bind(misc, "clip_affect_preload", true, dialog.clip_affect_preload);
  driver.bind(misc, "layer_affect_preload", true, dialog.layer_affect_preload);
  driver.bind(misc, "layer_affect_preload_no_opacity", true, dialog.excluding_opacity);
  driver.bind(misc, "crossfadeonstart", true, dialog.crossfade_on_start);
  driver.bind(misc, "scalemode", default_layer_scale_mode(), dialog.scale_mode);
  driver.bind(misc, "repeatmode", 0, dialog.repeat_mode);
  // The default is the first mode's name, not its index. The test for an empty table is needed
  // because front() on an empty vector is undefined.
  driver.bind(misc, "layer_blitmode", modes.empty() ? std::string() : modes.front(), dialog.blit_mode);
  // Belongs to the binding directly above it, so the two lines have to stay together. The text is
  // the translated label, passed as UTF-8, and is what the restart offer can name to the user.
  driver.restart_needed(_("Layer Default Blit Mode(r)").utf8_string());
  driver.bind(misc, "latitude", std::string("52.5"), dialog.latitude);
  driver.bind(misc, "longitude", std::string("13.5"), dialog.longitude);
  driver.bind(misc, "suntimes_trigger_offset", 0, dialog.trigger_delay);
  driver.bind(misc, "timer_daily_triggertime", std::string("12:00"), dialog.daily_time);
  driver.bind(misc, "layer_default_layerpos", std::string(default_output_layouts()), dialog.layer_positions);
  driver.restart_needed(_("Predefined Positions ( PosX,PosY,SizeX,SizeY )(r)").utf8_string());
  driver.bind(out, "hideorusetinyoutwincursor", true, dialog.tiny_cursor);
  driver.bind(misc, "layer_default_fadein", 500, dialog.layer_fadein);
  driver.bind_hundredths(misc, "layer_default_fadein_value", 1.0, dialog.layer_opacity);
  driver.bind(misc, "track_default_fadein", 2000, dialog.patch_fadein);
  driver.bind(misc, "track_count", ktv_trackmanager_impl::default_track_count(), dialog.track_count);
  // InitGL() makes the track manager with its tracks once. The OSC clip synchronisation also keeps
  // the track and layer counts it read at its first signal, so a new number takes hold at the next
  // start.
  driver.restart_needed(_("Default track count (r)").utf8_string());
  driver.bind(misc, "layer_count", kDefaultLayerCount, dialog.layer_count);
  // The layer manager is given its number of layers when InitGL() creates it, which is why this
  // needs a restart, while the visible count below is not marked.
  driver.restart_needed(_("Layers per track (r)").utf8_string());
  driver.bind(misc, "layer_visible_count", kDefaultLayerCount, dialog.visible_layers);
  driver.bind("/windows/domeprojection/", "open_on_start", false, dialog.dome_on_start);
  // Each setting takes effect where its user reads it; the output window follows "showoutwin" from
  // the next frame on, and goes to the position and size typed at once.
  if (driver.run(dialog) != wxID_OK) return false;
  // place_output_window() is given no position, so it has to come after the run, when the new
  // values are stored. Without an application object there is no window to place.
  if (ktvApp* app = ktv_app()) app->place_output_window();
  offer_restart(driver.restart_settings());
  return true;
}

// The dialog and the driver live on this method's stack until the run is over, which the recorded
// steps need because they point at the dialog's controls. A return of false does not mean that
// nothing was stored: mapping edits are kept on Cancel too.
bool ktvFrame::OnIOSettings() {
  // The dialog writes mapping edits back itself, whichever button ends it; OK stores its place and
  // the settings pages' keys, in this order.
  ktv_IOdialog dialog(this, wxID_ANY, "External IO Settings");
  ktv_settings_driver driver("IO");
  bind_io_settings(driver, dialog);
  if (driver.run(dialog) != wxID_OK) return false;
  offer_restart(driver.restart_settings());
  return true;
}

bool ktvFrame::OnMediaSettings() {
  ktv_dialogmedia dialog(this, wxID_ANY, _("Media Settings"));
  std::vector<std::string> restart;
  // The list is filled whatever the answer, so it is used only past this test.
  if (run_media_settings(dialog, &restart) != wxID_OK) return false;
  offer_restart(restart);
  return true;
}

// Runs the media dialog's sequence without needing the frame and returns the dialog's answer. The
// caller may pass null for restart when it has no use for the names; otherwise the list is
// replaced, not added to.
int run_media_settings(ktv_dialogmedia& dialog, std::vector<std::string>* restart) {
  wxCommandEvent blank;
  ktv_settings_driver driver("Media");
  const char* ffmpeg = "/media/ffmpeg/";
  const char* live = "/media/live";
  const char* text = "/media/text/";
  driver.bind(ffmpeg, "prefer_external", true, dialog.prefer_external);
  driver.bind(ffmpeg, "preloaded_decoders", 1, dialog.preloaded_decoders);
  driver.bind("/media/swf/", "ASlimit", 10, dialog.flash_limit);
  driver.bind(live, "virtual_width", 1280, dialog.capture_width);
  driver.bind(live, "virtual_height", 720, dialog.capture_height);
  driver.bind(live, "ndi_try_receive", false, dialog.ndi_receive);
  driver.bind(live, "ndi_receive_audio", false, dialog.ndi_audio);
  driver.bind(live, "spout_try_receive", false, dialog.spout_receive);
  driver.bind(live, "allow_yuv", true, dialog.allow_yuv);
  driver.bind(live, "try_visionrgb_dma", false, dialog.direct_gma);
  driver.bind(live, "liveframe_quick_redraw", false, dialog.quick_redraw);
  driver.bind(ffmpeg, "use_hardware_acceleration", true, dialog.hardware_acceleration);
  driver.bind("/media/virtual/", "pure_internal", true, dialog.pure_internal);
  // The hidden server group is never filled: OK stores it switched off and unnamed.
  driver.bind_step([](ktv_configuration&) {},
                   [](ktv_configuration& c) {
                     // Nothing is read into the controls for these two keys, so values stored
                     // earlier are overwritten by OK and not carried over.
                     c.set_bool("/media/virtual/", "start_syphon_server", false);
                     c.set_string("/media/virtual/", "syphon_server_name", "");
                   });
  driver.bind(text, "text_Halignment", 1, dialog.align_horizontal);
  driver.bind(text, "text_Valignment", 1, dialog.align_vertical);
  driver.bind(text, "text_bg_alpha", 255, dialog.background_alpha);
  driver.restart_needed(_("Background Alpha (r)").utf8_string());
  driver.bind(text, "text_anchorH", 0, dialog.offset_horizontal);
  driver.bind(text, "text_anchorV", 0, dialog.offset_vertical);
  driver.bind(text, "line_spacing", 110, dialog.line_spacing);
  driver.bind(text, "create_outline", false, dialog.draw_outline);
  driver.bind(text, "create_outline_fast", false, dialog.fast_outline);
  driver.bind(text, "outline_width", 3, dialog.outline_width);
  driver.bind_offset(text, "text_layer_pos", 7, 1, dialog.layer_position);
  driver.bind_offset(text, "text_track_pos", 0, 1, dialog.track_position);
  driver.bind(text, "text_standard_time", 10000, dialog.standard_time);
  driver.bind("/media/pdf/", "pdf_render_resolution_dpi", 96, dialog.pdf_resolution);
  // Placed after the bindings so that the handler sees the stored capture settings in the
  // controls.
  driver.then([&] { dialog.on_virtual_capture(blank); });
  // The callback holds what no single key covers: the virtual senders, one section per live device
  // and the size for the camera source. It takes the dialog by reference, which stays valid as the
  // run ends inside this function.
  const int answer = driver.run(dialog, [&dialog] {
    // The C numeric locale writes a decimal point whatever the system language, so it is set
    // before the steps that store.
    set_numeric_locale_c();
    dialog.store_virtual_senders();
    {
      // The inner block limits the reference to the store to the loop, so it is given back before
      // the registry is written.
      ktv_singleton_ref<ktv_configuration> config;
      for (size_t row = 0; row < dialog.live_device_count(); ++row) {
        // The device name is turned into a key first, as it becomes one part of the path. Two
        // devices whose names give the same key share a section, and the later row wins.
        const std::string section =
            "/media/live/" + ktv_configuration::config_key_from_text(dialog.live_device_name(row)) + "/";
        // Just two values reach the store: any state other than "known" is written as "unknown".
        config->set_string(section, "opening_state", dialog.live_device_state(row) == "known" ? "known" : "unknown");
      }
    }
    // The camera source reads the capture size from the per-user registry.
    ktv::platform::user_registry registry;
    // The height is tried only if the width was written, so a failure gives one log entry. It does
    // not undo the other settings or change the dialog's answer.
    if (!registry.write_int("/media/virtual/width", dialog.capture_width->GetValue()) ||
        !registry.write_int("/media/virtual/height", dialog.capture_height->GetValue())) {
      KTV_ERROR("Cannot write the virtual camera size to " + registry.file());
    }
  });
  // Runs after Cancel as well; the caller has to look at the answer before acting on the names.
  if (restart) *restart = driver.restart_settings();
  return answer;
}

// Makes no restart offer, unlike the media command: no binding in run_filecache_settings() is
// marked as needing one.
bool ktvFrame::OnFilecacheSettings() {
  ktv_dialogfilecache dialog(this, wxID_ANY, _("File Cache Settings"));
  return run_filecache_settings(dialog) == wxID_OK;
}

// Only the cache mode is a plain binding. The folder has rules of its own, so the dialog checks
// and stores it itself in the callback, and a failure there is logged while the answer stays OK.
int run_filecache_settings(ktv_dialogfilecache& dialog) {
  wxCommandEvent blank;
  ktv_settings_driver driver("Filecache");
  driver.bind(kFilecacheSection, kFilecacheModeKey, kFilecacheModeDefault, dialog.mode);
  // Lets the dialog's mode handler act on the stored mode, just as if the user had chosen it,
  // before the dialog is used.
  driver.then([&] { dialog.OnCacheMode(blank); });
  return driver.run(dialog, [&dialog] {
    std::string reason;
    // OK is refused while the field is not acceptable, so this stores.
    if (!dialog.store_folder_field(reason)) KTV_ERROR(reason);
  });
}

// Does without the settings driver: the dialog gets its folder and callbacks through the links,
// and after OK the download source is settled before the effects are reloaded.
bool ktvFrame::OnShaderSettings() {
  // The menu's password guard has asked already. Without the effect manager (no GL yet) the packs
  // are still listed and switched; nothing is reloaded.
  t_shader_dialog_links links;
  // Set before the callback below, which copies this value when it is created.
  links.effects_folder = g_effectmanager ? g_effectmanager->effects_folder() : app_relative_path("effects/");
  // The folder is captured as a copy because links is moved into the dialog further down; a
  // reference to it would then read a moved-from string. The manager is tested at each call, not
  // once, so the callback follows its coming and going.
  links.list_pack_files = [folder = links.effects_folder] {
    return g_effectmanager ? g_effectmanager->list_effect_pack_files() : list_effect_pack_files_in(folder);
  };
  links.reload_effects = [] {
    if (g_effectmanager) g_effectmanager->reload_effects();
  };
  // After this move links must not be used again.
  ktv_dialog_shaders2 dialog(this, wxID_ANY, _("Shaders"), std::move(links));
  if (dialog.ShowModal() != wxID_OK) return false;
  // Asks the dialog after it has closed, which works because the object still exists on the stack
  // until this method returns.
  dialog.choose_download_source();
  // Reloads once more after the choice of source, whatever the dialog's own callback has already
  // reloaded.
  if (g_effectmanager) g_effectmanager->reload_effects();
  return true;
}

// Records the IO dialog's bindings and returns before any of them runs. The steps below therefore
// capture control pointers and shared state by value; a reference to a local of this function
// would dangle by the time OnIOSettings() starts the driver.
void bind_io_settings(ktv_settings_driver& driver, ktv_IOdialog& d) {
  const char* broadcast = "/osc/broadcast/";
  const char* osc = "/osc/";
  const char* sending = "/osc/sending/";
  const char* reply = "/osc/sendingreply/";
  const char* rs232 = "/osc/rs232/";
  driver.bind(broadcast, "timesync", false, d.osc_timesync);
  driver.bind(broadcast, "address", std::string("192.168.0.255"), d.osc_broadcast_address);
  driver.bind(broadcast, "distribute_io_events", false, d.osc_forward_io);
  driver.bind(broadcast, "synchronize_clips", false, d.osc_sync_clips);
  driver.bind(osc, "receive", false, d.osc_receive);
  driver.bind(osc, "dump_received", false, d.osc_dump_received);
  driver.bind(osc, "silent_resolver_error", false, d.osc_silent_resolve);
  // The receiving socket is opened once, at start-up, as is the MTU's buffer.
  driver.bind("/osc/receiving/", "port", 7000, d.osc_listen_port);
  // The port is read when the socket is opened, so a changed number would otherwise seem to have
  // no effect.
  driver.restart_needed(_("Listen on port").utf8_string());
  driver.bind(sending, "mtu_size", 8192, d.osc_mtu);
  driver.restart_needed(_("MTU Size(r)").utf8_string());
  driver.bind(osc, "send", false, d.osc_send);
  driver.bind(sending, "address", std::string("10.0.0.2"), d.osc_send_address);
  driver.bind(sending, "port", 7001, d.osc_send_port);
  // The sending filter: the OSC device's current one is the default; OK hands the text to the
  // device, which stores it and filters with it at once.
  wxTextCtrl* filter = d.osc_filter;
  driver.bind_step(
      [filter](ktv_configuration& c) {
        // The device's filter is only the fallback: a stored "filter_out" wins over it, and
        // without a device the fallback is empty.
        const std::string current = g_osc ? g_osc->get_filter_out() : std::string();
        // ChangeValue() sets the text without sending a text event, so filling the field does not
        // look like typing to the dialog.
        filter->ChangeValue(wxString::FromUTF8(c.get_string("/osc/sending/", "filter_out", current)));
      },
      [filter](ktv_configuration& c) {
        const std::string text = filter->GetValue().utf8_string();
        if (g_osc) {
          g_osc->set_filter_out(text);
        } else {
          // With no device to store the text, it is written to the same key here and is there for
          // the next start.
          c.set_string("/osc/sending/", "filter_out", text);
        }
      });
  driver.bind(osc, "sendingreply", false, d.osc_send_replies);
  driver.bind(reply, "sendlivesign", true, d.osc_livesign);
  driver.bind(reply, "address", std::string("10.0.0.2"), d.osc_reply_address);
  driver.bind(reply, "port", 7002, d.osc_reply_port);
  driver.bind(rs232, "receive_osc_rs232", false, d.osc_rs232_connect);
  driver.bind(rs232, "comport_number", 1, d.osc_rs232_port);
  driver.bind(rs232, "translate_int", false, d.osc_rs232_translate);
  driver.bind(osc, "receive_universe_showcontrol", false, d.universe_show_control);
  driver.bind("/osc/master/", "allow_file_loading", false, d.osc_allow_file_loading);

  const char* dmx = "/io/dmx/";
  const char* artnet = "/io/dmx/artnet/";
  driver.bind(dmx, "log_dmx_input", false, d.log_dmx_input);
  driver.bind(dmx, "connectonstart", false, d.enttec);
  driver.bind_keeping(artnet, "networkinterface", std::string("2.0.0.2"), d.network_card);
  driver.bind(artnet, "shortname", std::string("Lumeranta1"), d.artnet_short_name);
  driver.bind(artnet, "longname", std::string("Lumeranta Mediaserver Long Name"), d.artnet_long_name);
  driver.bind(artnet, "firstuniverse", 1, d.artnet_first_universe);
  driver.bind(artnet, "subnet", 0, d.artnet_subnet);
  driver.bind(artnet, "universe_count", 1, d.artnet_universe_count);
  driver.bind(artnet, "open_artnet", false, d.open_artnet);
  driver.bind(artnet, "receive_local", true, d.receive_local);
  driver.bind(artnet, "open_citp", false, d.open_citp);
  driver.bind("/io/", "translate_active_to_fixture_mode", false, d.fixture_mode);
  driver.bind("/windows/misc/preload/", "media_base_lib_path", std::string(), d.citp_library_path);
  // A library folder changed by OK is read again by the CITP media server at once.
  auto library_before = std::make_shared<std::string>();
  // Has to stay after the "media_base_lib_path" binding. The first function notes the old path
  // while the dialog is filled; the second runs on OK, once that binding has stored the new one.
  // Bound before it, the second would compare the old path with itself. The shared pointer keeps
  // the noted path alive between the two.
  driver.bind_step(
      [library_before](ktv_configuration& c) {
        *library_before = c.get_string("/windows/misc/preload/", "media_base_lib_path", "");
      },
      [library_before](ktv_configuration& c) {
        const auto& clear = iodialog_dmx_links().clear_citp_library;
        // The library is cleared only on a real change: from "/a" to "/b" it is, from "/a" to "/a"
        // it is not. The callback may be empty, hence the first test.
        if (clear && c.get_string("/windows/misc/preload/", "media_base_lib_path", "") != *library_before) clear();
      });
  driver.bind(artnet, "citp_name", std::string("Lumeranta Mediaserver"), d.citp_name);
  driver.restart_needed(_("CITP Name(r)").utf8_string());
  driver.bind(artnet, "citp_tcp_port", 60000, d.citp_tcp_port);
  driver.restart_needed(_("CITP TCP Port(r)").utf8_string());
  driver.bind(artnet, "citp_layercount", 8, d.citp_layer_count);
  driver.restart_needed(_("Layer Count(r)").utf8_string());
  driver.bind(artnet, "citp_dmxchannelsperlayer", 20, d.citp_channels_per_layer);
  driver.restart_needed(_("DMX Channels per Layer(r)").utf8_string());
  driver.bind(artnet, "citp_ultra", false, d.citp_ultra);

  const char* tcp = "/io/tcpgeneric/";
  driver.bind(tcp, "tcpgeneric_open", false, d.tcp_open);
  driver.bind(tcp, "tcpgeneric_log_input", false, d.tcp_log_input);
  driver.bind(tcp, "tcpgeneric_port", 8080, d.tcp_port);
  const char* generators = "/generators/";
  driver.bind(generators, "showtimeloop", true, d.show_beat_loop);
  driver.bind(generators, "show_bpm_in_statusline", true, d.show_bpm);
  driver.bind(generators, "beatdetectiontype", 0, d.beat_detection);
  driver.bind("/audiomanager/out/", "open_audio", true, d.open_audio);
  driver.bind("/audiomanager/clips/", "silent_if_no_layer", true, d.silent_without_layer);
  driver.bind("/audiomanager/clips/", "use_cascading_fade", true, d.cascading_fade);
  const char* midi = "/io/midi/";
  driver.bind(midi, "translate_note_on_off", false, d.midi_translate_notes);
  driver.bind(midi, "timesynctomtc", true, d.midi_sync_mtc);
  driver.bind(midi, "sendtimecodetoplaylist", true, d.midi_timecode_to_playlist);
  driver.bind(midi, "send_to_motorfader", false, d.midi_motor_fader);
  // A plain pointer is taken so that the step below can copy it.
  wxListBox* devices = d.midi_devices;
  // Lists the devices present when the dialog is filled. It stands before the selection is bound,
  // because only rows that exist can be selected.
  driver.then([devices] {
    // Emptied first, so that names are not listed twice if the list already holds rows.
    devices->Clear();
    for (const std::string& name : iomidi_list_devices()) devices->Append(wxString::FromUTF8(name));
  });
  // One key stands for the whole list here, and there is no default among the arguments, unlike
  // the bindings above.
  driver.bind_keeping("/io/midi/devices/", "active_midi_devices", d.midi_devices);
  driver.restart_needed(_("Midi Device Selection(r)").utf8_string());
  driver.bind("/io/wii", "open_wii", false, d.open_wii);
}
