/*
 * Holds the menu table in one static vector and runs its rows by id. Parts of the program fill in
 * a row's action through ktv_bind_menu_command, the application may install a guard, and
 * ktv_run_menu_command then looks up the id, asks the guard, checks for an action and calls it, in
 * that order. The table and the guard are shared by these functions without a lock, so binding and
 * running must stay on one thread. A row without an action is a normal state: it is reported to
 * the operator instead of being run.
 */
#include "core/ktv_menu_commands.h"

#include "core/ktv_log.h"

#include <algorithm>

namespace {

namespace id = ktv_menu_id;

// These texts stand in the middle of the M001 notice, right after "needs", so they begin with a
// lowercase article and carry no full stop. The table stores just the pointer, which a string
// literal keeps valid for the whole run.
constexpr const char* kMainWindow = "the main window";
constexpr const char* kShowEditor = "the show editor";
constexpr const char* kSet = "the set of patches";
constexpr const char* kPreloadBank = "the preload bank";
constexpr const char* kPlaylist = "the playlist";
constexpr const char* kTimeWarp = "the IO time warp";
constexpr const char* kMappingEditor = "the projection-mapping editor";
constexpr const char* kSubtitles = "the subtitle files of the playlist";
constexpr const char* kRecording = "the AVI recording of the output";

// Built on the first call, so a bind made during static initialisation already finds it. Rows
// follow the menu and not the id numbers (6011, 6016, 6014 at the start), so a lookup can't use a
// binary search. Each row starts with an empty action.
std::vector<ktv_menu_command>& table() {
  static std::vector<ktv_menu_command> commands{
      {id::new_show, "New Show", true, kMainWindow, {}},
      {id::load, "Load", true, kShowEditor, {}},
      {id::save, "Save", true, kShowEditor, {}},
      {id::save_as, "Save as..", true, kShowEditor, {}},
      {id::load_showfile, "Load Showfile", true, kMainWindow, {}},
      {id::edit_showfile, "Edit Showfile", false, kMainWindow, {}},
      {id::create_showfile, "Create Showfile", false, kMainWindow, {}},
      {id::undo, "Undo", true, kMainWindow, {}},
      {id::redo, "Redo", true, kMainWindow, {}},
      {id::go_kiosk_mode, "Go Kiosk Mode", true, kShowEditor, {}},
      {id::load_set, "Load Set", true, kSet, {}},
      {id::save_set, "Save Set", true, kSet, {}},
      {id::save_set_as, "Save Set as..", true, kSet, {}},
      {id::clear_set, "Clear Set", true, kSet, {}},
      {id::import_set, "Import Set", true, kSet, {}},
      {id::load_preload, "Load Preload", true, kPreloadBank, {}},
      {id::save_preload, "Save Preload", true, kPreloadBank, {}},
      {id::save_preload_as, "Save Preload as..", true, kPreloadBank, {}},
      {id::clear_preload, "Clear Preload", true, kPreloadBank, {}},
      {id::import_multiple_clips, "Import Multiple Clips", true, kPreloadBank, {}},
      {id::add_preload_places, "Add preload places", true, kPreloadBank, {}},
      {id::load_playlist, "Load Playlist", true, kPlaylist, {}},
      {id::save_playlist, "Save Playlist", true, kPlaylist, {}},
      {id::save_playlist_as, "Save Playlist as..", true, kPlaylist, {}},
      {id::insert_playlist, "Insert Playlist", true, kPlaylist, {}},
      {id::clear_playlist, "Clear Playlist", true, kPlaylist, {}},
      {id::playlist_wizard, "Wizard ..", true, "the preload-to-playlist wizard", {}},
      {id::print_playlist, "Print Playlist", true, "the HTML print of the playlist", {}},
      {id::export_subtitle, "Export Subtitle to .csv", false, kSubtitles, {}},
      {id::import_subtitle, "Import Subtitle from .csv", false, kSubtitles, {}},
      {id::define_time_warp, "Define Time Warp", true, kTimeWarp, {}},
      {id::run_time_warp, "Run Time Warp", true, kTimeWarp, {}},
      {id::stop_time_warp, "Stop Time Warp", true, kTimeWarp, {}},
      {id::reset_keystone, "Reset Keystone", true, kMappingEditor, {}},
      {id::load_keystone, "Load Keystone", true, kMappingEditor, {}},
      {id::save_keystone, "Save Keystone", true, kMappingEditor, {}},
      {id::save_keystone_as, "Save Keystone as", true, kMappingEditor, {}},
      {id::begin_capturing, "Begin Capturing", true, kRecording, {}},
      {id::end_capturing, "End Capturing", true, kRecording, {}},
      {id::make_screenshot, "Make Screenshot", true, "the screenshots of the output", {}},
      {id::io_settings, "Input and Output - Keyboard, Midi, DMX", true, "the IO settings dialog", {}},
      {id::media_settings, "Media - Clips, Live, Virtual", true, "the media settings dialog", {}},
      {id::shader_settings, "Shader - Management, Download", true, "the shader settings dialog", {}},
      {id::windows_settings, "Windows - Misc", true, "the windows settings dialog", {}},
      {id::stability_settings, "Stability - Performance", true, "the stability settings dialog", {}},
      {id::filecache_settings, "Filecache - Management", true, "the file cache settings dialog", {}},
      {id::javascript_console, "Open Javascript Console", true, "the JavaScript console", {}},
      {id::reload_shaders, "Reload Shaders", true, "the effect manager", {}},
      {id::clear_all_caches, "Clear all caches", true, "the main canvas", {}},
      {id::error_and_log_window, "Error and Log Window", true, "the log window", {}},
      {id::open_config_directory, "Open config.xml directory", true, kMainWindow, {}},
      {id::check_for_update, "Check for update", false, "the update check", {}},
      {id::about, "About", false, "the about dialog", {}},
  };
  return commands;
}

// Empty until a guard is installed; ktv_run_menu_command tests for that first, since calling an
// empty std::function throws.
std::function<bool()>& guard() {
  static std::function<bool()> g;
  return g;
}

// Linear scan that gives a pointer into the table, or null for an id without a row, such as exit
// (5006). The pointer stays valid because nothing adds or removes rows once the vector is built.
ktv_menu_command* find(int command_id) {
  auto& t = table();
  auto it = std::find_if(t.begin(), t.end(), [command_id](const ktv_menu_command& c) { return c.id == command_id; });
  return it == t.end() ? nullptr : &*it;
}

}  // namespace

const std::vector<ktv_menu_command>& ktv_menu_commands() { return table(); }

bool ktv_bind_menu_command(int command_id, ktv_menu_action action) {
  ktv_menu_command* command = find(command_id);
  if (!command) return false;
  command->action = std::move(action);
  return true;
}

void ktv_set_menu_guard(std::function<bool()> g) { guard() = std::move(g); }

t_menu_result ktv_run_menu_command(int command_id) {
  const ktv_menu_command* command = find(command_id);
  if (!command) return t_menu_result::unknown;
  // The guard is asked before the action is looked at, so a guarded command with no action still
  // goes through it, and a refusal gives locked without the notice.
  if (command->guarded && guard() && !guard()()) return t_menu_result::locked;
  if (!command->action) {
    // For Undo without an action the notice begins: M001: "Undo" needs the main window.
    KTV_INFO(std::string("M001: \"") + command->label + "\" needs " + command->owner +
             ", which this version of KTV does not have yet");
    return t_menu_result::unavailable;
  }
  // Copied: an action may bind commands anew while it runs.
  const ktv_menu_action action = command->action;
  // False covers failure as well as cancelling, so cancelled does not prove that the user backed
  // out. An exception from the action passes on to the caller.
  return action() ? t_menu_result::done : t_menu_result::cancelled;
}
