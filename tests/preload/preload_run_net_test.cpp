// End-to-end: the real program started with a legacy show file that names a preload file of three
// pictures in places 1, 3 and 5. The places show the pictures; OSC "play" to a preload's address (on
// 127.0.0.1) puts its picture on the output window and "stop" takes it off; "Remove Gaps from
// Preload" from a place's context menu moves the pictures together and the undo key (Ctrl+Z) brings
// the bank back with the preloads' own names; "Save Preload" writes a file xmllint accepts that
// loads back the same; a damaged file chosen with "Load Preload" leaves the places as they are.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <netinet/in.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/image.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "preload/preload_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::choose_menu_entry;
using ktv::test::output_window_colour;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

// Sends an OSC message to the program on 127.0.0.1.
template <class... T>
void send_osc(int port, const char* address, T... arguments) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return;
  char buffer[1024];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  stream << osc::BeginMessage(address);
  (stream << ... << arguments);
  stream << osc::EndMessage;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, stream.Data(), stream.Size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  ::close(fd);
}

// The runs of at least 20 pixels of one picture colour on screen row y: their colours and the x of
// their middles ("r@64 g@192").
std::string row_runs(const wxImage& shot, int y) {
  std::string out;
  char run = 0;
  int start = 0;
  for (int x = 0; x <= shot.GetWidth(); ++x) {
    const char c =
        x < shot.GetWidth() ? ktv::test::primary_colour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)) : 0;
    const bool picture = c == 'r' || c == 'g' || c == 'b';
    if (picture && c == run) continue;
    if (run && x - start >= 20)
      out += std::string(out.empty() ? "" : " ") + run + "@" + std::to_string((start + x) / 2 / 8 * 8);
    run = picture ? c : 0;
    start = x;
  }
  return out;
}

// The pictures the main window shows as tiles, read across the lower part of the first row of
// tiles that holds one (4 pixels above the last picture line, below the place numbers drawn over
// the pictures' upper corners); empty when none shows.
std::string tile_signature(program_runner& ktv, const std::string& save_path = {}) {
  ktv::test::main_window m;
  if (!ktv::test::find_main_window(ktv, m)) return "no window";
  const wxImage shot = m.grab(save_path);
  if (!shot.IsOk()) return "no picture";
  for (int y = 0; y < shot.GetHeight(); y += 2) {
    if (row_runs(shot, y).empty()) continue;
    int last = y;
    while (last + 2 < shot.GetHeight() && !row_runs(shot, last + 2).empty()) last += 2;
    return row_runs(shot, std::max(y, last - 4));
  }
  return "";
}

void write_settings(program_runner& ktv) {
  ktv::test::write_file(ktv.settings_folder() + "/config/config.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                        "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
                        "<windows><misc showsplash=\"0\"/><out showoutwin=\"1\" posX=\"0\" posY=\"700\" sizeX=\"160\" "
                        "sizeY=\"90\"/></windows><osc receive=\"1\"/></Configuration0>"
                        "</LumerantaConfiguration20>\n");
}

// An entry of the Preload menu, the third title.
void open_preload_menu_entry(program_runner& ktv, int downs) { choose_menu_entry(ktv, 2, downs); }

TEST(preload_run, places_play_compact_save_and_refuse_a_damaged_file) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("preload-run");
  ktv::test::make_colour_pictures(home);
  const std::string show =
      ktv::test::write_preload_show(home,
                                    ktv::test::preload_description(0, home + "/red.png", 7) +
                                        ktv::test::preload_description(2, home + "/lime.png", 8, "Opening") +
                                        ktv::test::preload_description(4, home + "/blue.png", 9),
                                    "<first_tab/>");
  const std::string preloads = home + "/three.ktvpreload";
  const std::string damaged = home + "/damaged.ktvpreload";
  ktv::test::write_file(damaged, "<lumeranta_preload_file version=\"5006\"><clipdescription place=\"0\">");

  program_runner ktv("ktv", home);
  write_settings(ktv);
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show})) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s)) << ktv.stderr_text();
  const int port = ktv.osc_port("receiving");

  // The places show the three pictures with a free place between each.
  std::string loaded;
  EXPECT_TRUE(
      ktv::test::wait_until([&] { return (loaded = tile_signature(ktv, home + "/loaded.png")).size() > 10; }, 20s))
      << loaded << "\n"
      << ktv.stderr_text();
  // The tiles drawn at their places: read again from the frames after the first sight.
  ktv::test::main_window m;
  ASSERT_TRUE(ktv::test::find_main_window(ktv, m));
  ktv::test::frame_steps steps(m);
  ASSERT_TRUE(steps.ok());
  steps.seen();
  loaded = tile_signature(ktv, home + "/loaded.png");
  EXPECT_EQ(std::count(loaded.begin(), loaded.end(), '@'), 3) << loaded;
  EXPECT_EQ(loaded.substr(0, 1) + loaded.substr(loaded.find(' ') + 1, 1) + loaded.substr(loaded.rfind(' ') + 1, 1),
            "rgb")
      << loaded;

  // "play" and "stop" to preload 3 (the green picture).
  send_osc(port, "/ktv/preload/3", "play");
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'g'; }, 15s))
      << output_window_colour(ktv) << "\n"
      << ktv.stderr_text();
  send_osc(port, "/ktv/preload/3", "stop");
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'k'; }, 15s))
      << output_window_colour(ktv);

  // "Remove Gaps from Preload", the last entry of a place's context menu, moves the pictures
  // together; the undo key brings the bank back.
  // The GUI reads the pointer and its buttons once per frame: each step is seen by a frame before the
  // next, and the entry is chosen once the menu shows.
  run_xdotool("windowfocus --sync " + std::to_string(m.id));
  steps.move(60, 110);
  const wxImage plain = m.grab();
  steps.click(3);
  EXPECT_TRUE(steps.changed_picture(plain, 56, 106, 56 + 400, 106 + 400).IsOk()) << "the place's menu opened";
  steps.click_at(100, 110 + 179);  // "Remove Gaps from Preload", the last entry
  std::string compacted;
  ASSERT_TRUE(
      ktv::test::wait_until([&] { return (compacted = tile_signature(ktv, home + "/compacted.png")) != loaded; }, 20s))
      << tile_signature(ktv);
  EXPECT_EQ(compacted.substr(0, 1) + compacted.substr(compacted.find(' ') + 1, 1) +
                compacted.substr(compacted.rfind(' ') + 1, 1),
            "rgb");
  // "Undo" is the seventh entry of the File menu.
  choose_menu_entry(ktv, 0, 7);
  std::string undone;
  EXPECT_TRUE(
      ktv::test::wait_until([&] { return (undone = tile_signature(ktv, home + "/undone.png")) == loaded; }, 10s))
      << undone << " / " << loaded;

  // "Save Preload" (second entry of the Preload menu) writes the file it came from.
  const std::string before = ktv::test::read_file(preloads);
  open_preload_menu_entry(ktv, 2);
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv::test::read_file(preloads) != before; }, 20s))
      << ktv.stderr_text();
  EXPECT_EQ(std::system(("xmllint --noout '" + preloads + "'").c_str()), 0);
  // The undo gave place 3 its own name back with its picture.
  EXPECT_NE(ktv::test::read_file(preloads).find("place=\"2\" track_placement_index=\"0\" layer_placement_index=\"0\" "
                                                "comment=\"Opening\""),
            std::string::npos)
      << ktv::test::read_file(preloads);

  // "Clear Preload" (fourth entry) empties the places; "Load Preload" (first entry) of the saved file
  // brings the same back.
  open_preload_menu_entry(ktv, 4);
  EXPECT_TRUE(ktv::test::wait_until([&] { return tile_signature(ktv).empty(); }, 10s)) << tile_signature(ktv);
  const auto load_through_dialog = [&](const std::string& path) {
    open_preload_menu_entry(ktv, 1);
    ASSERT_TRUE(ktv::test::enter_path_in_file_dialog(ktv, "Select a Preload File", path)) << ktv.stderr_text();
    ASSERT_TRUE(ktv::test::wait_until([&] { return ktv.window_id("Select a Preload File") == 0; }, 20s));
  };
  load_through_dialog(preloads);
  std::string reloaded;
  EXPECT_TRUE(
      ktv::test::wait_until([&] { return (reloaded = tile_signature(ktv, home + "/reloaded.png")) == loaded; }, 15s))
      << reloaded;

  // A damaged file is refused and the places stay.
  load_through_dialog(damaged);
  EXPECT_TRUE(ktv::test::wait_until([&] { return ktv.stderr_text().find("LS002") != std::string::npos; }, 20s))
      << ktv.stderr_text();
  // The frames after the refusal still show the places as they were.
  steps.seen();
  EXPECT_EQ(tile_signature(ktv), loaded);
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

// The set's patch tiles, dragged onto a preload place, and OSC "load" on a layer that shows a patch's
// clip: the main window 1280 x 820 at the screen's corner, the output window beside it.
constexpr int kWidth = 1280, kHeight = 820;
constexpr int kTabBarY = kHeight - 45;          // the editor's tab bar, above the status area
constexpr int kTabWidth = kWidth * 7 / 10 / 5;  // the editor's column (0.7 of the width), five tabs
int tab_x(int position) { return kTabWidth * position + kTabWidth / 2; }
// The number button of the Set tab's first tile.
constexpr int kTileX = 90, kTileY = 140;
// Place 3 of the Preload tab.
constexpr int kPlace3X = 204, kPlace3Y = 113;

bool grey_near(const wxImage& im, int x, int y, int level) {
  return std::abs(im.GetRed(x, y) - level) <= 3 && std::abs(im.GetGreen(x, y) - level) <= 3 &&
         std::abs(im.GetBlue(x, y) - level) <= 3;
}
// The active tab's button has the bar's own grey; the others are lighter.
bool tab_is_active(const wxImage& im, int position) { return grey_near(im, tab_x(position) - 60, kTabBarY, 38); }

std::string patch_element(const std::string& title, const std::string& movie, int id) {
  return "<LumerantaPatch_V2_0 title=\"" + title + "\"><Track><Clip movie=\"" + movie + "\"><InnerWidget id=\"" +
         std::to_string(id) + "\"/></Clip><Layer clipid=\"" + std::to_string(id) +
         "\" positioninstack=\"0\"/></Track></LumerantaPatch_V2_0>";
}

TEST(preload_run, a_patch_dropped_on_a_place_plays_from_there_and_load_replaces_the_clip_of_a_layer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("patch-drop-run");
  for (const char* colour : {"red", "blue"}) {
    ASSERT_EQ(std::system((std::string("ffmpeg -loglevel error -y -f lavfi -i color=c=") + colour +
                           ":s=64x64 -frames:v 1 '" + home + "/" + colour + ".png'")
                              .c_str()),
              0);
  }
  const std::string video = home + "/lime.mp4";
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=lime:s=640x360:rate=25 -t 20 -c:v libx264 "
                         "-pix_fmt yuv420p '" +
                         video + "'")
                            .c_str()),
            0);
  const std::string set = home + "/two.kqs";
  ktv::test::write_file(set, "<LumerantaSet_V2_0><Environment><Tracks/><Render/></Environment>" +
                                 patch_element("Red", home + "/red.png", 7) +
                                 patch_element("Blue", home + "/blue.png", 8) + "</LumerantaSet_V2_0>");
  program_runner ktv("ktv", home);
  ktv::test::write_file(
      ktv.settings_folder() + "/config/config.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
      "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"/><mainV7 rememberorspecify=\"1\" "
      "lastposX=\"0\" lastposY=\"0\" lastsizeX=\"" +
          std::to_string(kWidth) + "\" lastsizeY=\"" + std::to_string(kHeight) +
          "\"/><out showoutwin=\"1\" removedecoration=\"1\" posX=\"1300\" posY=\"40\" sizeX=\"280\" sizeY=\"160\"/>"
          "</windows><osc receive=\"1\"/></Configuration0></LumerantaConfiguration20>\n");
  ktv::test::main_window m;
  ASSERT_TRUE(ktv::test::start_with_main_window(ktv, m, {set})) << ktv.stderr_text();
  // The set has loaded (the title names it) and the output window shows.
  ASSERT_TRUE(ktv::test::wait_until(
      [&] { return ktv.window_id("two.kqs") != 0 && ktv.window_id("^Palcora Output$") != 0; }, 30s))
      << ktv.stderr_text();
  const int port = ktv.osc_port("receiving");
  const auto until = [&](auto check, std::chrono::milliseconds timeout = 30s) {
    return ktv::test::wait_until(
        [&] {
          const wxImage im = m.grab();
          return im.IsOk() && check(im);
        },
        timeout);
  };
  // Each step is seen by frames of the window before the next (the GUI reads the pointer once per
  // frame).
  ktv::test::frame_steps steps(m);
  ASSERT_TRUE(steps.ok());
  const auto move = [&](int x, int y) { steps.move(x, y); };
  const auto click = [&](int x, int y) { steps.click_at(x, y); };

  // The Set tab shows the two patches as tiles. The tab is clicked once its button lights up under
  // the pointer (the GUI takes the pointer by then).
  move(tab_x(4), kTabBarY);
  ASSERT_TRUE(until([&](const wxImage& im) { return im.GetGreen(tab_x(4) - 60, kTabBarY) > 80; })) << "no hover";
  click(tab_x(4), kTabBarY);
  move(tab_x(4), kTabBarY - 200);
  ASSERT_TRUE(until([&](const wxImage& im) { return tab_is_active(im, 4); })) << "no Set tab";

  // Patch 1's tile carried over the Preload tab's button: after a second there the Preload tab
  // comes up; dropped on place 3, the patch's clip becomes preload 3, which OSC "play" puts on the
  // output.
  move(kTileX, kTileY);
  steps.press();
  for (const auto& [x, y] : {std::pair{kTileX + 5, kTileY + 150}, std::pair{kTileX + 10, 600},
                             std::pair{tab_x(0), kTabBarY - 30}, std::pair{tab_x(0), kTabBarY}})
    move(x, y);
  EXPECT_TRUE(until([&](const wxImage& im) { return tab_is_active(im, 0); })) << "the Preload tab did not come up";
  ASSERT_TRUE(ktv.running()) << ktv.stderr_text();
  move(kPlace3X, kPlace3Y + 60);
  move(kPlace3X, kPlace3Y);
  steps.release();
  EXPECT_TRUE(until([&](const wxImage& im) {
    // The lower part of the cell's picture, below its number.
    return ktv::test::primary_colour(im.GetRed(kPlace3X, kPlace3Y + 12), im.GetGreen(kPlace3X, kPlace3Y + 12),
                                     im.GetBlue(kPlace3X, kPlace3Y + 12)) == 'r';
  })) << "place 3 shows no picture";
  send_osc(port, "/ktv/preload/3", "play");
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'r'; }, 20s))
      << output_window_colour(ktv) << "\n"
      << ktv.stderr_text();
  send_osc(port, "/ktv/preload/3", "stop");
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'k'; }, 20s))
      << output_window_colour(ktv);

  // Patch 2 on track 1 (layer 1 shows its clip); "load" of a video file on that layer shows the
  // video in its place, "load" alone leaves the layer without a clip, which shows nothing, and
  // "load" of a preload number shows that preload's picture there.
  send_osc(port, "/ktv/set", 2.0f);
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'b'; }, 20s))
      << output_window_colour(ktv);
  send_osc(port, "/ktv/track/1/layer/1", "load", video.c_str());
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'g'; }, 20s))
      << output_window_colour(ktv) << "\n"
      << ktv.stderr_text();
  send_osc(port, "/ktv/track/1/layer/1", "load");
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'k'; }, 20s))
      << output_window_colour(ktv) << "\n"
      << ktv.stderr_text();
  send_osc(port, "/ktv/track/1/layer/1", "load", 3.0f);
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'r'; }, 20s))
      << output_window_colour(ktv) << "\n"
      << ktv.stderr_text();
  EXPECT_EQ(ktv.stderr_text().find("could not resolve"), std::string::npos) << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
