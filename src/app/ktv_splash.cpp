/*
 * Builds a picture with text on it and shows it in a shaped frame until a timer, a key or mouse
 * press, or close_splash_screen ends it. Each of these calls Close(true), which leads to
 * OnCloseWindow and from there to Destroy. The destructor then clears the shared pointer and the
 * splash-shown flag that the constructor set. GUI thread only, since g_shown_splash has no lock.
 */
#include "app/ktv_splash.h"

#include "core/ktv_configuration.h"
#include "core/ktv_folders.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_program_version.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/region.h>

namespace {

constexpr int kSplashTimeMs = 8000;
constexpr const char* kPictureFile = "splash_PA-70.bmp";

// Paints the picture; nothing else.
class splash_picture : public wxWindow {
 public:
  splash_picture(wxWindow* parent, const wxBitmap& picture)
      : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), picture_(picture) {
    // Tells the toolkit that the paint handler covers the whole window, so no background is erased
    // first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      // The last argument draws through the bitmap's mask, so masked pixels are left untouched.
      if (picture_.IsOk()) dc.DrawBitmap(picture_, 0, 0, true);
    });
  }

 private:
  wxBitmap picture_;
};

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(ktvSplashScreen, wxFrame);

// clang-format off
wxBEGIN_EVENT_TABLE(ktvSplashScreen, wxFrame)
  EVT_TIMER(ktvSplashScreen::kTimerId, ktvSplashScreen::OnNotify)
  EVT_CLOSE(ktvSplashScreen::OnCloseWindow)
wxEND_EVENT_TABLE()
// clang-format on

namespace {
// The splash that is shown, if any (GUI thread).
ktvSplashScreen* g_shown_splash = nullptr;
}  // namespace

ktvSplashScreen::ktvSplashScreen() : timer_(this, kTimerId) {}

ktvSplashScreen::ktvSplashScreen(const wxBitmap& picture, long splash_style, int milliseconds, wxWindow* parent,
                                 wxWindowID id, const wxPoint&, const wxSize&, long style)
    : wxFrame(parent, id, wxEmptyString, wxPoint(0, 0), wxSize(100, 100),
              style | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR, "frame"),
      splash_style_(splash_style),
      milliseconds_(milliseconds),
      timer_(this, kTimerId) {
  set_splash_shown(true);
  g_shown_splash = this;
  // Other windows never take the splash as their parent.
  SetExtraStyle(GetExtraStyle() | wxWS_EX_TRANSIENT);
  // A global filter sees the events of all windows, which is how a press outside the splash can
  // close it. filtering_ records the registration so that it is removed exactly once, either on
  // close or in the destructor.
  wxEvtHandler::AddFilter(this);
  filtering_ = true;
  picture_window_ = new splash_picture(this, picture);
  // Replaces the 100 by 100 starting size, and has to come before centring, which works from the
  // current size.
  SetClientSize(picture.GetWidth(), picture.GetHeight());
  picture_window_->SetSize(GetClientSize());
  if (splash_style_ & centre_on_parent) {
    CentreOnParent();
  } else if (splash_style_ & centre_on_screen) {
    CentreOnScreen();
  }
  // The time runs from construction, even when stay_hidden leaves the showing to the caller.
  if (splash_style_ & close_after_time) timer_.StartOnce(milliseconds_);
  if (!(splash_style_ & stay_hidden)) Show(true);
  picture_window_->SetFocus();
  picture_window_->Update();
}

ktvSplashScreen::~ktvSplashScreen() {
  if (g_shown_splash == this) g_shown_splash = nullptr;
  timer_.Stop();
  if (filtering_) wxEvtHandler::RemoveFilter(this);
  set_splash_shown(false);
}

// Runs before normal event handling. Event_Skip lets that handling continue, so the filter only
// observes the press.
int ktvSplashScreen::FilterEvent(wxEvent& event) {
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_KEY_DOWN || type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN) {
    // Closed later: the press still reaches its own window first.
    CallAfter([this] { Close(true); });
  }
  return Event_Skip;
}

void ktvSplashScreen::OnNotify(wxTimerEvent&) { Close(true); }

void ktvSplashScreen::OnCloseWindow(wxCloseEvent&) {
  timer_.Stop();
  // No further presses are looked at once the splash is going.
  if (filtering_) {
    wxEvtHandler::RemoveFilter(this);
    filtering_ = false;
  }
  // Deletion of a top-level window is deferred, so the object outlives this call for a while;
  // close_splash_screen tests IsBeingDeleted for that interval.
  Destroy();
}

void close_splash_screen() {
  if (g_shown_splash && !g_shown_splash->IsBeingDeleted()) g_shown_splash->Close(true);
}

void ktv_splash_decorate(wxBitmap& picture) {
  {
    // The inner block ends the drawing context before the mask is made, as a bitmap must not be
    // selected into a context while its mask is set.
    wxMemoryDC dc(picture);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    struct line {
      const char* text;
      int y;
      wxColour colour;
      int points;
      wxFontWeight weight;
    };
    // Kept in a named string because the table below holds only a pointer to its characters.
    const std::string version = std::string("Version ") + ktv_program_version;
    const line lines[] = {
        {"Lumeranta", 340, wxColour(120, 120, 120), 16, wxFONTWEIGHT_LIGHT},
        {"Palcora", 364, wxColour(230, 230, 230), 24, wxFONTWEIGHT_BOLD},
        {version.c_str(), 400, wxColour(200, 200, 200), 16, wxFONTWEIGHT_NORMAL},
    };
    for (const line& l : lines) {
      dc.SetFont(wxFont(l.points, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, l.weight));
      dc.SetTextForeground(l.colour);
      dc.DrawText(l.text, 120, l.y);
    }
  }
  // The bitmap takes ownership of the mask. Only exact black becomes transparent, so the grey text
  // colours above stay visible.
  picture.SetMask(new wxMask(picture, *wxBLACK));
}

ktvSplashScreen* show_splash() {
  {
    ktv_singleton_ref<ktv_configuration> config;
    if (!config->get_bool("/windows/misc/", "showsplash", true)) return nullptr;
  }
  wxImage image;
  {
    wxLogNull quiet;  // a missing or unreadable picture gives no window and no message
    if (!image.LoadFile(wxString::FromUTF8(app_relative_path(kPictureFile)), wxBITMAP_TYPE_BMP)) return nullptr;
  }
  wxBitmap picture(image);
  if (!picture.IsOk()) return nullptr;
  ktv_splash_decorate(picture);
  const wxRegion shape(picture);  // the pixels that the black mask leaves

  // Created hidden so that the shape is in place before the window first appears.
  auto* splash = new ktvSplashScreen(
      picture, ktvSplashScreen::centre_on_screen | ktvSplashScreen::close_after_time | ktvSplashScreen::stay_hidden,
      kSplashTimeMs, ktv_host_main_window(), ktvSplashScreen::kWindowId);
  splash->SetShape(shape);
  splash->Show(true);
  // Handles waiting events now, so the window can be painted while start-up has not yet reached
  // the main loop. The argument makes a nested call return quietly.
  if (wxTheApp) wxTheApp->Yield(true);
  return splash;
}
