#pragma once
// The splash window shown during start-up.

#include <wx/frame.h>

class ktvSplashScreen : public wxFrame {
 public:
  using wxFrame::wxFrame;
};

// Shows the splash window when splash screens are switched on; null otherwise.
ktvSplashScreen* show_splash();
