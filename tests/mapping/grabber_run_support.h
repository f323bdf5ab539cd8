#pragma once
// What the grabbers' end-to-end runs share: a show whose one element over the whole output shows the
// white raster tinted (255, 128, 64) by its pivot colours, and the operator's steps that make a
// grabber in the Keystone tab's Create panel and select it (in the main window's first size).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "mapping/ktv_keystone2.h"
#include "mapping_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"

namespace ktv::test {

constexpr int kGrabberRunWidth = 320, kGrabberRunHeight = 180;

inline void write_tinted_show(const std::string& path) {
  write_raster_show(
      path,
      [](ktv_keystone2element& e) {
        for (auto& p : e.pivots) p->set_color(1.0f, 0.5f, 0.25f, 1.0f);
      },
      kGrabberRunWidth, kGrabberRunHeight);
}

// Quiet settings with the output window open at the show's size; io_xml goes into the "io" section.
inline void write_grabber_run_settings(program_runner& ktv, const std::string& io_xml) {
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
             "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"/><out showoutwin=\"1\" "
             "posX=\"900\" posY=\"600\" sizeX=\"" +
                 std::to_string(kGrabberRunWidth) + "\" sizeY=\"" + std::to_string(kGrabberRunHeight) +
                 "\"/></windows><io>" + io_xml + "</io></Configuration0></LumerantaConfiguration20>\n");
}

// The kinds' rows in the Create panel's combo (window pixels).
constexpr int kDmxGrabberRow = 395, kArtnetGrabberRow = 417;

// The program started with the show, the Keystone tab opened, a grabber of the kind in that combo row
// created (it stands at (0.4, 0.4) of the output) and selected by a double click (Element Mode).
inline void create_and_select_grabber(program_runner& ktv, main_window& win, std::unique_ptr<frame_steps>& steps,
                                      const std::string& show, int kind_row) {
  using namespace std::chrono_literals;
  ASSERT_TRUE(start_with_main_window(ktv, win, {show})) << ktv.stderr_text();
  steps = std::make_unique<frame_steps>(win);
  ASSERT_TRUE(steps->ok());
  steps->seen();
  ASSERT_TRUE(find_main_window(ktv, win));
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  // The Keystone tab; the Mapping View panel's "Create" header, its single element combo, the
  // kind's row and the "Create" button.
  // The tab shows once its panel is drawn where the Create header is.
  const wxImage before_tab = win.grab();
  steps->click_at(win.width * 70 / 100 * 7 / 10, win.height - 45);
  ASSERT_TRUE(steps->changed_picture(before_tab, 0, 100, 250, 320, 60s).IsOk()) << "the Keystone tab does not show";
  steps->click_at(60, 145);
  steps->click_at(50, 281);
  steps->click_at(70, kind_row);
  // The grabber shows in the Mapping View around the place of the double click.
  const wxImage before_create = win.grab();
  steps->click_at(40, 303);
  ASSERT_TRUE(steps->changed_picture(before_create, 300, 260, 520, 480, 60s).IsOk()) << "no new grabber";
  steps->double_click_at(406, 368);
}

// The grabbers' bar above the element control bar: "Define Fixture", then "Set Patchfile".
constexpr int kDefineFixtureRow = 463, kSetPatchfileRow = 485, kBarButtonX = 513;

// True once the bar's light grey button of that row shows.
inline bool bar_button_shown(const main_window& win, int row, const std::string& keep) {
  const wxImage shown = win.grab(keep);
  return shown.IsOk() && shown.GetRed(360, row) > 100 && shown.GetRed(360, row) == shown.GetBlue(360, row);
}

}  // namespace ktv::test
