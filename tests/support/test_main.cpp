// The main of every test program: a sandbox of folders per process, then the GUI toolkit when the
// program's tests need it, then the tests.

#include "app/ktv_app.h"
#include "platform/x11_display.h"
#include "support/ktv_test_env.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

extern const bool ktv_test_gui_wanted __attribute__((weak));

namespace ktv::test {
std::string& sandbox_storage();
namespace {
bool g_gui = false;
}
bool gui_available() { return g_gui; }
}  // namespace ktv::test

int main(int argc, char** argv) {
  XInitThreads();  // media threads make their own GL contexts current on the display
  namespace fs = std::filesystem;
  // Kept for a fresh start of this program (below): the test framework takes its own options out.
  std::vector<char*> original_argv(argv, argv + argc);
  original_argv.push_back(nullptr);
  ::testing::InitGoogleTest(&argc, argv);

  std::string root = (fs::temp_directory_path() / ("ktv-test-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(root.data())) return 2;
  ktv::test::sandbox_storage() = root;
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
    const std::string folder = root + "/" + var;
    fs::create_directories(folder);
    ::setenv(var, folder.c_str(), 1);
  }

  int result;
  const bool want_gui = &ktv_test_gui_wanted != nullptr && ktv_test_gui_wanted;
  // A toolkit assertion must never open a dialog that waits for somebody; the program itself
  // switches them off in the same way.
  wxDisableAsserts();
  if (want_gui) {
    // The application object is the program's own, without its start-up sequence.
    wxApp::SetInstance(new ktvApp);
    // A display server busy with many test programs starting at once may refuse a connection for a
    // moment: the toolkit starts once the display answers.
    bool reachable = false;
    if (_XDisplay* display = ktv::platform::open_x_display()) {
      XCloseDisplay(display);
      reachable = true;
    }
    ktv::test::g_gui = reachable && wxEntryStart(argc, argv);
    // The toolkit cannot be started a second time in one process. A display server busy with many
    // test programs at once may refuse it for a moment: the program then starts afresh, three times
    // at most, before its tests report the display as missing.
    if (!ktv::test::g_gui && std::getenv("DISPLAY")) {
      const char* tries_text = std::getenv("KTV_TEST_GUI_TRIES");
      const int tries = tries_text ? std::atoi(tries_text) : 0;
      if (tries < 3) {
        std::error_code ec;
        fs::remove_all(root, ec);
        ::setenv("KTV_TEST_GUI_TRIES", std::to_string(tries + 1).c_str(), 1);
        ::usleep(300 * 1000);
        ::execv("/proc/self/exe", original_argv.data());
      }
    }
    // Notices of the tests go to the standard error stream, never into message boxes.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    result = RUN_ALL_TESTS();
    if (ktv::test::g_gui) wxEntryCleanup();
  } else {
    wxInitializer init;
    result = RUN_ALL_TESTS();
  }

  std::error_code ec;
  if (!std::getenv("KTV_TEST_KEEP_SANDBOX")) fs::remove_all(root, ec);
  return result;
}
