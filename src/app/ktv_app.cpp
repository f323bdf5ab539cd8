#include "app/ktv_app.h"

#include "app/ktv_command_line.h"
#include "app/ktv_dialog_placement.h"
#include "app/ktv_droptarget.h"
#include "app/ktv_frame.h"
#include "app/ktv_glcanvas.h"
#include "core/ktv_globals.h"
#include "app/ktv_glslavecanvas.h"
#include "app/ktv_language.h"
#include "app/ktv_logwindow.h"
#include "app/ktv_show_loading.h"
#include "app/ktv_slaveframe.h"
#include "app/ktv_splash.h"
#include "app/ktv_system_services.h"
#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_file_io.h"
#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "core/ktv_program_version.h"
#include "core/ktv_undoable.h"
#include "core/ktv_window_placement.h"
#include "editor/ktv_editor.h"
#include "editor/ktv_showarchive.h"
#include "gl/ktv_gl_attributes.h"
#include "gl/ktv_gl_draw.h"
#include "widgets/ktv_linksunten.h"
#include "widgets/ktv_widgetregistry.h"
#include "io/ktv_io_services.h"
#include "media/ktv_unattended_load.h"
#include "playlist/items/ktv_playlistitem_system_links.h"
#include "platform/display_probe.h"
#include "platform/process_priority.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "platform/toolkit_popups.h"
#include "platform/x11_error_trap.h"
#include "platform/user_folders.h"

#include <wx/display.h>
#include <wx/dialog.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/fs_inet.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>

#include <algorithm>
#include <limits>
#include <cstdio>
#include <typeinfo>

ktvApp& wxGetApp() { return *static_cast<ktvApp*>(wxApp::GetInstance()); }
ktvApp* ktv_app() { return dynamic_cast<ktvApp*>(wxApp::GetInstance()); }
ktvFrame* get_main_frame() {
  ktvApp* app = ktv_app();
  return app ? app->get_main_frame() : nullptr;
}

namespace {
bool g_drag_over = false;
bool g_start_up_cancelled = false;
bool g_start_up_began = false;
// How long a box that says why the program cannot start waits for a click.
constexpr int kStartFailureBoxSeconds = 30;
// How long a termination request during the start-up may wait for the step under way. Under a
// sanitizer every step runs several times slower (the thread sanitizer's most), and a forced end
// there is reported as the threads it leaves running.
#if defined(__SANITIZE_THREAD__)
constexpr std::chrono::milliseconds kStartUpTerminationGrace{20000};
#elif defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kStartUpTerminationGrace{5000};
#else
constexpr std::chrono::milliseconds kStartUpTerminationGrace{1200};
#endif
constexpr int kMinOutputWidth = 160;
constexpr int kMinOutputHeight = 90;
// The file dialogs of the documents are the toolkit's while the program runs.
ktv_wx_dialog_provider g_dialog_provider;
}  // namespace

// Every modal dialog passes this hook as it is shown and dismissed, the toolkit's own message boxes
// and file choosers too, which never become modal wx windows.
class ktv_modal_dialog_watch : public wxModalDialogHook {
 public:
  wxDialog* top() const { return shown_.empty() ? nullptr : shown_.back(); }

 protected:
  int Enter(wxDialog* dialog) override {
    shown_.push_back(dialog);
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    const auto it = std::find(shown_.rbegin(), shown_.rend(), dialog);
    if (it != shown_.rend()) shown_.erase(std::next(it).base());
    // Without a window manager nothing gives the keyboard focus back to the main window once the
    // last dialog has gone, and the GUI would take no click until then. Where the focus went to a
    // shown window (the window manager's doing), it stays there.
    if (shown_.empty() && wxTheApp) {
      wxTheApp->CallAfter([] {
        ktvApp* app = ktv_app();
        ktvFrame* frame = get_main_frame();
        if (!app || !frame || app->modal_dialog() || g_shutting_down || !frame->IsShown()) return;
        const wxWindow* focus = wxWindow::FindFocus();
        const wxWindow* top = focus ? wxGetTopLevelParent(const_cast<wxWindow*>(focus)) : nullptr;
        if (top && top->IsShown()) return;
        frame->Raise();
        if (wxWindow* canvas = frame->get_canvas()) canvas->SetFocus();
      });
    }
  }

 private:
  std::vector<wxDialog*> shown_;
};

ktvApp::ktvApp() : modal_watch_(std::make_unique<ktv_modal_dialog_watch>()) {
  ktv_set_host(this);
  modal_watch_->Register();
}
ktvApp::~ktvApp() {
  if (ktv_get_host() == this) ktv_set_host(nullptr);
}

wxDialog* ktvApp::modal_dialog() const { return modal_watch_->top(); }

bool ktvApp::host_menu_open() const { return main_frame_ && main_frame_->is_menu_open(); }

bool ktvApp::host_has_focus() const { return wxWindow::FindFocus() != nullptr; }

std::vector<t_monitor_info> ktvApp::host_monitors() const { return list_monitors(); }

bool ktvApp::host_output_frame_origin(int& x, int& y) const {
  if (!output_frame_) return false;
  output_frame_->GetScreenPosition(&x, &y);
  return true;
}

void ktvApp::host_tool_windows(std::vector<wxWindow*>& windows) const {
  if (g_editor) g_editor->get_tab_windows(windows);
  if (wxDialog* dialog = modal_dialog()) windows.push_back(dialog);
}

bool ktvApp::host_pointer_locked() const { return g_editor && g_editor->kiosk_overlay_under_pointer(); }

wxGLContext* ktvApp::host_gl_context() const { return borrowed_gl_context_ ? borrowed_gl_context_ : gl_context_.get(); }
wxWindow* ktvApp::host_main_window() const { return main_frame_; }
void ktvApp::host_show_notice(const std::string& text) {
  if (g_status_panel) g_status_panel->hold_notice(text);
}
bool ktvApp::host_load_show(const std::string& path) {
  ktvFrame* frame = get_main_frame();
  if (!frame) return false;
  frame->load_showfile(wxString::FromUTF8(path));
  return true;
}

bool ktvApp::host_load_mapping(const std::string& path) { return g_editor && g_editor->correction_load(path); }

bool close_nested_loops() {
  // The program's own dialogs first; a native one (a message box, a file chooser) and the popup
  // menus are the toolkit's, closed on a later call when none of ours was open.
  bool closed = false;
  for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext()) {
    auto* dialog = dynamic_cast<wxDialog*>(node->GetData());
    if (dialog && dialog->IsModal()) {
      dialog->EndModal(wxID_CANCEL);
      closed = true;
    }
  }
  return closed || ktv::platform::close_toolkit_popups();
}

void ktvApp::host_popup_menu(wxEvtHandler* handler, wxMenu* menu) {
  ktvGLCanvas* canvas = main_frame_ ? main_frame_->get_canvas() : nullptr;
  if (!canvas) return;
  const ktv_wptr<ktv_widget> active = g_widgetregistry ? g_widgetregistry->get_active_widget() : ktv_wptr<ktv_widget>();
  main_frame_->PushEventHandler(handler);
  const auto [x, y] = mouse_position_canvas_pixels();
  main_frame_->PopupMenu(menu, canvas->GetPosition() + wxPoint(x, y));
  main_frame_->PopEventHandler(false);
  // The menu ran its own loop: the canvas learns where the pointer is, with no button held.
  wxMouseEvent motion(wxEVT_MOTION);
  motion.SetPosition(wxPoint(x, y));
  motion.SetEventObject(canvas);
  canvas->OnMouse(motion);
  if (g_widgetregistry) g_widgetregistry->set_active_widget(active);
}

wxWindow* ktvApp::host_main_canvas() const {
  return main_frame_ ? static_cast<wxWindow*>(main_frame_->get_canvas()) : nullptr;
}

void ktvApp::announce(const char* step) const {
  ktv::platform::set_start_up_step(step);
  if (announce_steps_) wxSafeShowMessage("Init protocol", step);
}

bool ktvApp::start_up_was_cancelled() { return g_start_up_cancelled; }
bool ktvApp::start_up_began() { return g_start_up_began; }

bool ktvApp::cancel_start_if_requested() {
  if (!ktv::platform::termination_requested()) return false;
  g_start_up_cancelled = true;
  // The start-up answered the request: the orderly end below saves the settings, however long the
  // shut-down takes on a busy machine; the deadline is only for a step that never gets here.
  ktv::platform::disarm_start_up_deadline();
  ktvGLCanvas* canvas = main_frame_ ? main_frame_->get_canvas() : nullptr;
  if (canvas && canvas->is_initialised()) {
    // The engine runs: the normal shut-down saves the settings and ends every thread.
    main_frame_->shutdown(false);
    OnExit();
  } else {
    ktv_singleton_ref<ktv_configuration> config;
    config->save();
  }
  ktv::terminal::write("KTV ended during its start-up, as the system asked; the settings are saved.");
  return true;
}

void ktvApp::start_termination_watch() {
  termination_timer_ = std::make_unique<wxTimer>();
  termination_timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (!ktv::platform::termination_requested() || g_shutting_down) return;
    // An open menu or modal dialog runs this timer from its own loop, with the handler that opened
    // it waiting below on the stack; destroying the windows now would leave that handler on freed
    // ones. The menus and dialogs are closed first, and the shut-down follows on a later tick, once
    // their loops have returned.
    if (close_nested_loops()) return;
    // During the start-up the sequence itself ends at its next step.
    if (starting_ || !main_frame_) return;
    termination_timer_->Stop();
    main_frame_->shutdown(false);
  });
  termination_timer_->Start(100);
}

void ktvApp::report_start_failure(const wxString& text) {
  ktv::platform::set_start_up_exit_code(1);
  wxLogError("%s", text);
  wxLog::FlushActive();
  // No show runs: the program ends once the box is gone. Nobody may be there to read it (an
  // unattended start, a second instance started by a script): the box closes itself after a while,
  // and at once on a termination request.
  bool open_boxes;
  {
    ktv_singleton_ref<ktv_configuration> config;
    open_boxes = config->get_bool("/stability/", "open_error_message_boxes", true);
  }
  if (!open_boxes) return;
  wxTimer deadline;
  deadline.Bind(wxEVT_TIMER, [](wxTimerEvent&) { close_nested_loops(); });
  deadline.Start(kStartFailureBoxSeconds * 1000);
  wxMessageBox(text, "Error", wxICON_ERROR | wxOK, nullptr);
}

bool ktvApp::OnInit() {
  g_start_up_began = true;
  // However the sequence ends, later notices stay in the log window.
  struct start_up_end_mark {
    ~start_up_end_mark() { ktv::terminal::start_up_ended(); }
  } end_mark;
  // The toolkit holds its own connection to the display now.
  ktv::platform::release_display_probe();
  // Until the log window exists, notices go to the standard error stream, never into message boxes
  // that would wait for an operator before the program has a window.
  delete wxLog::SetActiveTarget(new ktv_terminal_log);
  // A termination request is only recorded (the program's entry installs the watch first of all);
  // the start-up ends at its next step, and a box or dialog waiting in a step is closed.
  ktv::platform::install_termination_watch();
  starting_ = true;
  start_termination_watch();
  // A step that takes long on a busy machine would keep a termination request waiting: the process
  // ends at the latest this long after one, whatever the step (a save under way is finished first).
  ktv::platform::arm_start_up_deadline(kStartUpTerminationGrace);
  // The working folder: the program's own folder, where the data folders stand beside it, unless
  // the program was started in a folder that holds them itself. A show file named on the command
  // line is found in the folder the program was started in.
  const std::string start_folder = wxGetCwd().utf8_string();
  if (!ktv::platform::folder_exists("shaders") || !ktv::platform::folder_exists("skin")) {
    wxSetWorkingDirectory(wxString::FromUTF8(ktv::platform::executable_folder()));
  }

  set_dialog_provider(&g_dialog_provider);

  ktv_singleton_ref<ktv_configuration> config;
  announce_steps_ = config->get_bool("/stability/", "show_message_during_startup", false);

  announce("create log window");
  create_log_window();

  announce("remove error counts");
  config->set_int("/stability/", "lasterrcount", 0);
  config->set_int("/stability/", "allerrcount", 0);
  config->set_string("/stability/", "lasterror", "noerror");

  if (cancel_start_if_requested()) return false;

  announce("ensure single instance");
  if (!set_single_instance()) return false;
  if (opengl_missing_) {
    report_start_failure("KTV cannot start: the display \"" + wxString::FromUTF8(display_without_opengl_) +
                         "\" offers no OpenGL (its server has no GLX extension).");
    return false;
  }
  // Temporary files of saves that a killed run left behind.
  if (const int removed = ktv::remove_unfinished_saves(ktv_configuration::config_directory()); removed > 0) {
    KTV_INFO("C107: Removed " + std::to_string(removed) + " unfinished temporary file(s) of an earlier run from " +
             ktv_configuration::config_directory());
  }
  // The unpacked show members a run that crashed while it loaded or saved a show left behind.
  show_archive_remove_stale_temp_folders();

  announce("set process priority");
  {
    const t_start_arguments arguments = parse_start_arguments(start_arguments_of(argc, argv));
    if (const std::string ignored = ignored_arguments_text(arguments); !ignored.empty()) {
      ktv::terminal::write(ignored);
    }
    // Only a file that may be opened becomes the start file; the refusal names the reason.
    const std::string show_file = start_file_in(arguments.show_file, start_folder);
    if (const std::string refusal = show_file_refusal(show_file); !refusal.empty()) {
      KTV_ERROR(refusal);
    } else {
      start_file_ = wxString::FromUTF8(show_file);
    }
  }
  if (!ktv::platform::raise_process_priority()) KTV_ERROR("P002 Cannot set process priority");

  announce("set screen saver");
  set_power_saving(false);

  announce("set exception handler");
  install_crash_handler();
  install_se_translator();
  if (const std::string notice = crash_reports_notice(); !notice.empty()) KTV_INFO(notice);

  announce("set locale");
  set_language();

  if (cancel_start_if_requested()) return false;
  announce("splash");
  splash_ = show_splash();

  announce("add handlers to wxfs");
  wxFileSystem::AddHandler(new wxArchiveFSHandler);
  wxFileSystem::AddHandler(new wxInternetFSHandler);

  announce("set up keyboard");
  setup_keyboard(true);
  SetAppDisplayName(get_title());

  if (cancel_start_if_requested()) return false;
  announce("create main frame");
  wxPoint position;
  wxSize size;
  ktvFrame::get_start_placement(position, size);
  main_frame_ = new ktvFrame(nullptr, get_title(), position, wxSize(size.x - 1, size.y));
  main_frame_->SetMinClientSize(wxSize(1100, 700));

  if (cancel_start_if_requested()) return false;
  announce("set menu, accelerators, droptarget");
  build_menu_bar();

  announce("load icon");
  wxImage::AddHandler(new wxICOHandler);
  const wxString icon_path = wxString::FromUTF8(app_relative_path("KQ5.ico"));
  if (wxFileExists(icon_path)) icon_.LoadFile(icon_path, wxBITMAP_TYPE_ICO);
  if (icon_.IsOk()) main_frame_->SetIcon(icon_);

  if (cancel_start_if_requested()) return false;
  announce("create main gl");
  announce("create second frame");
  announce("create second gl canvas");
  create_output_frame();

  announce("set cursor");
  if (!set_output_cursor()) {
    report_start_failure("KTV cannot start: there is no memory for the output window's cursor.");
    return false;
  }

  if (cancel_start_if_requested()) return false;
  announce("set up opengl and main widgets");
  if (!check_opengl()) return false;
  main_frame_->restore_placement();
  main_frame_->SetFocus();

  announce("set up kiosk mode");
  apply_kiosk_mode();

  if (cancel_start_if_requested()) return false;
  announce("check monitor framerate");
  check_monitor_framerates();
  g_starting_up = false;

  announce("set up out win size");
  place_output_window();

  // The frame loop keeps the output window's visibility in step with "showoutwin" from now on.
  {
    ktv_singleton_ref<ktv_configuration> c;
    show_output_window(c->get_bool("/windows/out/", "showoutwin", false));
  }

  if (cancel_start_if_requested()) return false;
  announce("load files");
  main_frame_->load_showfile(start_file_, t_show_load_attendance::unattended);
  if (cancel_start_if_requested()) return false;

  announce("do startup io");
  {
    const ktv_unattended_load_scope unattended;  // what the start-up IO loads asks nobody
    run_startup_io();
  }

  if (cancel_start_if_requested()) return false;
  announce("set vsync");
  if (main_frame_->get_canvas()) main_frame_->get_canvas()->apply_vsync();

  announce("clear splash");
  splash_ = nullptr;
  // What the start-up recorded for undo is one step; the show as the start-up left it is the one a
  // later question about unsaved changes compares with.
  undo_group_commit();
  if (show_documents().mark_saved) show_documents().mark_saved(std::nullopt);

  // From here on a termination request of the system closes the program the normal way, without
  // questions.
  starting_ = false;
  if (cancel_start_if_requested()) return false;
  ktv::platform::disarm_start_up_deadline();

  announce("return true");
  return true;
}

void ktvApp::build_menu_bar() {
  capture_menu_ = main_frame_->build_menu_bar();
  ktv_bind_menu_command(ktv_menu_id::error_and_log_window, [this] {
    show_log_window();
    return true;
  });
}

void ktvApp::create_log_window() {
  // The toolkit's log chain makes itself the active target while it is built and keeps the one before
  // (the standard error target of the start-up) to put back when it goes: what SetActiveTarget answers
  // here is the log window itself, never to be deleted.
  log_window_ = new ktv_logwindow(nullptr, _("KTV Log Window"), false, false);
  wxLog::SetActiveTarget(log_window_);
  // From here on "info" and more detailed lines are dropped; developer diagnostics still reach the
  // standard error stream (KTV_DEBUG writes them there itself).
  wxLog::SetLogLevel(wxLOG_Status);
}

bool ktvApp::set_single_instance() {
  single_instance_ = std::make_unique<ktv::platform::single_instance_lock>("ktv-" + ktv::platform::login_name());
  if (single_instance_->get_state() == ktv::platform::single_instance_lock::state::held_elsewhere) {
    report_start_failure("Another program instance is already running, aborting.");
    return false;
  }
  return true;
}

void ktvApp::create_output_frame() {
  wxGLAttributes attributes;
  make_gl_attributes(attributes);
  auto* canvas = new ktvGLCanvas(main_frame_, attributes);
  main_frame_->set_canvas(canvas);
  main_frame_->SetDropTarget(new ktv_droptarget);
  canvas->SetDropTarget(new ktv_droptarget);

  bool remove_decoration;
  {
    ktv_singleton_ref<ktv_configuration> config;
    remove_decoration = config->get_bool("/windows/out/", "removedecoration", false);
  }
  const long style = remove_decoration ? long(wxBORDER_NONE) : long(wxDEFAULT_FRAME_STYLE);
  output_frame_ =
      new ktvSlaveframe(nullptr, wxID_ANY, _("Palcora Output"), wxDefaultPosition, wxDefaultSize, style, "frame");
  auto* output_canvas = new ktvGLSlaveCanvas(output_frame_, attributes);
  output_frame_->set_canvas(output_canvas);
  output_canvas->set_main_canvas(canvas);
  canvas->set_output_canvas(output_canvas);
  if (icon_.IsOk()) output_frame_->SetIcon(icon_);
}

bool ktvApp::set_output_cursor() {
  wxImage image(32, 32, true);  // black
  if (!image.IsOk()) return false;
  bool tiny;
  {
    ktv_singleton_ref<ktv_configuration> config;
    tiny = config->get_bool("/windows/out/", "hideorusetinyoutwincursor", true);
  }
  if (tiny) {
    image.SetRGB(0, 0, 255, 255, 255);
    image.SetRGB(0, 1, 10, 10, 10);
  }
  image.SetMaskColour(0, 0, 0);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 0);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 0);
  output_cursor_ = wxCursor(image);
  if (output_frame_) output_frame_->SetCursor(output_cursor_);
  return true;
}

bool ktvApp::check_opengl() {
  try {
    main_frame_->Show();
    ktvGLCanvas* canvas = main_frame_->get_canvas();
    canvas->SetCurrent(*get_gl_context());
    if (splash_) splash_->SetFocus();
    std::string missing = canvas->check_gl_extensions();
    if (!missing.empty()) {
      // One line: the driver's missing extensions, named after the notice.
      while (!missing.empty() && missing.back() == '\n') missing.pop_back();
      for (size_t at = missing.find('\n'); at != std::string::npos; at = missing.find('\n', at))
        missing.replace(at, 1, "; ");
      KTV_INFO("There are OpenGL extensions missing on your system (" + missing +
               "); ask the KTV support about your graphics card and driver");
    }
    canvas->InitGL();
    return true;
  } catch (const std::exception& e) {
    report_start_failure(wxString("KTV cannot start: OpenGL cannot be set up on this display (") +
                         wxString::FromUTF8(e.what()) + ").");
  } catch (...) {
    report_start_failure("KTV cannot start: OpenGL cannot be set up on this display.");
  }
  return false;
}

void ktvApp::apply_kiosk_mode() {
  ktv_singleton_ref<ktv_configuration> config;
  if (!config->get_bool("/windows/misc/", "kiosk_mode", false)) return;
  warp_pointer_in_main_window(config->get_int("/windows/mainV7/", "posX", 10),
                              config->get_int("/windows/mainV7/", "posY", 10));
  set_power_saving(false);
  if (output_frame_) output_frame_->SetFocus();
}

void ktvApp::place_output_window() {
  if (!output_frame_) return;
  ktv_singleton_ref<ktv_configuration> config;
  // A new user's main window fills the monitor (see ktvFrame::get_start_placement): the output window
  // then opens in the work area's lower right corner, over the empty foot of the right column, not
  // over its tabs at the top.
  constexpr int kUnset = std::numeric_limits<int>::min();
  if (config->first_start() && config->get_int("/windows/out/", "posX", kUnset) == kUnset &&
      wxDisplay::GetCount() > 0) {
    const wxRect area = wxDisplay(0u).GetClientArea();
    const int width = config->get_int("/windows/out/", "sizeX", 480),
              height = config->get_int("/windows/out/", "sizeY", 270);
    config->set_int("/windows/out/", "posX", std::max(area.x, area.GetRight() + 1 - width - 20));
    config->set_int("/windows/out/", "posY", std::max(area.y, area.GetBottom() + 1 - height - 60));
  }
  // A stored placement off every monitor, or beyond what the display server can hold, comes back
  // onto the nearest monitor.
  const ktv::window_rect placement = ktv::fit_window_placement(
      {config->get_int("/windows/out/", "posX", 1120), config->get_int("/windows/out/", "posY", 40),
       config->get_int("/windows/out/", "sizeX", 480), config->get_int("/windows/out/", "sizeY", 270)},
      list_monitors(), kMinOutputWidth, kMinOutputHeight);
  output_frame_->Move(placement.x, placement.y);
  const int size_x = placement.width;
  const int size_y = placement.height;
  output_frame_->SetClientSize(size_x, size_y);
  if (config->get_bool("/windows/out/", "removedecoration", false) &&
      config->get_bool("/windows/out/", "amd_fullscreen_fix", true)) {
    const wxRect frame_rect(output_frame_->GetPosition(), output_frame_->GetSize());
    for (const auto& monitor : list_monitors()) {
      if (wxRect(monitor.x, monitor.y, monitor.width, monitor.height) == frame_rect) {
        // A borderless output window must never exactly cover a monitor.
        output_frame_->SetClientSize(size_x + 1, size_y);
        break;
      }
    }
  }
}

void ktvApp::run_startup_io() {
  std::string command;
  {
    ktv_singleton_ref<ktv_configuration> config;
    command = config->get_string("/windows/misc/", "default_start_io_command", "");
  }
  if (!command.empty()) iobase_simulate_event_list(command);
  iotimer_post_system_start();
}

int ktvApp::OnExit() {
  // The events still queued are handled, one after the other as they come (the threads that post
  // them are joined by now). Bounded: a handler that posts itself again cannot keep the program from
  // ending.
  constexpr int kMaxExitEvents = 10000;
  for (int handled = 0; handled < kMaxExitEvents && Pending(); ++handled) Dispatch();
  termination_timer_.reset();
  ktv_bind_menu_command(ktv_menu_id::error_and_log_window, {});
  set_power_saving(true);
  reset_locale();
  single_instance_.reset();
  set_dialog_provider(nullptr);
  // What a Shutdown cue asked for once the program has closed (the computer's poweroff).
  cue_run_after_close();
  return 0;
}

void ktvApp::HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const {
  try {
    wxApp::HandleEvent(handler, func, event);
  } catch (const std::exception& e) {
    // A fault in a handler must not freeze the program silently: say it once per kind of fault.
    KTV_INFO_ONCE(std::string("S021: General severe fault in: event handler (") + typeid(e).name() + "): " + e.what());
  } catch (...) {
    KTV_INFO_ONCE("S021: General severe fault in: event handler (unknown exception)");
  }
}

void ktvApp::get_render_size(int& width, int& height) const {
  ktv_singleton_ref<ktv_configuration> config;
  if (config->get_bool("/windows/out/", "use_different_rendersize", false)) {
    width = config->get_int("/windows/out/", "rendersizeX", 480);
    height = config->get_int("/windows/out/", "rendersizeY", 270);
  } else if (output_frame_ && output_frame_->IsShown() && !output_frame_->IsIconized()) {
    output_frame_->GetClientSize(&width, &height);
  } else {
    width = config->get_int("/windows/out/", "sizeX", 480);
    height = config->get_int("/windows/out/", "sizeY", 270);
  }
  if (width <= 0) width = 1;
  if (height <= 0) height = 1;
}

wxString ktvApp::get_title() const { return wxString("Palcora ") + ktv_program_version + " - 64 Bit " + current_file_; }

void ktvApp::set_current_file(const wxString& file) {
  current_file_ = file;
  if (main_frame_) main_frame_->SetTitle(get_title());
}

void ktvApp::set_title_modified(bool saved) {
  if (g_starting_up) return;
  if (main_frame_) main_frame_->SetTitle(get_title() + (saved ? " " : "*"));
}

void ktvApp::show_log_window() {
  if (log_window_) log_window_->Show(true);
}

void ktvApp::move_log_window_to(const wxPoint& point) {
  if (!log_window_) return;
  wxFrame* frame = log_window_->GetFrame();
  if (frame && frame->IsShown()) {
    frame->Move(point);
    frame->Raise();
  }
}

void ktvApp::log_to_window(const wxString& text) {
  // Always a line of the log window, where the text sends the operator, and its first line in the
  // status strip; while boxes are on a box besides. The box waits for nobody: a load of the start-up,
  // of a cue or of the frames goes on, and so do the frames, the IO and the show, while it stands.
  KTV_ERROR(text.utf8_string());
  host_show_notice(text.BeforeFirst('\n').utf8_string());
  if (log_window_) log_error_message_box(text);
}

void ktvApp::show_output_window(bool show) {
  if (output_frame_) output_frame_->Show(show);
}

void ktvApp::set_capture_menu_state(bool capturing) {
  if (!capture_menu_) return;
  if (auto* begin = capture_menu_->FindItemByPosition(0)) begin->Enable(!capturing);
  if (auto* end = capture_menu_->FindItemByPosition(1)) end->Enable(capturing);
}

bool ktvApp::record_in_realtime() const {
  if (!capture_menu_) return false;
  wxMenuItem* item = capture_menu_->FindItem(6041);
  return !(item && item->IsChecked());
}

bool ktvApp::record_before_keystone() const {
  if (!capture_menu_) return true;
  wxMenuItem* item = capture_menu_->FindItem(6042);
  return item && item->IsChecked();
}

bool ktvApp::is_drag_over() const { return g_drag_over; }
void ktvApp::set_drag_over(bool over) { g_drag_over = over; }

wxGLContext* ktvApp::get_gl_context() {
  if (borrowed_gl_context_) return borrowed_gl_context_;
  if (!gl_context_) {
    if (!main_frame_ || !main_frame_->get_canvas()) throw std::runtime_error("no main canvas for the GL context");
    gl_context_ = create_shared_gl_context(main_frame_->get_canvas());
  }
  return gl_context_.get();
}

namespace {
// One context request, judged by the X errors of its own requests only.
std::unique_ptr<wxGLContext> try_gl_context(wxGLCanvas* canvas, const wxGLContext* share,
                                            const wxGLContextAttrs* attrs) {
  ktv::platform::x11_error_trap trap(wxGetX11Display());
  auto context = std::make_unique<wxGLContext>(canvas, share, attrs);
  if (trap.caught() || !context->IsOK()) return nullptr;
  return context;
}
}  // namespace

std::unique_ptr<wxGLContext> create_shared_gl_context(wxGLCanvas* canvas, const wxGLContext* share) {
  // The platform defaults ask for a direct context: without them the toolkit leaves that choice
  // uninitialised, and a server without indirect GLX (the default of X servers) refuses the request.
  wxGLContextAttrs attrs;
  attrs.PlatformDefaults().CompatibilityProfile().OGLVersion(3, 2).EndList();
  if (auto context = try_gl_context(canvas, share, &attrs)) return context;
  // Some drivers refuse an explicit version for the compatibility profile; take what they offer.
  if (auto context = try_gl_context(canvas, share, nullptr)) return context;
  throw std::runtime_error("no OpenGL context");
}

void ktvApp::make_gl_attributes(wxGLAttributes& attributes) { ktv_make_gl_attributes(attributes); }
