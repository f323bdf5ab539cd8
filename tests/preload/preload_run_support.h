#pragma once
// For the end-to-end runs of the preload bank: menu entries chosen with the keyboard, the picture
// colours of the tiles, the preload descriptions of a legacy preload file with its show, and the
// settings of a main window beside its output window.

#include <gtest/gtest.h>

#include <wx/image.h>

#include <cstdlib>
#include <string>

#include "support/ktv_program_runner.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

namespace ktv::test {

// The File menu (the menu bar's first title, at the screen's upper left), once it shows, and from
// there the entry `downs` places down in the menu `rights` titles to the right (Preload is the
// third title).
inline void choose_menu_entry(program_runner& ktv, int rights, int downs) {
  const unsigned long window = ktv.wait_for_window("^Palcora 7");
  run_xdotool("windowfocus --sync " + std::to_string(window));
  std::string keys;
  for (int i = 0; i < rights; ++i) keys += "Right ";
  for (int i = 0; i < downs; ++i) keys += "Down ";
  ASSERT_TRUE(choose_from_menu(18, 12, keys + "Return")) << "the File menu opened";
}

// The colours of the picture tiles crossing row y, left to right ("gbr"): each run of `run` pixels
// of one picture colour in the editor's column counts as a tile.
inline std::string tile_colours(const main_window& m, int y, int run = 20) {
  const wxImage shot = m.grab();
  if (!shot.IsOk() || y >= shot.GetHeight()) return "no picture";
  std::string out;
  char colour = 0;
  int length = 0;
  for (int x = 0; x < 890 && x < shot.GetWidth(); ++x) {
    const char c = primary_colour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
    const bool picture = c == 'r' || c == 'g' || c == 'b';
    length = picture && c == colour ? length + 1 : 1;
    colour = picture ? c : 0;
    if (picture && length == run) out += c;
  }
  return out;
}

// One place of a legacy preload file: the clip of the movie with its layer (the comment, when
// given, names the preload).
inline std::string preload_description(int place, const std::string& movie, int id, const std::string& name = {}) {
  return "<clipdescription place=\"" + std::to_string(place) +
         "\" track_placement_index=\"0\" layer_placement_index=\"0\"" +
         (name.empty() ? std::string() : " comment=\"" + name + "\"") + "><Clip movie=\"" + movie +
         "\"><InnerWidget id=\"" + std::to_string(id) + "\"/></Clip><Layer clipid=\"" + std::to_string(id) +
         "\" positioninstack=\"0\"/></clipdescription>";
}

// red.png, lime.png and blue.png (64 x 64) in the folder, made by ffmpeg.
inline void make_colour_pictures(const std::string& folder) {
  for (const char* colour : {"red", "lime", "blue"}) {
    const std::string command = std::string("ffmpeg -loglevel error -y -f lavfi -i color=c=") + colour +
                                ":s=64x64 -frames:v 1 '" + folder + "/" + colour + ".png'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
}

// The preload file of those places (and its tabs) and a legacy show that names it; the show's path.
inline std::string write_preload_show(const std::string& folder, const std::string& places, const std::string& tabs) {
  const std::string preloads = folder + "/three.ktvpreload";
  write_file(preloads, "<lumeranta_preload_file version=\"5006\">" + places + "<tabs>" + tabs +
                           "</tabs></lumeranta_preload_file>");
  const std::string show = folder + "/show.xml";
  write_file(show, "<ktv_showfile><showfilemembers preloadfile=\"" + preloads + "\"/></ktv_showfile>");
  return show;
}

// The main window width x height at the screen's corner, the output window (280 x 160) beside it;
// no network feature is switched on, OSC replies and sends would go to 127.0.0.1 only.
inline void write_window_settings(program_runner& ktv, int width, int height) {
  write_file(
      ktv.settings_folder() + "/config/config.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
      "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"/><mainV7 rememberorspecify=\"1\" "
      "lastposX=\"0\" lastposY=\"0\" lastsizeX=\"" +
          std::to_string(width) + "\" lastsizeY=\"" + std::to_string(height) +
          "\"/><out showoutwin=\"1\" removedecoration=\"1\" posX=\"1300\" posY=\"40\" sizeX=\"280\" sizeY=\"160\"/>"
          "</windows><osc receive=\"0\" send_ip=\"127.0.0.1\"/></Configuration0></LumerantaConfiguration20>\n");
}

}  // namespace ktv::test
