// KTV: the media server and show-control program.

#include "app/ktv_app.h"

#include <wx/log.h>

int main(int argc, char** argv) {
  wxDisableAsserts();
  wxLog::SetLogLevel(wxLOG_Info);
  wxApp::SetInstance(new ktvApp);
  return wxEntry(argc, argv);
}
