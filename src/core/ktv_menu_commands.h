#pragma once
// The commands of the main menu bar: one table of every command with its id, whether the settings
// password guards it and the part of the program that performs it. Each part binds its actions when
// it exists; a command whose part is not in this program yet answers with a notice that names the
// part, never with nothing. GUI thread only.

#include <functional>
#include <string>
#include <vector>

// Menu ids of the main menu bar.
namespace ktv_menu_id {
enum : int {
  reload_shaders = 6009,
  clear_all_caches = 6010,
  new_show = 6011,
  save_set = 6012,
  save_set_as = 6013,
  save = 6014,
  save_as = 6015,
  load = 6016,
  load_set = 6017,
  clear_set = 6018,
  import_set = 6019,
  shader_settings = 6020,
  about = 6021,
  io_settings = 6022,
  stability_settings = 6023,
  filecache_settings = 6024,
  javascript_console = 6025,
  error_and_log_window = 6027,
  open_config_directory = 6028,
  media_settings = 6029,
  windows_settings = 6030,
  save_keystone = 6031,
  save_keystone_as = 6032,
  load_keystone = 6033,
  reset_keystone = 6034,
  undo = 6035,
  redo = 6036,
  begin_capturing = 6039,
  end_capturing = 6040,
  record_fixed_frame_times = 6041,
  record_before_keystone = 6042,
  make_screenshot = 6043,
  load_preload = 6044,
  clear_preload = 6045,
  import_multiple_clips = 6046,
  add_preload_places = 6047,
  save_preload = 6048,
  save_preload_as = 6049,
  load_playlist = 6050,
  print_playlist = 6051,
  export_subtitle = 6052,
  import_subtitle = 6053,
  save_playlist = 6054,
  save_playlist_as = 6055,
  insert_playlist = 6056,
  clear_playlist = 6057,
  playlist_wizard = 6058,
  define_time_warp = 6059,
  run_time_warp = 6060,
  stop_time_warp = 6061,
  do_only_warps = 6062,
  load_showfile = 6063,
  edit_showfile = 6064,
  create_showfile = 6065,
  go_kiosk_mode = 6066,
  check_for_update = 6067,
  recent_first = 5051,
  recent_last = 5059,
  exit = 5006
};
}

// An action answers true when it did its work, false when it was cancelled or failed (New Show saves
// the show first and clears it only when the save was done).
using ktv_menu_action = std::function<bool()>;

struct ktv_menu_command {
  int id;
  const char* label;  // the menu label without its accelerator, for notices
  bool guarded;       // the settings password is asked first
  const char* owner;  // the part of the program that performs it
  ktv_menu_action action;
};

// Every command of the menu bar that runs an action (check items and the recent files are not
// commands of the table), in menu order.
const std::vector<ktv_menu_command>& ktv_menu_commands();
// Gives a command its action (replacing an earlier one); an empty action unbinds it. False for an id
// that is no command.
bool ktv_bind_menu_command(int id, ktv_menu_action action);

// What running a command came to.
enum class t_menu_result { done, cancelled, locked, unavailable, unknown };
// Runs a command the way the menu does: the password guard when the command has one, then its
// action, or the notice "M001" naming its owner when it has none.
t_menu_result ktv_run_menu_command(int id);

// The settings password guard of the commands; the application installs the real prompt. Without
// one every command is unlocked.
void ktv_set_menu_guard(std::function<bool()> guard);
