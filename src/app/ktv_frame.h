#pragma once
// The main window: one GL canvas fills its client area; the menu bar with the recent-files
// history, the menu timer that keeps frames coming while a menu is open, the placement of the
// window and the one ordered path by which the program ends from its window. GUI thread.

#include "app/ktv_show_loading.h"
#include "core/ktv_menu_commands.h"

#include <wx/docview.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

class ktvGLCanvas;
struct t_settings_mismatch;
class wxKeyEvent;
class wxMenu;
class wxMenuBar;
class wxThreadEvent;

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

  // Loads a show file; an empty name loads the configured default show. True when it was read.
  bool load_showfile(const wxString& file, t_show_load_attendance attendance = t_show_load_attendance::attended);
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

  // Binds every command of the menu table to the menu bar and gives the main window's own commands
  // their actions (New Show, Load Showfile, the show-file notices, Undo, Redo, the config folder).
  void bind_menu_commands();
  void unbind_menu_commands();
  // "Do you want to save the current show?" (Yes, No, Cancel): Yes saves. True when the caller may go
  // on (No, or Yes and the show was saved); false on Cancel or when the save was not done. While
  // message boxes are off the box answers Yes by itself (the show is saved).
  bool offer_to_save_show();
  // Whether a save of the show would write otherwise than when it was last loaded, saved or made new
  // (the parts that differ go to the log); the title's mark is set to match.
  bool show_has_changes();
  // Asks whether to save the show, saves it on Yes, then clears preloads, playlist, set and keystone,
  // each through its own command. False when cancelled or when the save was not done.
  bool new_show();
  // The legacy show file dialog; loads the chosen file.
  bool ask_for_showfile();

  // The one path by which the program ends from its window: the settings password, outside kiosk
  // mode (and with ask) the offer to save a show with unsaved changes and the shut-down question,
  // then the window state is stored and windows and engine are torn down.
  void shutdown(bool ask);
  // The end of a show day that a Shutdown cue asks for: only the settings password, when one is
  // set, is asked; no shut-down question and no offer to save (nobody may be there to answer).
  void shutdown_by_cue();
  // Asks whether to restart (Yes, No); only Yes closes the program the normal way.
  void ask_restart(const wxString& message = {});
  // After a settings dialog's OK: when it changed settings that take effect only after a restart
  // (their labels as the dialog shows them), says which and asks whether to restart now.
  void offer_restart(const std::vector<std::string>& settings);

  // The settings commands "Stability - Performance" (Ctrl+5) and "Windows - Misc" (Ctrl+4): the
  // settings-driver sequence on their dialogs. True when the dialog was confirmed.
  bool OnStabilitySettings();
  bool OnOutputWindowsSettings();
  bool OnIOSettings();
  // "Media - Clips, Live, Virtual" (Ctrl+2) and "Filecache - Management" (Ctrl+6).
  bool OnMediaSettings();
  bool OnFilecacheSettings();
  // "Shader - Management, Download" (Ctrl+3): the shader dialog; on OK its download sources are
  // stored and the effect packs loaded again. True when the dialog was confirmed.
  bool OnShaderSettings();

  // After a show archive was loaded: the listed settings whose project and system values differ go
  // into the mismatch dialog; the project values the operator picks are written into this
  // machine's settings, and when one of them needs a restart the operator is asked to restart.
  // Nothing happens without project settings, without a list or without a difference.
  //
  // Nobody is waited for: the dialog is not modal and shows once the current event is handled (at
  // the start, once the main window is up), while frames, IO and the show go on with this
  // machine's values, its preselected choices. Nothing changes until the operator closes it (OK,
  // Escape or the close box). A later show's comparison replaces a question still open, which then
  // changes nothing.
  void compare_project_settings();
  // The same with another comparison list.
  void compare_project_settings_with(const std::string& list_path);

  // "Check for update": asks the version server of "/update/" "base_url" on a worker thread and
  // returns at once; an empty address says so and checks nothing.
  void OnCheckForUpdate(wxCommandEvent& event);
  // The request's end, on the GUI thread: the operator's message, with the frame as parent.
  void on_update_response(wxThreadEvent& event);

 private:
  // Takes the choices of the open mismatch dialog, closes it, then asks to restart when a chosen
  // value needs it.
  void answer_settings_mismatch();
  // Closes the open mismatch dialog without taking its choices.
  void drop_settings_mismatch();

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
  std::shared_ptr<t_settings_mismatch> settings_mismatch_;  // the open question, or null
  wxDECLARE_EVENT_TABLE();
};

class ktv_dialogfilecache;
class ktv_dialogmedia;
// The media and file cache settings sequences on a dialog that is built: the fill, placement,
// modal run and, on OK, the stores of the two commands above. The dialog's answer; restart, when
// given, receives the changed settings that need a restart.
int run_media_settings(ktv_dialogmedia& dialog, std::vector<std::string>* restart = nullptr);
int run_filecache_settings(ktv_dialogfilecache& dialog);

// Lets the toolkit take the display server's window notices that are waiting (moves, resizes), so
// what it reports of the windows' places and sizes is current; nothing else is handled.
void take_window_notices();
// Turns a key code 'A'..'Z' of the event into 'a'..'z'.
void lowercase_key_code(wxKeyEvent& event);
// What a command did, for the operator: a notice in the log window and the text in the status strip.
void tell_operator(const std::string& text);
