// The real program plays the cues that act on the program and the computer, on loopback only: a
// show whose rows are a Javascript cue (prints to the console, which the operator has opened, and
// sends OSC seen by oscdump), a live System Command that starts a fake program in its own folder
// (allowed on this computer by the Stability setting) and a Load Show cue whose second show then
// plays its own first row after the auto-play delay, which "info" reads off a fader. Loading the
// first show ran nothing. A System Command cell made from the cell menu, its program (in a folder
// with a blank) chosen in the file dialog and its dry run switched off in its editor, runs the
// program when its row plays.
#include "editor/ktv_showarchive.h"
#include "playlist_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_playlist_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_show_archive_file.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

std::string attribute_text(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"')
      out += "&quot;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '\'')
      out += "&apos;";
    else
      out += c;
  }
  return out;
}

TEST(system_cues_run, a_script_a_program_and_a_second_show_run_from_their_rows) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("system-cues-run");
  const uint16_t peer_port = free_tcp_port();
  oscdump peer(peer_port, home + "/peer.txt");
  ASSERT_GT(peer.pid, 0);

  // The fake program, in a folder with a blank in its name: its arguments and working folder.
  const std::string bin = home + "/fake bin";
  std::filesystem::create_directories(bin);
  const std::string out = home + "/argv.txt";
  write_file(bin + "/record", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out +
                                  ".tmp'\npwd >> '" + out + ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n");
  ::chmod((bin + "/record").c_str(), 0755);
  const std::string work = home + "/work";
  std::filesystem::create_directories(work);

  // The second show: its first row moves the first track's fader through a DMX mapping.
  const std::string second = home + "/second";
  std::filesystem::create_directories(second);
  write_file(
      second + "/s.ktvplaylist",
      one_column_playlist(
          "<PlaylistItemIo IOCommand=\"dmx 1/1 0.3\" PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"5\"/>", 2));
  write_file(second + "/f.dmxmappings",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<config0>\n <iomapline keyA=\"0\" "
             "keyB=\"1\" receiver=\"/ktv/track/1/Fader\" delta=\"0\" time=\"0\" type=\"1\"/>\n</config0>\n");
  std::string error;
  const std::string second_show = second + "/second.ktv";
  ASSERT_TRUE(write_show_archive_of(
      second_show, {{"*.ktvplaylist", second + "/s.ktvplaylist"}, {"*.dmxmappings", second + "/f.dmxmappings"}}, error))
      << error;

  const std::string script = "print_console('cue script ran'); ktv.send_osc('127.0.0.1', " + std::to_string(peer_port) +
                             ", '/cue/script', 'i', '7');";
  const std::string command = "'" + bin + "/record' \"two words\" it\\'s";
  const std::string first = home + "/first";
  std::filesystem::create_directories(first);
  const std::string show = write_show_of_playlist(
      first,
      playlist_file_of(
          {"<PlaylistItemJavaScript JavaScriptSource=\"" + attribute_text(script) + "\" JavaScriptSourceOnStart=\"" +
           attribute_text("ktv.send_osc('127.0.0.1', " + std::to_string(peer_port) + ", '/cue/start', 'i', '1');") +
           "\" PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"22\"/>"
           "<PlaylistItemSysCommand SystemCommandExecutable=\"" +
           attribute_text(command) + "\" SystemCommandWorkingDirectory=\"" + attribute_text(work) +
           "\" OnlyDoDryRun=\"0\" PreviousPosCol=\"0\" PreviousPosCue=\"1\" Type=\"14\"/>"
           "<PlaylistItemLoadShow ShowFile=\"" +
           attribute_text(second_show) +
           "\" AutoPlay=\"1\" AutoPlayDelay=\"300\" PreviousPosCol=\"0\" PreviousPosCue=\"2\" Type=\"19\"/>" +
           empty_cell(0, 3)},
          4),
      error);
  ASSERT_FALSE(show.empty()) << error;

  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
             "<stability open_error_message_boxes=\"0\" cue_system_commands_live=\"1\"/>"
             "<windows><misc showsplash=\"0\"><editor last_active_tab=\"1\"/></misc></windows>"
             "<osc receive=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"0\"/></osc>"
             "</Configuration0></LumerantaConfiguration20>\n");
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show})) << ktv.stderr_text();
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);
  const int port = ktv.osc_port("receiving");
  osc_info info(port, replies);
  const auto fader = [&] { return info.ask("/ktv/track/1/Fader"); };
  ASSERT_TRUE(wait_until([&] { return fader() >= 0; }, 60s)) << "the program answers" << ktv.stderr_text();
  EXPECT_FALSE(peer.shows("/cue/start")) << "loading the show ran its go-to-start script";
  EXPECT_FALSE(std::filesystem::exists(out)) << "loading the show ran its command";

  // The operator opens the console; the script's line then changes what it shows.
  main_window window;
  ASSERT_TRUE(find_main_window(ktv, window));
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  run_xdotool("key --delay 40 ctrl+shift+j");
  ASSERT_TRUE(wait_until([&] { return window_with_title_exists("^Javascript Console$", ktv.pid()); }, 15s));
  const unsigned long console_id =
      std::strtoul(command_output("xdotool search --onlyvisible --pid " + std::to_string(ktv.pid()) +
                                  " --name '^Javascript Console$' | head -1")
                       .c_str(),
                   nullptr, 10);
  int cx = 0, cy = 0, cw = 0, ch = 0;
  ASSERT_TRUE(window_geometry(console_id, cx, cy, cw, ch) && cw > 20 && ch > 20) << console_id;
  // The console as it stands once drawn: two grabs alike.
  wxImage console_before;
  ASSERT_TRUE(wait_until(
      [&] {
        console_before = grab_screen(cx, cy, cw, ch);
        std::this_thread::sleep_for(300ms);
        return changed(console_before, grab_screen(cx, cy, cw, ch), 0, 0, cw, ch).empty();
      },
      15s));

  // Row 0: the script (the go-to-start that comes first runs its own script, which the operator's
  // move of the current row asks for).
  oscsend(port, "/ktv/playlist/gotostart f 0");
  EXPECT_TRUE(wait_until([&] { return peer.shows("/cue/start"); }, 20s)) << peer.text() << ktv.stderr_text();
  oscsend(port, "/ktv/playlist/play f 0");
  EXPECT_TRUE(wait_until([&] { return peer.shows("/cue/script"); }, 20s)) << peer.text() << ktv.stderr_text();
  EXPECT_TRUE(
      wait_until([&] { return !changed(console_before, grab_screen(cx, cy, cw, ch), 0, 0, cw, ch).empty(); }, 15s))
      << "the script's print shows in the console";

  // Row 1: the program, its arguments as written, in its own folder.
  oscsend(port, "/ktv/playlist/play f 0");
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(out); }, 20s)) << ktv.stderr_text();
  EXPECT_EQ(read_file(out), "two words\nit's\n" + work + "\n");

  // Row 2: the second show loads and plays its first row after 300 ms.
  oscsend(port, "/ktv/playlist/play f 0");
  EXPECT_TRUE(wait_until([&] { return std::fabs(fader() - 0.3) < 1e-3; }, 30s)) << replies.text() << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
  for (const char* code : {"LS002", "PL005", "PL006", "PL015", "PL016", "javascript compile error"}) {
    EXPECT_EQ(ktv.stderr_text().find(code), std::string::npos) << code << ": " << ktv.stderr_text();
  }
}

TEST(system_cues_run, a_system_command_cell_made_from_the_cell_menu_runs_its_program) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("system-command-cell");
  // A folder with a blank in its name: the chosen program is still the program as a whole.
  const std::string tools = home + "/show tools";
  std::filesystem::create_directories(tools);
  const std::string out = home + "/ran.txt";
  write_file(tools + "/record", "#!/bin/sh\npwd > '" + out + ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n");
  ::chmod((tools + "/record").c_str(), 0755);
  const std::string source = home + "/source.ktvplaylist";
  write_file(source, one_column_playlist("<PlaylistItemNone PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"0\">"
                                         "<CellColor><color r=\"1\" g=\"0\" b=\"1\" a=\"1\"/></CellColor>"
                                         "</PlaylistItemNone>",
                                         3));
  const std::string show = home + "/show.ktv";
  std::string error;
  ASSERT_TRUE(write_show_archive_of(show, "*.ktvplaylist", source, error)) << error;
  program_runner ktv("ktv", home);
  main_window win;
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
             "<stability open_error_message_boxes=\"0\" cue_system_commands_live=\"1\"/><osc receive=\"1\"/>"
             "<windows><misc showsplash=\"0\"><editor last_active_tab=\"1\"/></misc>"
             "<out showoutwin=\"1\" posX=\"0\" posY=\"700\" sizeX=\"160\" sizeY=\"90\"/></windows>"
             "</Configuration0></LumerantaConfiguration20>\n");
  ASSERT_TRUE(start_with_main_window(ktv, win, {show})) << ktv.stderr_text();
  const int osc = ktv.osc_port("receiving");
  t_rect cell;
  ASSERT_TRUE(wait_until([&] { return !(cell = magenta_cells(win.grab())).empty(); }, 30s)) << ktv.stderr_text();
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  steps.seen();
  cell = magenta_cells(win.grab());

  // "System Command" is the fourth entry of "Input/Output"; its editor's first row is the program's
  // button, which opens the file dialog; the dry-run switch is the third row.
  wxImage plain;
  std::string why;
  const t_rect editor = choose_input_output_conversion(win, steps, cell, 3, plain, why);
  ASSERT_FALSE(editor.empty()) << why;
  const int left = editor.x1, first_row = editor.y1 + 14 + 22;
  // The press and the release in frames of their own; the dialog then holds the frames, so the
  // release is not a frame step.
  steps.move(left + 60, first_row);
  steps.press();
  run_xdotool("mouseup 1");
  unsigned long dialog = 0;
  ASSERT_TRUE(wait_until([&] { return (dialog = ktv.window_id("^Choose a file of type$")) != 0; }, 20s))
      << ktv.stderr_text();
  run_xdotool("windowfocus --sync " + std::to_string(dialog));
  run_xdotool("type --delay 30 '" + tools + "/record'");
  run_xdotool("key --delay 100 Return");
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("^Choose a file of type$") == 0; }, 20s));
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  steps.seen();

  // Still a dry run: playing the row only shows the command (the box answers by itself here).
  const auto play_row = [&] {
    oscsend(osc, "/ktv/playlist/gotostart f 0");
    oscsend(osc, "/ktv/playlist/play f 0");
  };
  ASSERT_TRUE(wait_until(
      [&] {
        play_row();
        return ktv.stderr_text().find(tools + "/record") != std::string::npos;
      },
      20s))
      << "the chosen program is the cell's command " << ktv.stderr_text();
  EXPECT_FALSE(std::filesystem::exists(out)) << "a dry run started it";

  steps.click_at(left + 10, first_row + 2 * 23);
  steps.seen();
  EXPECT_TRUE(wait_until(
      [&] {
        play_row();
        return std::filesystem::exists(out);
      },
      20s))
      << ktv.stderr_text();
  EXPECT_EQ(read_file(out), tools + "\n") << "the chosen file's folder is the working folder";
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

// Boxes on: a live Shutdown cue ends the program with nobody at the window, asking nothing.
TEST(system_cues_run, a_shutdown_cue_closes_the_program_without_a_question) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("shutdown-cue-run");
  std::string error;
  const std::string show = write_show_of_playlist(
      home,
      one_column_playlist("<PlaylistItemShutdown SoftwareShutdown=\"0\" SystemShutdown=\"0\" DoSoftware=\"1\" "
                          "DoSystem=\"0\" OnlyDryRun=\"0\" PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"18\"/>",
                          2),
      error);
  ASSERT_FALSE(show.empty()) << error;
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
             "<stability open_error_message_boxes=\"1\"/><windows><misc showsplash=\"0\"/></windows>"
             "<osc receive=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"0\"/></osc>"
             "</Configuration0></LumerantaConfiguration20>\n");
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 40s, {show})) << ktv.stderr_text();
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);
  osc_info info(ktv, replies);
  ASSERT_TRUE(info.answers("/ktv/playlist", 60s)) << ktv.stderr_text();
  oscsend(ktv.osc_port("receiving"), "/ktv/playlist/play f 0");
  const std::optional<int> ended = ktv.wait_for_exit(60s);
  EXPECT_TRUE(ended.has_value()) << "still running; windows: " << ktv.window_id("^Shutdown$") << "\n"
                                 << ktv.stderr_text();
  if (!ended) EXPECT_TRUE(ktv.terminate(30s).has_value());
}

}  // namespace
}  // namespace ktv::test
