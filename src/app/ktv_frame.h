#pragma once
// The main window: one GL canvas fills its client area; the menu bar with the recent-files
// history, the menu timer that keeps frames coming while a menu is open, the placement of the
// window and the one ordered path by which the program ends from its window. GUI thread.

#include <wx/docview.h>
#include <wx/frame.h>
#include <wx/timer.h>

class ktvGLCanvas;
class wxKeyEvent;
class wxMenu;
class wxMenuBar;
class wxThreadEvent;

// Menu ids of the main menu bar.
namespace ktv_menu_id {
enum : int {
  reload_shaders = 6009, clear_all_caches = 6010, new_show = 6011, save_set = 6012, save_set_as = 6013,
  save = 6014, save_as = 6015, load = 6016, load_set = 6017, clear_set = 6018, import_set = 6019,
  shader_settings = 6020, about = 6021, io_settings = 6022, stability_settings = 6023, filecache_settings = 6024,
  javascript_console = 6025, error_and_log_window = 6027, open_config_directory = 6028, media_settings = 6029,
  windows_settings = 6030, save_keystone = 6031, save_keystone_as = 6032, load_keystone = 6033,
  reset_keystone = 6034, undo = 6035, redo = 6036, begin_capturing = 6039, end_capturing = 6040,
  record_fixed_frame_times = 6041, record_before_keystone = 6042, make_screenshot = 6043, load_preload = 6044,
  clear_preload = 6045, import_multiple_clips = 6046, add_preload_places = 6047, save_preload = 6048,
  save_preload_as = 6049, load_playlist = 6050, print_playlist = 6051, export_subtitle = 6052,
  import_subtitle = 6053, save_playlist = 6054, save_playlist_as = 6055, insert_playlist = 6056,
  clear_playlist = 6057, playlist_wizard = 6058, define_time_warp = 6059, run_time_warp = 6060,
  stop_time_warp = 6061, do_only_warps = 6062, load_showfile = 6063, edit_showfile = 6064,
  create_showfile = 6065, go_kiosk_mode = 6066, check_for_update = 6067,
  recent_first = 5051, recent_last = 5059, exit = 5006
};
}

class ktvFrame : public wxFrame {
 public:
  ktvFrame(wxWindow* parent, const wxString& title, const wxPoint& position, const wxSize& size,
           long style = wxDEFAULT_FRAME_STYLE);
  ~ktvFrame() override;

  // Position and size from "/windows/mainV7/": the remembered outer placement, or the specified one.
  static void get_start_placement(wxPoint& position, wxSize& size);
  void restore_placement();

  // Builds the main menu bar, sets it on the frame and returns its "Capture" menu.
  wxMenu* build_menu_bar();
  void set_canvas(ktvGLCanvas* canvas) { canvas_ = canvas; }
  ktvGLCanvas* get_canvas() const { return canvas_; }
  void SetFocus() override;
  bool is_menu_open() const { return menu_open_; }

  // Puts the path at the top of the recent files and stores the history in the settings.
  void add_recent_show(const wxString& path);
  const wxFileHistory& file_history() const { return file_history_; }

  // Loads a show file; an empty name loads the configured default show.
  void load_showfile(const wxString& file);
  // A "Load Show" cue only records its file and delay; the end of the same frame loads it and, with
  // a positive delay, starts the playlist once the frame clock passes it. Delay -33: no start.
  void queue_show_load(const wxString& file, int delay_ms);
  void load_pending_show();
  const wxString& pending_show() const { return pending_show_; }
  int pending_show_delay() const { return pending_show_delay_; }

  // Cut, copy and paste of the widget under the mouse (a GUI window's widget, else the last pressed
  // widget); called by the canvas's key handling, without a menu item.
  void OnCut(wxCommandEvent& event);
  void OnCopy(wxCommandEvent& event);
  void OnPaste(wxCommandEvent& event);
  // The command of Ctrl with 'C', 'V' or 'X'; other keys do nothing.
  void clipboard_key(int key_code);

  // The one path by which the program ends from its window: the settings password, outside kiosk
  // mode (and with ask) the shut-down question, then the window state is stored and windows and
  // engine are torn down.
  void shutdown(bool ask);
  // Tells the operator to restart; a confirmed box closes the program the normal way.
  void ask_restart();

  // "Check for update": asks the version server of "/update/" "base_url" on a worker thread and
  // returns at once; an empty address says so and checks nothing.
  void OnCheckForUpdate(wxCommandEvent& event);
  // The request's end, on the GUI thread: the operator's message, with the frame as parent.
  void on_update_response(wxThreadEvent& event);

 private:
  void OnClose(wxCloseEvent& event);
  void OnExit(wxCommandEvent& event);
  void OnMove(wxMoveEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnIconize(wxIconizeEvent& event);
  void OnActivate(wxActivateEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void OnRecentFile(wxCommandEvent& event);
  void OnMenuOpen(wxMenuEvent& event);
  void OnMenuClose(wxMenuEvent& event);
  void OnMenuTimer(wxTimerEvent& event);
  void store_placement();

  ktvGLCanvas* canvas_ = nullptr;  // owned by the frame as its child; deleted by the shut-down
  wxFileHistory file_history_;
  wxString pending_show_;
  int pending_show_delay_ = -33;
  wxTimer menu_timer_;
  bool menu_open_ = false;
  wxDECLARE_EVENT_TABLE();
};

// The modal dialog in front, or null: the top-level window of the focused window (or, without
// focus, the last top-level window) when it is a modal dialog.
wxWindow* find_modal_dialog();
// Turns a key code 'A'..'Z' of the event into 'a'..'z'.
void lowercase_key_code(wxKeyEvent& event);
