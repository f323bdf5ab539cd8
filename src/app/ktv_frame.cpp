#include "app/ktv_frame.h"

#include "app/ktv_app.h"
#include "app/ktv_glcanvas.h"
#include "app/ktv_globals.h"
#include "app/ktv_slaveframe.h"
#include "app/ktv_system_services.h"
#include "core/ktv_configuration.h"

#include <wx/menu.h>
#include <wx/msgdlg.h>

wxBEGIN_EVENT_TABLE(ktvFrame, wxFrame)
  EVT_CLOSE(ktvFrame::OnClose)
  EVT_MENU(wxID_EXIT, ktvFrame::OnExit)
  EVT_MOVE(ktvFrame::OnMove)
  EVT_SIZE(ktvFrame::OnSize)
wxEND_EVENT_TABLE()

ktvFrame::ktvFrame(const wxString& title, const wxPoint& position, const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, position, size) {}

ktvFrame::~ktvFrame() = default;

void ktvFrame::get_start_placement(wxPoint& position, wxSize& size) {
  ktv_singleton_ref<ktv_configuration> config;
  const char* section = "/windows/mainV7/";
  if (config->get_bool(section, "rememberorspecify", true)) {
    position = {config->get_int(section, "lastposX", 10), config->get_int(section, "lastposY", 10)};
    size = {config->get_int(section, "lastsizeX", 1100), config->get_int(section, "lastsizeY", 700)};
  } else {
    position = {config->get_int(section, "posX", 10), config->get_int(section, "posY", 10)};
    size = {config->get_int(section, "sizeX", 1100), config->get_int(section, "sizeY", 700)};
  }
}

void ktvFrame::restore_placement() {
  wxPoint position;
  wxSize size;
  get_start_placement(position, size);
  bool remember;
  {
    ktv_singleton_ref<ktv_configuration> config;
    remember = config->get_bool("/windows/mainV7/", "rememberorspecify", true);
  }
  if (remember) {
    SetSize(position.x, position.y, size.x, size.y, wxSIZE_AUTO);
  } else {
    SetClientSize(size);
    Move(position);
  }
}

void ktvFrame::build_menu_bar() {
  auto* file = new wxMenu;
  file->Append(wxID_EXIT, "Exit");
  auto* bar = new wxMenuBar;
  bar->Append(file, "File");
  SetMenuBar(bar);
}

void ktvFrame::SetFocus() {
  if (canvas_) {
    canvas_->SetFocus();
  } else {
    wxFrame::SetFocus();
  }
}

void ktvFrame::load_showfile(const wxString& file) {
  // Until shows can be loaded every start begins with an empty show.
  (void)file;
}

void ktvFrame::OnClose(wxCloseEvent&) {
  try {
    shutdown(true);
  } catch (...) {
  }
}

void ktvFrame::OnExit(wxCommandEvent&) {
  try {
    shutdown(true);
  } catch (...) {
  }
}

void ktvFrame::OnMove(wxMoveEvent& event) {
  event.Skip();
  if (g_starting_up || g_shutting_down || is_control_down()) return;
  ktv_singleton_ref<ktv_configuration> config;
  const char* section = "/windows/mainV7/";
  if (config->get_bool(section, "lock_window", false)) {
    SetClientSize(config->get_int(section, "sizeX", 1100), config->get_int(section, "sizeY", 700));
    Move(config->get_int(section, "posX", 10), config->get_int(section, "posY", 10));
  }
}

void ktvFrame::OnSize(wxSizeEvent& event) {
  if (canvas_) canvas_->SetSize(GetClientSize());
  event.Skip();
}

void ktvFrame::shutdown(bool ask) {
  {
    ktv_singleton_ref<ktv_configuration> config;
    const bool kiosk = config->get_bool("/windows/misc/", "kiosk_mode", false);
    if (!kiosk && ask && config->get_bool("/stability/", "open_error_message_boxes", true)) {
      const int answer = wxMessageBox(_("Do you want to shut down ") + "?", _("Shutdown"),
                                      wxYES_NO | wxICON_QUESTION | wxCENTRE | wxSTAY_ON_TOP, this);
      if (answer != wxYES) return;
    }
    if (!IsIconized() && !IsMaximized()) {
      const char* section = "/windows/mainV7/";
      const wxPoint position = GetPosition();
      const wxSize size = GetSize();
      config->set_int(section, "lastposX", position.x);
      config->set_int(section, "lastposY", position.y);
      config->set_int(section, "lastsizeX", size.x);
      config->set_int(section, "lastsizeY", size.y);
    }
  }
  if (!canvas_) return;
  g_shutting_down = true;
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
