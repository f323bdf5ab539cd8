#include "app/ktv_frame.h"
#include "app/ktv_splash.h"

#include "app/ktv_app.h"
#include "app/ktv_glcanvas.h"
#include "core/ktv_globals.h"
#include "app/ktv_slaveframe.h"
#include "app/ktv_system_services.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_window_placement.h"
#include "dialogs/ktv_messagebox.h"
#include "imgui/ktv_imgui_backend.h"
#include "dialogs/ktv_password_protector.h"
#include "widgets/ktv_linksunten.h"
#include "app/ktv_main_window_layout.h"

#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/menu.h>

#include <algorithm>

static constexpr ktv_logger logger{"main window"};

namespace {
constexpr const char* kPlacement = "/windows/mainV7/";
constexpr const char* kRecentSection = "/filesaving/lastfile/";
constexpr int kHistorySize = 9;
constexpr int kMinWidth = 1100;
constexpr int kMinHeight = 700;

// A stored placement, brought onto the monitors there are now.
void fit_onto_monitors(wxPoint& position, wxSize& size) {
  const ktv::window_rect fitted =
      ktv::fit_window_placement({position.x, position.y, size.x, size.y}, list_monitors(), kMinWidth, kMinHeight);
  position = {fitted.x, fitted.y};
  size = {fitted.width, fitted.height};
}
}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ktvFrame, wxFrame)
  EVT_CLOSE(ktvFrame::OnClose)
  EVT_ICONIZE(ktvFrame::OnIconize)
  EVT_ACTIVATE(ktvFrame::OnActivate)
  EVT_ERASE_BACKGROUND(ktvFrame::OnEraseBackground)
  EVT_MENU_RANGE(ktv_menu_id::recent_first, ktv_menu_id::recent_last, ktvFrame::OnRecentFile)
  EVT_MENU_OPEN(ktvFrame::OnMenuOpen)
  EVT_MENU_CLOSE(ktvFrame::OnMenuClose)
  EVT_TIMER(wxID_ANY, ktvFrame::OnMenuTimer)
  EVT_MOVE(ktvFrame::OnMove)
  EVT_SIZE(ktvFrame::OnSize)
  EVT_MENU(ktv_menu_id::exit, ktvFrame::OnExit)
wxEND_EVENT_TABLE()
// clang-format on

ktvFrame::ktvFrame(wxWindow* parent, const wxString& title, const wxPoint& position, const wxSize& size, long style)
    : wxFrame(parent, wxID_ANY, title, position, size, style, "frame"),
      file_history_(kHistorySize, ktv_menu_id::recent_first) {
  {
    ktv_singleton_ref<ktv_configuration> config;
    // Oldest first: each addition goes to the top, so index 0 ends as the first entry.
    for (int n = kHistorySize; n >= 0; --n) {
      const std::string path = config->get_string(kRecentSection, "mru_showfile" + std::to_string(n), "");
      if (!path.empty()) file_history_.AddFileToHistory(wxString::FromUTF8(path));
    }
  }
  menu_timer_.SetOwner(this);
  bind_menu_commands();
}

ktvFrame::~ktvFrame() { unbind_menu_commands(); }

// The size of the first start: the work area of the monitor at the window's position, less the
// position's margin on each side, never below the least size.
static wxSize first_start_size(const wxPoint& position) {
  int index = wxDisplay::GetFromPoint(position);
  if (index == wxNOT_FOUND) index = 0;
  if (wxDisplay::GetCount() == 0) return {kMinWidth, kMinHeight};
  const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
  const int margin_x = std::max(0, position.x - area.x), margin_y = std::max(0, position.y - area.y);
  return {std::max(kMinWidth, area.width - 2 * margin_x), std::max(kMinHeight, area.height - 2 * margin_y)};
}

void ktvFrame::get_start_placement(wxPoint& position, wxSize& size) {
  ktv_singleton_ref<ktv_configuration> config;
  if (config->first_start() && config->get_int(kPlacement, "lastsizeX", 0) <= 0) {
    // A new user's window fits the monitor it opens on (both the remembered and the specified size).
    const wxSize first =
        first_start_size({config->get_int(kPlacement, "lastposX", 10), config->get_int(kPlacement, "lastposY", 10)});
    for (const char* key : {"lastsizeX", "sizeX"}) config->set_int(kPlacement, key, first.x);
    for (const char* key : {"lastsizeY", "sizeY"}) config->set_int(kPlacement, key, first.y);
  }
  if (config->get_bool(kPlacement, "rememberorspecify", true)) {
    position = {config->get_int(kPlacement, "lastposX", 10), config->get_int(kPlacement, "lastposY", 10)};
    size = {config->get_int(kPlacement, "lastsizeX", 1100), config->get_int(kPlacement, "lastsizeY", 700)};
  } else {
    position = {config->get_int(kPlacement, "posX", 10), config->get_int(kPlacement, "posY", 10)};
    size = {config->get_int(kPlacement, "sizeX", 1100), config->get_int(kPlacement, "sizeY", 700)};
  }
  fit_onto_monitors(position, size);
}

void ktvFrame::restore_placement() {
  wxPoint position;
  wxSize size;
  get_start_placement(position, size);
  bool remember;
  {
    ktv_singleton_ref<ktv_configuration> config;
    remember = config->get_bool(kPlacement, "rememberorspecify", true);
  }
  if (remember) {
    // Remembered sizes are outer sizes.
    SetSize(position.x, position.y, size.x, size.y, wxSIZE_AUTO);
  } else {
    // Specified sizes are client sizes.
    SetClientSize(size);
    Move(position);
  }
}

void ktvFrame::SetFocus() {
  if (canvas_) canvas_->SetFocus();
}

void ktvFrame::add_recent_show(const wxString& path) {
  if (path.empty()) return;  // an untitled show has no file to list
  file_history_.AddFileToHistory(path);
  ktv_singleton_ref<ktv_configuration> config;
  for (size_t i = 0; i < file_history_.GetCount(); ++i) {
    config->set_string(kRecentSection, "mru_showfile" + std::to_string(i),
                       file_history_.GetHistoryFile(i).utf8_string());
  }
}

void ktvFrame::OnClose(wxCloseEvent&) {
  try {
    shutdown(true);
  } catch (...) {
    logger.caught("closing");
  }
}

void ktvFrame::OnExit(wxCommandEvent&) {
  try {
    shutdown(true);
  } catch (...) {
    logger.caught("Exit");
  }
}

void ktvFrame::OnMove(wxMoveEvent& event) {
  event.Skip();
  if (g_starting_up || g_shutting_down || is_control_down()) return;
  ktv_singleton_ref<ktv_configuration> config;
  if (config->get_bool(kPlacement, "lock_window", false)) {
    SetClientSize(config->get_int(kPlacement, "sizeX", 1100), config->get_int(kPlacement, "sizeY", 700));
    Move(config->get_int(kPlacement, "posX", 10), config->get_int(kPlacement, "posY", 10));
  }
}

void ktvFrame::OnSize(wxSizeEvent& event) {
  if (canvas_) canvas_->SetSize(GetClientSize());
  event.Skip();
}

void ktvFrame::OnIconize(wxIconizeEvent& event) {
  // The floating windows of the immediate-mode GUI go and come back with the main window.
  ImGui_ImplKTV_ShowViewportWindows(event.IsIconized());
  event.Skip();
}

void ktvFrame::OnActivate(wxActivateEvent& event) { event.Skip(); }

void ktvFrame::OnEraseBackground(wxEraseEvent&) {}

void ktvFrame::OnRecentFile(wxCommandEvent& event) {
  if (!ktv_settings_unlocked()) return;
  const size_t index = static_cast<size_t>(event.GetId() - ktv_menu_id::recent_first);
  if (index >= file_history_.GetCount()) return;
  const wxString file = file_history_.GetHistoryFile(index);
  if (!file.empty()) load_showfile(file);
}

void ktvFrame::OnMenuOpen(wxMenuEvent&) {
  menu_timer_.Start(5, wxTIMER_CONTINUOUS);
  menu_open_ = true;
}

void ktvFrame::OnMenuClose(wxMenuEvent&) {
  menu_timer_.Stop();
  menu_open_ = false;
}

void ktvFrame::OnMenuTimer(wxTimerEvent&) {
  // A menu runs its own loop; the frames posted meanwhile are handled here.
  if (wxTheApp) wxTheApp->ProcessPendingEvents();
}

void take_window_notices() {
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
    loop->YieldFor(wxEVT_CATEGORY_UI);
    return;
  }
  // The start-up runs before the program's loop: a loop of its own takes the notices.
  wxEventLoop temporary;
  wxEventLoopActivator active(&temporary);
  temporary.YieldFor(wxEVT_CATEGORY_UI);
}

void ktvFrame::store_placement() {
  if (IsIconized() || IsMaximized()) return;
  wxPoint position = GetPosition();
  wxSize size = GetSize();
  fit_onto_monitors(position, size);
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int(kPlacement, "lastposX", position.x);
  config->set_int(kPlacement, "lastposY", position.y);
  config->set_int(kPlacement, "lastsizeX", size.x);
  config->set_int(kPlacement, "lastsizeY", size.y);
}

void ktvFrame::shutdown(bool ask) {
  // A termination request of the system (ask off) is answered at once: nobody is asked anything.
  if (ask && !ktv_settings_unlocked()) return;
  bool kiosk;
  {
    ktv_singleton_ref<ktv_configuration> config;
    kiosk = config->get_bool("/windows/misc/", "kiosk_mode", false);
  }
  if (!kiosk && ask) {
    // A show that a save would write otherwise than its file holds is offered for saving first, as
    // New Show does. While message boxes are off both questions answer Yes by themselves: the show is
    // saved, then closed.
    if (show_has_changes() && !offer_to_save_show()) return;
    ktv_messagebox question(this, _("Do you want to shut down ") + "?", _("Shutdown"),
                            wxYES_NO | wxICON_QUESTION | wxCENTRE | wxSTAY_ON_TOP);
    if (question.ShowModal() != wxID_YES) return;
  }
  {
    ktv_singleton_ref<ktv_configuration> config;
    const wxMenuBar* bar = GetMenuBar();
    const wxMenuItem* warps = bar ? bar->FindItem(ktv_menu_id::do_only_warps) : nullptr;
    config->set_bool("/io/dialog_timewarp", "do_only_warps", warps && warps->IsChecked());
    config->set_double("/windows/misc/", "vertical_divider_position", g_main_split_fraction);
  }
  // The toolkit knows the window's place and size from the display server's notices: the ones still
  // waiting (a move or resize just made) are taken in first, so the stored placement is the last one.
  take_window_notices();
  store_placement();
  if (!canvas_) return;

  g_shutting_down = true;
  close_splash_screen();
  SetDropTarget(nullptr);
  canvas_->SetDropTarget(nullptr);
  if (ktvApp* app = ktv_app()) {
    if (ktvSlaveframe* output = app->get_output_frame()) {
      output->Disable();
      output->Hide();
      output->Destroy();
      app->forget_output_frame();
    }
  }
  Iconize(true);
  canvas_->ShutdownGL();
  canvas_->Destroy();
  canvas_ = nullptr;
  Destroy();
}

void ktvFrame::shutdown_by_cue() {
  if (!ktv_settings_unlocked()) return;
  shutdown(false);
}

void ktvFrame::ask_restart(const wxString& message) {
  // A Yes/No question: only Yes closes the program, which does not save the show. With message
  // boxes off it answers No and the program keeps running (the log says so): an unattended
  // installation keeps its show, and nobody's edits are lost.
  ktv_messagebox box(this, message.empty() ? _("Please restart") : message, _("Please restart"),
                     wxYES_NO | wxCENTRE | ktv_messagebox::kYesDiscardsWork);
  if (box.ShowModal() != wxID_YES) return;
  wxCloseEvent close(wxEVT_CLOSE_WINDOW, 0);
  close.SetCanVeto(true);
  close.SetEventObject(this);
  OnClose(close);
}

void ktvFrame::offer_restart(const std::vector<std::string>& settings) {
  if (settings.empty()) return;
  wxString message = _("These settings take effect after KTV is restarted:") + "\n";
  for (const std::string& label : settings) message += "\n    " + wxString::FromUTF8(label);
  message += "\n\n" + _("Restart now? KTV closes the usual way; then start it again.");
  ask_restart(message);
}

void lowercase_key_code(wxKeyEvent& event) {
  if (event.m_keyCode >= 'A' && event.m_keyCode <= 'Z') event.m_keyCode += 'a' - 'A';
}

void tell_operator(const std::string& text) {
  KTV_INFO(text);
  if (g_status_panel) g_status_panel->hold_notice(text);
}
