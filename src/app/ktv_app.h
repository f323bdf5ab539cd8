#pragma once
// The application object: its start-up sequence and the services that belong to no single window
// (render size, window title and current file, log window, capture menu state, the shared GL context
// and the display attributes of every GL canvas, the drag-over state).

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/glcanvas.h>
#include <wx/icon.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "app/ktv_splash.h"
#include "core/ktv_host.h"

#include <memory>
#include <string>
#include <vector>

class ktvFrame;
class ktvSlaveframe;
class ktv_logwindow;
class wxDialog;
class wxMenu;
class ktv_modal_dialog_watch;
namespace ktv::platform {
class single_instance_lock;
}

class ktvApp : public wxApp, public ktv_host {
 public:
  ktvApp();
  ~ktvApp() override;

  bool OnInit() override;
  int OnExit() override;
  // Runs every method event handler inside a catch-all; a fault is logged once per kind of fault
  // and event processing goes on.
  void HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const override;

  // The size in pixels of the picture the output render produces.
  void get_render_size(int& width, int& height) const;
  std::pair<double, double> get_output_tex_extent() const { return {1.0, 1.0}; }
  std::pair<double, double> get_scale_factors() const { return {1.0, 1.0}; }

  wxString get_title() const;
  void set_current_file(const wxString& file);
  const wxString& get_current_file() const { return current_file_; }
  void set_title_modified(bool saved);

  void show_log_window();
  void move_log_window_to(const wxPoint& point);
  void log_to_window(const wxString& text);
  const wxString& get_last_error_text() const { return last_error_text_; }
  void set_last_error_text(const wxString& text) { last_error_text_ = text; }
  void clear_last_error_text() { last_error_text_.clear(); }

  void show_output_window(bool show);
  void set_capture_menu(wxMenu* menu) { capture_menu_ = menu; }
  void set_capture_menu_state(bool capturing);
  bool record_in_realtime() const;
  bool record_before_keystone() const;

  bool is_drag_over() const;
  void set_drag_over(bool over);

  // The one GL context that every canvas of the program makes current; created on first call.
  wxGLContext* get_gl_context();
  bool has_gl_context() const { return gl_context_ != nullptr || borrowed_gl_context_ != nullptr; }
  // Makes a context created elsewhere the shared one (a test's own window); not owned.
  void use_gl_context(wxGLContext* context) { borrowed_gl_context_ = context; }
  static void make_gl_attributes(wxGLAttributes& attributes);

  ktvFrame* get_main_frame() const { return main_frame_; }

  // The host services of the engine layers.
  wxGLContext* host_gl_context() const override;
  wxWindow* host_main_window() const override;
  wxWindow* host_main_canvas() const override;
  void host_render_size(int& width, int& height) const override { get_render_size(width, height); }
  bool host_drag_over() const override { return is_drag_over(); }
  void host_popup_menu(wxEvtHandler* handler, wxMenu* menu) override;
  bool host_load_show(const std::string& path) override;
  bool host_load_mapping(const std::string& path) override;
  bool host_menu_open() const override;
  bool host_has_focus() const override;
  std::vector<t_monitor_info> host_monitors() const override;
  bool host_output_frame_origin(int& x, int& y) const override;
  void host_show_notice(const std::string& text) override;
  bool host_record_before_keystone() const override { return record_before_keystone(); }
  bool host_record_in_realtime() const override { return record_in_realtime(); }
  void host_enable_capture_items(bool recording) override { set_capture_menu_state(recording); }
  void host_tool_windows(std::vector<wxWindow*>& windows) const override;
  bool host_pointer_locked() const override;
  // The modal dialog shown now (the toolkit's own message boxes and file choosers too), or null.
  wxDialog* modal_dialog() const;
  ktvSlaveframe* get_output_frame() const { return output_frame_; }
  // Moves and sizes the output window as "/windows/out/" says (brought onto a monitor); a new user's
  // first placement is the work area's lower right corner.
  void place_output_window();
  void forget_output_frame() { output_frame_ = nullptr; }
  const wxIcon& get_icon() const { return icon_; }
  const wxCursor& get_output_cursor() const { return output_cursor_; }

  // The display offers no OpenGL: the start-up says so and ends instead of building windows.
  void refuse_start_without_opengl(const std::string& display_name) {
    display_without_opengl_ = display_name;
    opengl_missing_ = true;
  }
  // True once a start-up ended early because the system asked the program to end.
  static bool start_up_was_cancelled();
  // True once the start-up sequence was entered (the toolkit itself started).
  static bool start_up_began();

 private:
  void announce(const char* step) const;
  // True when the system asked the program to end: the start-up ends here. Before the engine
  // exists the settings read so far are saved; afterwards the program shuts down the normal way.
  bool cancel_start_if_requested();
  // Polls for a termination request of the system from the first step of the start-up on: it closes
  // open menus and dialogs (their loops run it too); once the start-up has returned it closes the
  // program the normal way.
  void start_termination_watch();
  // A reason the program cannot start: an error line (it reaches the standard error stream) and,
  // where message boxes are on, a box.
  void report_start_failure(const wxString& text);
  void create_log_window();
  void build_menu_bar();
  bool set_single_instance();
  void create_output_frame();
  bool set_output_cursor();
  bool check_opengl();
  void apply_kiosk_mode();
  void run_startup_io();

  wxMenu* capture_menu_ = nullptr;
  wxWeakRef<ktvSplashScreen> splash_;  // the splash may close itself at any time
  wxIcon icon_;
  wxCursor output_cursor_;
  wxString start_file_;
  wxString last_error_text_;
  ktvFrame* main_frame_ = nullptr;
  ktvSlaveframe* output_frame_ = nullptr;
  wxString current_file_;
  ktv_logwindow* log_window_ = nullptr;
  std::unique_ptr<ktv::platform::single_instance_lock> single_instance_;
  std::unique_ptr<wxGLContext> gl_context_;
  wxGLContext* borrowed_gl_context_ = nullptr;
  std::unique_ptr<wxTimer> termination_timer_;  // polls for a termination request of the system
  // Watches every modal dialog (the toolkit's message boxes and file choosers too) and gives the
  // main window the focus back when the last one closes and nothing else took it.
  std::unique_ptr<ktv_modal_dialog_watch> modal_watch_;
  bool starting_ = false;  // the start-up sequence runs
  bool announce_steps_ = false;
  bool opengl_missing_ = false;
  std::string display_without_opengl_;
};

// The application object. Valid while the program (or a test that made a ktvApp its application
// object) runs.
ktvApp& wxGetApp();
// The application object when it is a ktvApp, else null (a test with a plain toolkit application).
ktvApp* ktv_app();

// A GL context for the canvas with the program's context attributes (or, where the driver refuses
// them, its own default); throws when none can be made. With share, the new context shares that
// one's textures, buffers, programs and sync objects.
std::unique_ptr<wxGLContext> create_shared_gl_context(wxGLCanvas* canvas, const wxGLContext* share = nullptr);

// The main window, parent of dialogs everywhere; null before the start-up created it.
ktvFrame* get_main_frame();

// Closes the open popup menus and cancels the open modal dialogs, whose loops then return; true
// when there was one. A termination request runs this until nothing is left open.
bool close_nested_loops();
