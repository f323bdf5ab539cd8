#pragma once
// What the engine layers (GL services, GUI layer, widgets, media, dialogs) need of the running
// application: the shared GL context, the main window and its canvas, the render size and the
// drag-over state. The application implements it and installs itself for its lifetime; a test
// without the application has no host, and every caller copes with that.

#include <string>
#include <vector>

class wxEvtHandler;
class wxGLContext;
class wxMenu;
class wxWindow;
struct t_monitor_info;

class ktv_host {
 public:
  virtual ~ktv_host() = default;
  // The GL context that every canvas shares; null while none exists (never created here).
  virtual wxGLContext* host_gl_context() const = 0;
  // The main window, parent of dialogs; null before the start-up made it.
  virtual wxWindow* host_main_window() const = 0;
  // The main GL canvas; null while it does not exist.
  virtual wxWindow* host_main_canvas() const = 0;
  // The size in pixels of the picture the output render produces.
  virtual void host_render_size(int& width, int& height) const = 0;
  // True while files are dragged over the main window.
  virtual bool host_drag_over() const = 0;
  // Pops the menu up at the pointer over the main canvas with the handler receiving its commands;
  // returns when the menu has closed.
  virtual void host_popup_menu(wxEvtHandler* handler, wxMenu* menu) = 0;
  // Loads the show archive at once, without asking; false when the host cannot.
  virtual bool host_load_show(const std::string& path) { return false; }
  // Loads the projection-mapping file into the show's mapping at once, without asking; false when
  // the host cannot or the file did not load.
  virtual bool host_load_mapping(const std::string& path) { return false; }
  // True while a menu of the main window (its menu bar's or a popup menu) is open.
  virtual bool host_menu_open() const { return false; }
  // True while a window of the program has the keyboard focus.
  virtual bool host_has_focus() const { return true; }
  // The windows over the main window that take the pointer from it: the tool windows of the
  // editor's tabs and the modal dialog shown now, if any.
  virtual void host_tool_windows(std::vector<wxWindow*>& windows) const { (void)windows; }
  // True while the pointer is over a part of the main window that is locked for the GUI (the kiosk
  // overlay over the editor): a click there is the overlay's.
  virtual bool host_pointer_locked() const { return false; }
  // The Capture menu: "Record before keystone" (true without a menu), "Record in fixed frame times"
  // unchecked (false without a menu), and Begin/End Capturing enabled for the recording state.
  virtual bool host_record_before_keystone() const { return true; }
  virtual bool host_record_in_realtime() const { return false; }
  virtual void host_enable_capture_items(bool recording) { (void)recording; }
  // The displays, sorted by x ascending (none without a host that knows them).
  virtual std::vector<t_monitor_info> host_monitors() const;
  // The output frame's screen position; false while there is no output frame.
  virtual bool host_output_frame_origin(int& x, int& y) const;
  // Shows the text on the main window for a few seconds where the operator looks (the status
  // strip), for what an action of the operator could not do (a dropped file that is no media). The
  // caller logs it as well. Nothing without a main window.
  virtual void host_show_notice(const std::string& text) { (void)text; }
};

// The installed host, or null. GUI thread.
ktv_host* ktv_get_host();
// Installs (or with null removes) the host.
void ktv_set_host(ktv_host* host);

// The main window of the host, or null: the parent of dialogs everywhere.
wxWindow* ktv_host_main_window();
// The widgets' context menus: shown at the pointer; the registry's active widget is the same before
// and after, and the canvas sees no button held once the menu's own loop has ended. Nothing happens
// without a host.
void show_popup_menu_at_mouse(wxEvtHandler* handler, wxMenu* menu);
