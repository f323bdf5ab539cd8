// KTV: the media server and show-control program.

#include "app/ktv_app.h"
#include "app/ktv_command_line.h"
#include "core/ktv_log.h"
#include "platform/display_probe.h"
#include "platform/termination_signals.h"

#include <X11/Xlib.h>
#include <wx/log.h>

#include <cstdio>

int main(int argc, char** argv) {
  // From the first moment on, a termination request is only recorded; the start-up and the running
  // program answer it at a safe point, so nothing is left half-written.
  ktv::platform::install_termination_watch();
  // Before any other X call: media threads make their own GL contexts current on the display.
  XInitThreads();

  const t_start_arguments arguments = parse_start_arguments(start_arguments_of(argc, argv));
  if (arguments.help) {
    std::fputs(start_usage_text().c_str(), stderr);
    return 0;
  }

  const ktv::platform::display_probe display = ktv::platform::probe_display();
  switch (display.state) {
    case ktv::platform::display_state::not_named:
      std::fputs(
          "KTV cannot start: there is no display ($DISPLAY is not set). Start it on a desktop, or with "
          "\"make run\", which starts it on a private display.\n",
          stderr);
      return 1;
    case ktv::platform::display_state::unreachable:
      std::fprintf(stderr, "KTV cannot start: the display \"%s\" cannot be opened.\n", display.name.c_str());
      return 1;
    case ktv::platform::display_state::no_opengl:
    case ktv::platform::display_state::usable:
      break;
  }

  wxDisableAsserts();
  wxLog::SetLogLevel(wxLOG_Info);
  // The toolkit's own start-up errors go to the standard error stream, not into a message box that
  // cannot open before the toolkit runs.
  delete wxLog::SetActiveTarget(new ktv_terminal_log);
  auto* app = new ktvApp;
  if (display.state == ktv::platform::display_state::no_opengl) app->refuse_start_without_opengl(display.name);
  wxApp::SetInstance(app);
  const int code = wxEntry(argc, argv);
  // A termination request during the start-up is a clean end, not a failure.
  if (code != 0 && ktvApp::start_up_was_cancelled()) return 0;
  if (code != 0 && !ktvApp::start_up_began()) {
    // The toolkit itself could not start on the display.
    if (display.state == ktv::platform::display_state::no_opengl) {
      std::fprintf(stderr, "KTV cannot start: the display \"%s\" offers no OpenGL (its server has no GLX extension).\n",
                   display.name.c_str());
    } else {
      std::fprintf(stderr, "KTV cannot start: the window toolkit cannot start on the display \"%s\".\n",
                   display.name.c_str());
    }
  }
  return code;
}
