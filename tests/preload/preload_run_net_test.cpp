// End-to-end: the real program started with a legacy show file that names a preload file of three
// pictures in places 1, 3 and 5. The places show the pictures; OSC "play" to a preload's address (on
// 127.0.0.1) puts its picture on the output window and "stop" takes it off; "Remove Gaps from
// Preload" from a place's context menu moves the pictures together and the undo key brings the
// bank back; "Save Preload" writes a file xmllint accepts that loads back the same; a damaged file
// chosen with "Load Preload" leaves the places as they are.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::output_window_colour;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

void send_osc(int port, const char* address, const char* command) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return;
  char buffer[256];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  stream << osc::BeginMessage(address) << command << osc::EndMessage;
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
    const char c = x < shot.GetWidth() ? ktv::test::primary_colour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)) : 0;
    const bool picture = c == 'r' || c == 'g' || c == 'b';
    if (picture && c == run) continue;
    if (run && x - start >= 20)
      out += std::string(out.empty() ? "" : " ") + run + "@" + std::to_string((start + x) / 2 / 8 * 8);
    run = picture ? c : 0;
    start = x;
  }
  return out;
}

// The pictures the main window shows as tiles, read across the middle of the first row of tiles
// that holds one (40 pixels below its first picture line); empty when none shows.
std::string tile_signature(program_runner& ktv, const std::string& save_path = {}) {
  ktv::test::main_window m;
  if (!ktv::test::find_main_window(ktv, m)) return "no window";
  const wxImage shot = m.grab(save_path);
  if (!shot.IsOk()) return "no picture";
  for (int y = 0; y + 40 < shot.GetHeight(); y += 2)
    if (!row_runs(shot, y).empty()) return row_runs(shot, y + 40);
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

std::string description(int place, const std::string& movie, int id) {
  return "<clipdescription place=\"" + std::to_string(place) +
         "\" track_placement_index=\"0\" layer_placement_index=\"0\">"
         "<Clip movie=\"" +
         movie + "\"><InnerWidget id=\"" + std::to_string(id) +
         "\"/></Clip>"
         "<Layer clipid=\"" +
         std::to_string(id) + "\" positioninstack=\"0\"/></clipdescription>";
}

// The File menu (the menu bar's first title, at the screen's upper left), once it shows, and from
// there the entry `downs` places down in the menu `rights` titles to the right.
void choose_menu_entry(program_runner& ktv, int rights, int downs) {
  const unsigned long window = ktv.wait_for_window("^Palcora 7");
  run_xdotool("windowfocus --sync " + std::to_string(window));
  std::string keys;
  for (int i = 0; i < rights; ++i) keys += "Right ";
  for (int i = 0; i < downs; ++i) keys += "Down ";
  ASSERT_TRUE(ktv::test::choose_from_menu(18, 12, keys + "Return")) << "the File menu opened";
}

// An entry of the Preload menu, the third title.
void open_preload_menu_entry(program_runner& ktv, int downs) { choose_menu_entry(ktv, 2, downs); }

TEST(preload_run, places_play_compact_save_and_refuse_a_damaged_file) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("preload-run");
  for (const char* colour : {"red", "lime", "blue"}) {
    const std::string command = std::string("ffmpeg -loglevel error -y -f lavfi -i color=c=") + colour +
                                ":s=64x64 -frames:v 1 '" + home + "/" + colour + ".png'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  const std::string preloads = home + "/three.ktvpreload";
  ktv::test::write_file(preloads, "<lumeranta_preload_file version=\"5006\">" + description(0, home + "/red.png", 7) +
                                      description(2, home + "/lime.png", 8) + description(4, home + "/blue.png", 9) +
                                      "<tabs><first_tab/></tabs></lumeranta_preload_file>");
  const std::string show = home + "/show.xml";
  ktv::test::write_file(show, "<ktv_showfile><showfilemembers preloadfile=\"" + preloads + "\"/></ktv_showfile>");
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
  steps.click_at(100, 110 + 164);
  std::string compacted;
  ASSERT_TRUE(ktv::test::wait_until([&] { return (compacted = tile_signature(ktv, home + "/compacted.png")) != loaded; },
                                    20s))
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

}  // namespace
