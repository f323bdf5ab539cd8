#pragma once
// The splash window shown during start-up: a borderless picture with the product name and version,
// shaped so that its pure black pixels are holes, on top of the screen centre. It closes itself after
// its time or at the first key or mouse press anywhere in the program (the press still goes on to its
// window). While it exists, errors are logged as notices.

#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/timer.h>

class ktvSplashScreen : public wxFrame, public wxEventFilter {
 public:
  // Splash style bits.
  enum : long { centre_on_parent = 1, centre_on_screen = 2, close_after_time = 4, stay_hidden = 8 };
  static constexpr int kTimerId = 9999;
  static constexpr int kWindowId = 6012;

  ktvSplashScreen();  // for creation by class name; shows nothing
  ktvSplashScreen(const wxBitmap& picture, long splash_style, int milliseconds, wxWindow* parent, wxWindowID id,
                  const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                  long style = wxFRAME_SHAPED | wxSTAY_ON_TOP | wxBORDER_NONE);
  ~ktvSplashScreen() override;

  int FilterEvent(wxEvent& event) override;

 private:
  void OnNotify(wxTimerEvent& event);
  void OnCloseWindow(wxCloseEvent& event);

  long splash_style_ = 0;
  int milliseconds_ = 0;
  wxWindow* picture_window_ = nullptr;
  wxTimer timer_;
  bool filtering_ = false;
  wxDECLARE_DYNAMIC_CLASS(ktvSplashScreen);
  wxDECLARE_EVENT_TABLE();
};

// Draws the product name, edition and version onto the picture and gives it the black mask.
void ktv_splash_decorate(wxBitmap& picture);
// Shows the splash window when "/windows/misc/" "showsplash" is on and the picture loads; null
// otherwise (also when there is no display to show it on).
ktvSplashScreen* show_splash();
// Closes the splash window now when it is still shown (the program is ending: a top-level window
// left standing would keep the program's loop running until its time is over).
void close_splash_screen();
