// KTV: the media server and show-control program.

#include "app/ktv_app.h"

#include <X11/Xlib.h>
#include <wx/log.h>

int main(int argc, char** argv) {
  XInitThreads();  // media threads make their own GL contexts current on the display
  wxDisableAsserts();
  wxLog::SetLogLevel(wxLOG_Info);
  wxApp::SetInstance(new ktvApp);
  return wxEntry(argc, argv);
}
