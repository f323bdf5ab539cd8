// End-to-end with the real program, message boxes off: "Do you want to save the current show?"
// then answers Yes by itself and the log says so. The question comes at the close exactly when a
// save would write the show otherwise than its file holds: not after a fresh start (the pointer
// over the window, Media Settings confirmed, Cache and File Settings cancelled), a load, a save or New
// Show, whichever way the program is closed; and after one change of each kind of the show's
// contents (a playlist cell made an OSC cue through its menu, the preload places cleared, the set's
// patch cleared, the mapping's moved corner reset, the frame rate, a setting the show carries),
// where Yes writes the show's own file in place, without a file dialog. A show saved under a new
// name with "Save as.." is saved there by the question too.

#include "playlist/playlist_run_support.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_show_archive_file.h"
#include "support/ktv_test_env.h"
#include "support/ktv_window_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSaveQuestion = "Save current show: Do you want to save the current show? - answered Yes";
constexpr const char* kShutdownQuestion = "Shutdown: Do you want to shut down ? - answered Yes";

// A mapping of one element over the output whose upper left corner (u 0, v 1) stands at
// (-0.4, 0.45) instead of (-0.5, 0.5).
std::string moved_corner_mapping() {
  std::string pivots;
  int id = 300;
  for (const auto& [u, v] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
    const bool moved = u == 0 && v == 1;
    pivots += "<Keystone2Pivot u_coord=\"" + std::to_string(u) + "\" v_coord=\"" + std::to_string(v) +
              "\"><color r=\"1\" g=\"1\" b=\"1\" a=\"1\"/><Pivot scale=\"1\" transX=\"" +
              (moved ? std::string("-0.4")
               : u   ? "0.5"
                     : "-0.5") +
              "\" transY=\"" +
              (moved ? std::string("0.45")
               : v   ? "0.5"
                     : "-0.5") +
              "\" transZ=\"0\"><Button value=\"0\"><InnerWidget id=\"" + std::to_string(id++) +
              "\"/></Button></Pivot><Animateable/></Keystone2Pivot>";
  }
  return "<LumerantaKeystone2File Version=\"5006\"><Keystone2Element frotation=\"0\" fopacity=\"0.2\" "
         "iprecision=\"10\" inumpivots=\"2\" iscale=\"100\" video_track_number=\"0\" video_layer_number=\"0\" "
         "keystone_element_name=\"A\" helper_texture=\"Video\" helper_texture_size=\"\" bshow_in_uv=\"1\" "
         "construction_mode=\"0\" type=\"0\"><Pivot scale=\"1\" transX=\"0.5\" transY=\"0.5\" transZ=\"0\">"
         "<Button value=\"0\"><InnerWidget id=\"299\"/></Button></Pivot>" +
         pivots + "</Keystone2Element></LumerantaKeystone2File>";
}

// The show of the runs, folder + "/show.ktv": a set of one patch, a preload place that shows a red
// picture, a column of magenta playlist cells and the mapping with the moved corner.
std::string write_show(const std::string& folder) {
  const std::string picture = folder + "/red.png";
  EXPECT_TRUE(write_colour_picture(picture, "red"));
  std::string cells;
  for (int r = 0; r < 12; ++r) {
    cells += "<PlaylistItemNone PreviousPosCol=\"0\" PreviousPosCue=\"" + std::to_string(r) +
             "\" Type=\"0\"><CellColor><color r=\"1\" g=\"0\" b=\"1\" a=\"1\"/></CellColor></PlaylistItemNone>";
  }
  write_file(folder + "/source.kqs",
             "<LumerantaSet_V2_0><Environment><Tracks/><Render/></Environment><LumerantaPatch_V2_0 title=\"Intro\" "
             "fade_in_mode=\"fade\" fade_in_time=\"2000\" load_patch_indexed=\"1\" keep_running=\"0\"><Track><Layer "
             "positioninstack=\"0\"/></Track></LumerantaPatch_V2_0></LumerantaSet_V2_0>");
  write_file(folder + "/source.ktvpreload", "<lumeranta_preload_file version=\"5006\">" +
                                                description(0, picture, 5000) + "<tabs><first_tab/></tabs>" +
                                                "</lumeranta_preload_file>");
  write_file(folder + "/source.ktvplaylist",
             "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>"
             "<PlaylistContainerCol>" +
                 cells + "</PlaylistContainerCol></LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>");
  write_file(folder + "/source.ktvkeystone2", moved_corner_mapping());
  const std::string show = folder + "/show.ktv";
  std::string error;
  EXPECT_TRUE(write_show_archive_of(show,
                                    {{"*.kqs", folder + "/source.kqs"},
                                     {"*.ktvpreload", folder + "/source.ktvpreload"},
                                     {"*.ktvplaylist", folder + "/source.ktvplaylist"},
                                     {"*.ktvkeystone2", folder + "/source.ktvkeystone2"}},
                                    error))
      << error;
  return show;
}

// A member of the show archive as it is now, unpacked.
std::string member(const std::string& show, const std::string& name) {
  return command_output("unzip -p '" + show + "' '" + name + "'");
}

std::string window_title(const main_window& win) {
  std::string title = run_xdotool("getwindowname " + std::to_string(win.id));
  while (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

// The title names the file, and once the show has settled it does not say it is changed.
bool title_says_saved(const main_window& win, const std::string& file) {
  return wait_until(
      [&] {
        const std::string title = window_title(win);
        return title.find(file) != std::string::npos && !title.empty() && title.back() != '*';
      },
      30s);
}

// The close box, then the end of the program (a file dialog that opened would keep it running).
::testing::AssertionResult closes(program_runner& ktv, const main_window& win) {
  if (!press_close_box(win.id)) return ::testing::AssertionFailure() << "the close box";
  if (!ktv.wait_for_exit(90s).has_value())
    return ::testing::AssertionFailure() << "still running\n" << ktv.stderr_text();
  return ::testing::AssertionSuccess();
}

// Starts the program (on the show, when one is given) with the Playlist tab in front.
void start(program_runner& ktv, main_window& win, const std::string& show) {
  write_file(ktv.settings_folder() + "/config/config.xml", show_run_settings(1));
  ASSERT_TRUE(start_with_main_window(ktv, win, show.empty() ? std::vector<std::string>{} : std::vector{show}))
      << ktv.stderr_text();
  ASSERT_TRUE(main_window_draws(ktv)) << ktv.stderr_text();
  if (!show.empty()) {
    // A show with preload places opens on the Preload tab: the Playlist tab, the second of the five
    // along the editor's foot.
    run_xdotool("windowfocus --sync " + std::to_string(win.id));
    frame_steps steps(win);
    ASSERT_TRUE(steps.ok());
    steps.click_at(win.width * 21 / 100, win.height * 937 / 1000);
    ASSERT_TRUE(wait_until([&] { return !magenta_cells(win.grab()).empty(); }, 30s)) << ktv.stderr_text();
  }
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
}

TEST(save_question_run, a_show_nobody_changed_closes_without_the_save_question) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const struct {
    const char* what;
    bool with_show;
    std::function<void(program_runner&, const main_window&, const std::string& show)> before_closing;
    bool by_file_exit;
  } rows[] = {
      {"a fresh start, the pointer over the window, Media Settings confirmed, Cache and File Settings cancelled", false,
       [](program_runner& ktv, const main_window& win, const std::string&) {
         win.move(400, 300);
         win.move(420, 320);
         keys("ctrl+2");
         ASSERT_TRUE(focus(ktv, "Media Settings")) << ktv.stderr_text();
         keys("Return");
         ASSERT_TRUE(gone(ktv, "Media Settings"));
         run_xdotool("windowfocus --sync " + std::to_string(win.id));
         keys("ctrl+6");
         ASSERT_TRUE(focus(ktv, "Cache and File Settings")) << ktv.stderr_text();
         keys("Escape");
         ASSERT_TRUE(gone(ktv, "Cache and File Settings"));
       },
       false},
      {"a loaded show, the pointer over its cells", true,
       [](program_runner&, const main_window& win, const std::string& show) {
         const t_rect cells = magenta_cells(win.grab());
         win.move((cells.x1 + cells.x2) / 2, (cells.y1 + cells.y2) / 2);
         win.move(400, 300);
         EXPECT_TRUE(title_says_saved(win, show)) << window_title(win);
       },
       false},
      {"a loaded show saved with Ctrl+S, closed with File > Exit", true,
       [](program_runner& ktv, const main_window& win, const std::string& show) {
         const int64_t loaded = modified_ns(show);
         keys("ctrl+s");
         ASSERT_TRUE(wait_until([&] { return modified_ns(show) != loaded; }, 30s)) << ktv.stderr_text();
         EXPECT_TRUE(title_says_saved(win, show)) << window_title(win);
       },
       true},
      {"a loaded show, then New Show", true,
       [](program_runner& ktv, const main_window& win, const std::string& show) {
         ASSERT_TRUE(choose_menu_entry(win, 0, 1)) << "File > New Show";
         ASSERT_TRUE(wait_until([&] { return magenta_cells(win.grab()).empty(); }, 30s)) << ktv.stderr_text();
         EXPECT_TRUE(title_says_saved(win, show)) << "the new show is not changed: " << window_title(win);
       },
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string home = fresh_folder("save-question-unchanged");
    const std::string show = r.with_show ? write_show(home) : std::string();
    program_runner ktv("ktv", home);
    main_window win;
    ASSERT_NO_FATAL_FAILURE(start(ktv, win, show));
    ASSERT_NO_FATAL_FAILURE(r.before_closing(ktv, win, show));
    if (r.by_file_exit) {
      run_xdotool("windowfocus --sync " + std::to_string(win.id));
      ASSERT_TRUE(choose_menu_entry(win, 0, 9)) << "File > Exit";
      ASSERT_TRUE(ktv.wait_for_exit(90s).has_value()) << ktv.stderr_text();
    } else {
      ASSERT_TRUE(closes(ktv, win));
    }
    const std::string log = ktv.stderr_text();
    EXPECT_NE(log.find(kShutdownQuestion), std::string::npos) << log;
    if (std::string(r.what).find("New Show") == std::string::npos) {
      EXPECT_EQ(log.find("Do you want to save the current show?"), std::string::npos) << log;
    } else {
      // New Show asks once for itself; the close does not ask again.
      const size_t first = log.find(kSaveQuestion);
      ASSERT_NE(first, std::string::npos) << log;
      EXPECT_EQ(log.find(kSaveQuestion, first + 1), std::string::npos) << log;
    }
  }
}

TEST(save_question_run, one_change_of_each_kind_asks_and_yes_saves_the_show_in_place) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const struct {
    const char* what;
    const char* part;  // as the log names it
    std::function<void(program_runner&, const main_window&)> change;
    const char* member;
    std::function<bool(const std::string& saved)> saved_has_it;
  } rows[] = {
      {"a playlist cell made an OSC cue through its menu", "playlist",
       [](program_runner& ktv, const main_window& win) {
         frame_steps steps(win);
         ASSERT_TRUE(steps.ok());
         const t_rect cells = magenta_cells(win.grab());
         t_rect first = cells;
         first.y2 = first.y1 + 10;
         wxImage plain;
         std::string why;
         EXPECT_FALSE(choose_input_output_conversion(win, steps, first, 4, plain, why).empty()) << why << "\n"
                                                                                                << ktv.stderr_text();
       },
       "ktv_saved.ktvplaylist",
       [](const std::string& saved) { return saved.find("<PlaylistItemSendOSC") != std::string::npos; }},
      {"the preload places cleared (Preload > Clear Preload)", "preloads",
       [](program_runner&, const main_window& win) { ASSERT_TRUE(choose_menu_entry(win, 2, 4)); },
       "ktv_saved.ktvpreload",
       [](const std::string& saved) {
         return saved.find("<lumeranta_preload_file") != std::string::npos &&
                saved.find("<clipdescription") == std::string::npos;
       }},
      {"the set's patch cleared (Set > Clear Set)", "set",
       [](program_runner&, const main_window& win) { ASSERT_TRUE(choose_menu_entry(win, 1, 4)); }, "ktv_saved.kqs",
       [](const std::string& saved) {
         return saved.find("<LumerantaSet_V2_0") != std::string::npos &&
                saved.find("<LumerantaPatch_V2_0") == std::string::npos;
       }},
      {"the mapping's moved corner reset (Keystone > Reset Keystone)", "mapping",
       [](program_runner&, const main_window& win) { ASSERT_TRUE(choose_menu_entry(win, 4, 1)); },
       "ktv_saved.ktvkeystone2",
       [](const std::string& saved) {
         return saved.find("<LumerantaKeystone2File") != std::string::npos &&
                saved.find("transX=\"-0.4\"") == std::string::npos;
       }},
      {"the frame rate, a setting the show carries (Ctrl+5)", "settings",
       [](program_runner& ktv, const main_window&) {
         keys("ctrl+5");
         ASSERT_TRUE(focus(ktv, "Stability and Performance")) << ktv.stderr_text();
         keys("ctrl+Next Home Return");
         ASSERT_TRUE(gone(ktv, "Stability and Performance"));
       },
       "config.xml", [](const std::string& saved) { return saved.find("framerate=\"1\"") != std::string::npos; }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string home = fresh_folder("save-question-changed");
    const std::string show = write_show(home);
    program_runner ktv("ktv", home);
    main_window win;
    ASSERT_NO_FATAL_FAILURE(start(ktv, win, show));
    ASSERT_TRUE(title_says_saved(win, show)) << window_title(win);
    const int64_t loaded = modified_ns(show);
    ASSERT_NO_FATAL_FAILURE(r.change(ktv, win));
    run_xdotool("windowfocus --sync " + std::to_string(win.id));
    ASSERT_TRUE(closes(ktv, win));
    const std::string log = ktv.stderr_text();
    EXPECT_NE(log.find(kSaveQuestion), std::string::npos) << log;
    EXPECT_NE(log.find("The show differs from its file in: " + std::string(r.part)), std::string::npos) << log;
    EXPECT_NE(modified_ns(show), loaded) << "written in place";
    EXPECT_TRUE(r.saved_has_it(member(show, r.member))) << member(show, r.member);
  }
}

TEST(save_question_run, a_show_saved_as_a_new_file_is_saved_there_by_the_question) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("save-question-save-as");
  program_runner ktv("ktv", home);
  main_window win;
  ASSERT_NO_FATAL_FAILURE(start(ktv, win, {}));
  // File > "Save as..", the fourth entry, and the show's file dialog.
  const std::string show = home + "/named.ktv";
  ASSERT_TRUE(choose_menu_entry(win, 0, 4));
  ASSERT_TRUE(enter_path_in_file_dialog(ktv, "Select a Lumeranta File", show, 40s)) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return modified_ns(show) > 0; }, 40s)) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("Select a Lumeranta File") == 0; }, 20s));
  const int64_t saved = modified_ns(show);
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  keys("ctrl+5");
  ASSERT_TRUE(focus(ktv, "Stability and Performance")) << ktv.stderr_text();
  keys("ctrl+Next Home Return");
  ASSERT_TRUE(gone(ktv, "Stability and Performance"));
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  ASSERT_TRUE(closes(ktv, win));
  EXPECT_NE(ktv.stderr_text().find(kSaveQuestion), std::string::npos) << ktv.stderr_text();
  EXPECT_NE(modified_ns(show), saved);
  EXPECT_NE(member(show, "config.xml").find("framerate=\"1\""), std::string::npos) << member(show, "config.xml");
}

}  // namespace
}  // namespace ktv::test
