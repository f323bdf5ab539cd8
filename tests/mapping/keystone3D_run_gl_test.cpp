// The real program: on the Keystone tab the operator picks Create, "Keystone 3D", "..." and a cube
// OBJ in the file dialog, then Create; File, "Save as.." stores the show, whose mapping holds the
// 3D element with the cube's path relative to the show, its camera and its slot contents. Opened
// again and saved a second time, the element's record is the same.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "grabber_run_support.h"
#include "mapping_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

const char* const kCube =
    "o cube\nv -1 0 -1\nv 1 0 -1\nv 1 2 -1\nv -1 2 -1\nv -1 0 1\nv 1 0 1\nv 1 2 1\nv -1 2 1\n"
    "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n";

// The Create panel's kind rows (window pixels) and, with "Keystone 3D" chosen, its "..." button
// and the Create button below the 3D settings.
constexpr int kKeystone3DRow = 329;
constexpr int kDotsX = 148, kDotsY = 369, kCreate3DY = 391;

// The mapping of a saved show, unpacked beside it.
std::string unpack_mapping(const std::string& show, const std::string& folder) {
  std::system(
      ("rm -rf '" + folder + "' && unzip -q -d '" + folder + "' '" + show + "' ktv_saved.ktvkeystone2").c_str());
  return folder + "/ktv_saved.ktvkeystone2";
}

// The 3D element's record with the widget ids taken out (they are numbered afresh in every run).
std::string element_record(const std::string& mapping) {
  return output_of("xmllint --xpath '//Keystone2Element3D' '" + mapping + "' | sed -e 's/ id=\"[0-9]*\"//g'");
}

bool save_show_as(program_runner& ktv, const std::string& path) {
  unsigned long window = 0;
  if (!wait_until([&] { return (window = ktv.window_id("^Palcora 7")) != 0; }, 10s)) return false;
  run_xdotool("windowfocus --sync " + std::to_string(window));
  if (!choose_from_menu(18, 12, "Down Down Down Down Return")) return false;
  if (!enter_path_in_file_dialog(ktv, "Select a Lumeranta File", path)) return false;
  return wait_until([&] { return ::access(path.c_str(), R_OK) == 0; }, 40s);
}

TEST(keystone3D_run, a_3D_element_made_in_the_create_panel_is_saved_with_its_model) {
  ASSERT_TRUE(gui_available());
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("keystone3D-run");
  write_file(home + "/models/cube.obj", kCube);
  const std::string show = home + "/start.ktv";
  ASSERT_NO_FATAL_FAILURE(write_show(
      show, [](ktv_keystone2&) {}, kGrabberRunWidth, kGrabberRunHeight));
  const std::string saved = home + "/saved.ktv", again = home + "/again.ktv";
  {
    program_runner ktv("ktv", home);
    write_grabber_run_settings(ktv, "");
    main_window win;
    ASSERT_TRUE(start_with_main_window(ktv, win, {show})) << ktv.stderr_text();
    frame_steps steps(win);
    ASSERT_TRUE(steps.ok());
    steps.seen();
    run_xdotool("windowfocus --sync " + std::to_string(win.id));
    // The Keystone tab; the "Create" header, the single element combo and its "Keystone 3D" row.
    // The tab shows once its panel is drawn where the Create header is; the 3D element's settings
    // show once its "..." button is drawn.
    const wxImage before_tab = win.grab();
    steps.click_at(win.width * 70 / 100 * 7 / 10, win.height - 45);
    ASSERT_TRUE(steps.changed_picture(before_tab, 0, 100, 250, 320, 60s).IsOk()) << "the Keystone tab does not show";
    steps.click_at(60, 145);
    steps.click_at(50, 281);
    const wxImage before_kind = win.grab();
    steps.click_at(70, kKeystone3DRow);
    ASSERT_TRUE(steps.changed_picture(before_kind, kDotsX - 20, kDotsY - 8, kDotsX + 20, kDotsY + 8, 60s).IsOk())
        << "no model button";
    win.grab(home + "/panel.png");
    // "..." opens the model dialog (the program draws no frames while it is open).
    ASSERT_TRUE(click_for_new_window(win.x + kDotsX, win.y + kDotsY)) << "see " << home << "/panel.png";
    ASSERT_TRUE(enter_path_in_file_dialog(ktv, "SVG or OBJ File", home + "/models/cube.obj", 30s))
        << "see " << home << "/panel.png\n"
        << ktv.stderr_text();
    run_xdotool("windowfocus --sync " + std::to_string(win.id));
    steps.seen();
    steps.click_at(40, kCreate3DY);
    win.grab(home + "/created.png");
    ASSERT_TRUE(save_show_as(ktv, saved)) << ktv.stderr_text();
    ASSERT_TRUE(ktv.terminate(20s).has_value());
  }
  const std::string mapping = unpack_mapping(saved, home + "/saved");
  EXPECT_EQ(output_of("xmllint --xpath 'count(//Keystone2Element3D)' '" + mapping + "'"), "1")
      << "see " << home << "/created.png";
  EXPECT_EQ(output_of("xmllint --xpath 'string(//Keystone2Element3D/FilebasedObjectWithHandle3D[1]"
                      "/SelectableGroupMemberOBJObject3D/OBJObject3D/@filename)' '" +
                      mapping + "'"),
            "models/cube.obj");
  EXPECT_EQ(output_of("xmllint --xpath 'count(//Keystone2Element3D/Filebased3DCamera)' '" + mapping + "'"), "1");
  // Slots 1 to 7 from the defaults, and slot 0 (the mixed output) made by the first final pass.
  EXPECT_EQ(
      output_of("xmllint --xpath 'count(//Keystone2Element3D/facet_content/facet_content_slot)' '" + mapping + "'"),
      "8");
  EXPECT_EQ(output_of("xmllint --xpath 'string(//Keystone2Element3D/Keystone2Element/@keystone_element_name)' '" +
                      mapping + "'"),
            "3D Element cube.obj");

  // A restart with the saved show and a second save: the same record.
  {
    program_runner ktv("ktv", home);
    write_grabber_run_settings(ktv, "");
    ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {saved})) << ktv.stderr_text();
    ASSERT_TRUE(main_window_draws(ktv)) << ktv.stderr_text();
    ASSERT_TRUE(save_show_as(ktv, again)) << ktv.stderr_text();
    ASSERT_TRUE(ktv.terminate(20s).has_value());
    EXPECT_EQ(ktv.stderr_text().find("LS00"), std::string::npos) << ktv.stderr_text();
  }
  const std::string second = unpack_mapping(again, home + "/again");
  const std::string first_record = element_record(mapping);
  EXPECT_FALSE(first_record.empty());
  EXPECT_EQ(element_record(second), first_record);
}

}  // namespace
}  // namespace ktv::test
