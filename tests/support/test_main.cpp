// The main of every test program: a sandbox of folders per process, then the GUI toolkit when the
// program's tests need it, then the tests.

#include "app/ktv_app.h"
#include "media/ktv_compressthread.h"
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
  ::testing::InitGoogleTest(&argc, argv);

  std::string root = (fs::temp_directory_path() / ("ktv-test-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(root.data())) return 2;
  ktv::test::sandbox_storage() = root;
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
    const std::string folder = root + "/" + var;
    fs::create_directories(folder);
    ::setenv(var, folder.c_str(), 1);
  }
  // The program's own folder (where it keeps dome maps, staged shaders and the like) is the working
  // folder: each test process has one of its own, so that tests running side by side never share it.
  const std::string program_folder = root + "/program";
  fs::create_directories(program_folder);
  if (::chdir(program_folder.c_str()) != 0) return 2;

  // Picture folders that tests open compress with the stored settings without asking; the tests of
  // the question put the dialog back.
  set_compression_asker([](const t_compression_question& q) {
    return t_compression_choice{true, q.quality, q.fps_index};
  });

  int result;
  const bool want_gui = &ktv_test_gui_wanted != nullptr && ktv_test_gui_wanted;
  // A toolkit assertion must never open a dialog that waits for somebody; the program itself
  // switches them off in the same way.
  wxDisableAsserts();
  if (want_gui) {
    // The application object is the program's own, without its start-up sequence.
    wxApp::SetInstance(new ktvApp);
    // The display answers first (a server may still be starting, or resetting after its last
    // client left); that connection stays open until the toolkit has its own, since closing it first
    // could make the server reset under the toolkit's connection.
    _XDisplay* display = ktv::platform::open_x_display();
    ktv::test::g_gui = display && wxEntryStart(argc, argv);
    if (display) XCloseDisplay(display);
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
