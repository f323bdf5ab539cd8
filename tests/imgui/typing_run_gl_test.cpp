// End-to-end: keys typed faster than the program draws its frames. The real program runs at 8 frames
// per second (the rate a busy show reaches on a slow machine) with its file browser in a folder whose
// name ends in 20 letters; in the browser's path field 20 BackSpaces 30 ms apart and a letter make
// the path of another folder, which the browser then lists (and keeps at the end); the row menu's
// "Rename files" field takes a name that a Return tap of 30 ms commits, renaming the folder on disk.

#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

using namespace std::chrono_literals;

namespace ktv::test {
namespace {

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// How many pixels of the rectangle are bright (text on the program's dark panels).
int bright(const wxImage& image, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = std::max(0, y0); y < y1 && y < image.GetHeight(); ++y) {
    for (int x = std::max(0, x0); x < x1 && x < image.GetWidth(); ++x) {
      if (image.GetRed(x, y) > 200 && image.GetGreen(x, y) > 200 && image.GetBlue(x, y) > 200) ++count;
    }
  }
  return count;
}

TEST(typing_run, keys_faster_than_the_frames_all_reach_the_fields) {
  ASSERT_TRUE(gui_available());
  private_x_display display(private_x_display::holder::connection, "1600x1000x24");
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("typing-run");
  // 20 BackSpaces and a "d" turn the first folder's path into the second's; 19 or 21 do not.
  const std::string start = home + "/abcdefghijklmnopqrstuv", target = home + "/abd";
  ASSERT_EQ(std::system(("mkdir -p '" + start + "' '" + target + "/take'").c_str()), 0);

  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
             "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"><preload "
             "do_intro_tutorial=\"0\"/></misc><mainV7 rememberorspecify=\"1\" lastposX=\"0\" lastposY=\"0\" "
             "lastsizeX=\"1400\" lastsizeY=\"900\"/></windows><performance framerate=\"8\"/><filebrowser lastpath=\"" +
                 start + "\"/></Configuration0></LumerantaConfiguration20>\n");
  main_window win;
  ASSERT_TRUE(start_with_main_window(ktv, win)) << ktv.stderr_text();
  ASSERT_TRUE(main_window_draws(ktv));
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  // The right column's "File Browser" tab, then its path field, the cursor at the field's end.
  const int column_x = win.width * 7 / 10;
  steps.click_at(column_x + 204, 35);
  steps.click_at(column_x + 120, 105);
  steps.key("End");
  std::string backspaces;
  for (int i = 0; i < 20; ++i) backspaces += " BackSpace";
  run_xdotool("key --delay 30" + backspaces);
  run_xdotool("key d");
  // The browser lists the folder the field names: its one row under "..".
  const int row_y = 166;
  ASSERT_TRUE(
      wait_until([&] { return bright(win.grab(), column_x + 10, row_y - 6, column_x + 200, row_y + 6) > 30; }, 30s))
      << "the field names " << target << " (see typed.png)" << win.grab(home + "/typed.png").IsOk() << "\n"
      << ktv.stderr_text();

  // "Rename files", the row menu's fourth entry; the popup's field takes the keyboard with the name
  // selected, so the typed name replaces it; a Return tap shorter than a frame commits it.
  steps.move(column_x + 60, row_y);
  const wxImage plain = win.grab();
  steps.click(3);
  ASSERT_TRUE(steps.changed_picture(plain, column_x + 56, row_y - 4, column_x + 356, row_y + 200).IsOk())
      << "the row's menu opened";
  const wxImage menu = win.grab();
  steps.click_at(column_x + 90, row_y + 64);
  ASSERT_TRUE(steps.changed_picture(menu, 0, 0, win.width, win.height).IsOk()) << "the rename popup opened";
  steps.type("done");
  run_xdotool("keydown Return sleep 0.03 keyup Return");
  EXPECT_TRUE(wait_until([&] { return is_folder(target + "/done"); }, 30s))
      << "the Return tap committed the name (see renamed.png)" << win.grab(home + "/renamed.png").IsOk() << "\n"
      << ktv.stderr_text();
  EXPECT_FALSE(is_folder(target + "/take"));

  ASSERT_TRUE(ktv.terminate(30s).has_value());
  const std::string settings = read_file(ktv.settings_folder() + "/config/config.xml");
  EXPECT_NE(settings.find("lastpath=\"" + target + "\""), std::string::npos)
      << "the browser stayed in " << target << "\n"
      << settings;
}

}  // namespace
}  // namespace ktv::test
