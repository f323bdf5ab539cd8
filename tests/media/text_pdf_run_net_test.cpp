// End to end: the real program on a show archive whose playlist holds a Clip Subtitle row (a Clip
// Trigger in text mode, one word tagged red) and whose preload bank holds a two-page PDF, driven
// over loopback OSC. Play shows the text on layer 8 of track 1 in the output window; "settext" to
// the clip's media changes it; the PDF preload shows page 1 and a second later page 2; a restart
// uses the page cache unchanged; two documents whose names differ only in case (COLA.pdf, colA.pdf)
// each show their own page. The test process first enters a network namespace that holds only the
// loopback interface.

#include "media/ffmpeg_test_media.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_pdf_file.h"
#include "support/ktv_playlist_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_show_archive_file.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/image.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

constexpr int kW = 320, kH = 180;  // output window and render size

std::string settings(const std::string& media_settings = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
         "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
         "<osc receive=\"1\" send=\"1\" sendingreply=\"1\"/>"
         "<windows><misc showsplash=\"0\"><editor last_active_tab=\"1\"/></misc>"
         "<out showoutwin=\"1\" removedecoration=\"1\" posX=\"900\" posY=\"600\" sizeX=\"320\" sizeY=\"180\"/>"
         "</windows><media><text font_string=\"DejaVu Sans Bold 28\"/><pdf pdf_render_resolution_dpi=\"72\"/>" +
         media_settings +
         "</media>"
         "</Configuration0></LumerantaConfiguration20>\n";
}

std::string playlist_file() {
  const std::string cell =
      "<PlaylistItemTrigger PreloadTriggerTextOrMedia=\"text\" PreloadIndex=\"0\" PreloadIndexString=\"\" "
      "PreloadTitleTextString=\"Say #ff0000RED\" ClipPlayMode=\"loop\" ClipTriggerMode=\"manual\" "
      "RepeatPlayback=\"0\" ClearOnEnd=\"0\" StartDelay=\"0\" FadeInTime=\"0\" FadeOutTime=\"0\" "
      "RehearsalInTime=\"-33\" RehearsalOutTime=\"-33\" PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"1\" "
      "Comment=\"\" CellText=\"\" ActionSkipAlways=\"0\" ActionSkipInRehearsal=\"0\"/>";
  return one_column_playlist(cell, 2);
}

struct t_counts {
  int red = 0, white = 0, green = 0;
};

// Pure-looking red, white and green pixels of the output window.
t_counts output_counts(program_runner& ktv) {
  t_counts c;
  const unsigned long window = ktv.window_id("^Palcora Output$");
  int x = 0, y = 0, w = 0, h = 0;
  if (!window || !window_geometry(window, x, y, w, h)) return c;
  const wxImage shot = grab_screen(x, y, w, h);
  if (!shot.IsOk()) return c;
  const unsigned char* p = shot.GetData();
  for (int i = 0, n = shot.GetWidth() * shot.GetHeight(); i < n; ++i, p += 3) {
    c.red += p[0] > 200 && p[1] < 60 && p[2] < 60;
    c.white += p[0] > 200 && p[1] > 200 && p[2] > 200;
    c.green += p[0] < 60 && p[1] > 200 && p[2] < 60;
  }
  return c;
}

std::string find_page_cache(const std::string& home) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
    if (entry.path().extension() == ".ktv_pdf_cache") return entry.path().string();
  return {};
}

int64_t modified_ns(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The show archive home/show.ktv: the playlist and a preload bank whose first clip plays the movie.
void write_show(const std::string& home, const std::string& movie) {
  write_file(home + "/show.ktvplaylist", playlist_file());
  write_file(home + "/show.ktvpreload",
             "<lumeranta_preload_file version=\"5006\"><clipdescription place=\"0\" track_placement_index=\"0\" "
             "layer_placement_index=\"0\"><Clip movie=\"" +
                 movie +
                 "\"><InnerWidget id=\"7\"/></Clip>"
                 "<Layer clipid=\"7\" positioninstack=\"0\"/></clipdescription><tabs><first_tab/></tabs>"
                 "</lumeranta_preload_file>");
  std::string error;
  ASSERT_TRUE(write_show_archive_of(
      home + "/show.ktv", {{"*.ktvplaylist", home + "/show.ktvplaylist"}, {"*.ktvpreload", home + "/show.ktvpreload"}},
      error))
      << error;
}

TEST(text_pdf_run, a_subtitle_and_pdf_pages_reach_the_output) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("text-pdf-run");
  write_file(home + "/pages.pdf", solid_pages_pdf({"0 0 1", "0 1 0"}));
  write_show(home, home + "/pages.pdf");

  program_runner ktv("ktv", home);
  const auto start = [&] {
    write_file(ktv.settings_folder() + "/config/config.xml", settings());
    return ktv.start_with_window("^Palcora 7", 30s, {home + "/show.ktv"}) &&
           wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s);
  };
  ASSERT_TRUE(start()) << ktv.stderr_text();
  int port = ktv.osc_port("receiving");

  // The subtitle: white words and the red one, on layer 8 of track 1.
  oscsend(port, "/ktv/playlist/play f 0");
  t_counts seen;
  EXPECT_TRUE(wait_until([&] { return (seen = output_counts(ktv)).red > 30 && seen.white > 30; }, 20s))
      << seen.red << " red, " << seen.white << " white\n"
      << ktv.stderr_text();
  oscsend(port, "/ktv/track/1/layer/8/clip/media ss settext '#00ff00GREEN'");
  EXPECT_TRUE(
      wait_until([&] { return (seen = output_counts(ktv)).green > 30 && seen.red == 0 && seen.white == 0; }, 20s))
      << seen.red << " red, " << seen.white << " white, " << seen.green << " green\n"
      << ktv.stderr_text();
  oscsend(port, "/ktv/track/1/layer/8/clip s clear");

  // The PDF: page 1 (blue), a second later page 2 (green), from the page cache built at the load.
  oscsend(port, "/ktv/preload/1 s play");
  EXPECT_TRUE(wait_until([&] { return output_window_colour(ktv) == 'b'; }, 20s)) << output_window_colour(ktv) << "\n"
                                                                                 << ktv.stderr_text();
  EXPECT_TRUE(wait_until([&] { return output_window_colour(ktv) == 'g'; }, 10s)) << output_window_colour(ktv) << "\n"
                                                                                 << ktv.stderr_text();
  const std::string cache = find_page_cache(home);
  ASSERT_FALSE(cache.empty());
  const int64_t built = modified_ns(cache);
  EXPECT_TRUE(ktv.terminate(20s).has_value());

  // A restart reads the same cache and does not write it.
  ASSERT_TRUE(start()) << ktv.stderr_text();
  port = ktv.osc_port("receiving");
  oscsend(port, "/ktv/preload/1 s play");
  EXPECT_TRUE(wait_until([&] { return output_window_colour(ktv) == 'b'; }, 20s)) << output_window_colour(ktv) << "\n"
                                                                                 << ktv.stderr_text();
  EXPECT_EQ(modified_ns(cache), built) << "the page cache is reused unchanged";
  EXPECT_EQ(ktv.stderr_text().find("ME012"), std::string::npos);
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

// SWF movies with a video stream, played as the preload's clip with "handler" 1: blue frames, then
// green ones, on the output. 40 frames (more than "ASlimit") follow the clip; 6 run by real time.
TEST(text_pdf_run, swf_movies_play_on_in_the_output) {
  net_run_display display;
  if (!display.open()) return;
  for (const char* seconds_each : {"2", "0.3"}) {
    SCOPED_TRACE(std::string(seconds_each) + " s of each colour");
    const std::string home = fresh_folder("swf-run");
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i",
                            std::string("color=c=0x0000ff:size=320x180:rate=10:duration=") + seconds_each +
                                "[a];color=c=0x00ff00:size=320x180:rate=10:duration=" + seconds_each +
                                "[b];[a][b]concat=n=2:v=1:a=0",
                            "-c:v", "flv1", "-f", "swf", home + "/movie.swf"}));
    write_show(home, home + "/movie.swf");
    program_runner ktv("ktv", home);
    write_file(ktv.settings_folder() + "/config/config.xml", settings("<swf handler=\"1\"/>"));
    ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {home + "/show.ktv"}) &&
                wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s))
        << ktv.stderr_text();
    oscsend(ktv.osc_port("receiving"), "/ktv/preload/1 s play");
    EXPECT_TRUE(wait_until([&] { return output_window_colour(ktv) == 'b'; }, 20s)) << output_window_colour(ktv) << "\n"
                                                                                   << ktv.stderr_text();
    EXPECT_TRUE(wait_until([&] { return output_window_colour(ktv) == 'g'; }, 10s)) << output_window_colour(ktv) << "\n"
                                                                                   << ktv.stderr_text();
    EXPECT_TRUE(ktv.terminate(20s).has_value());
  }
}

// Page caches are named after a key of the document's path that is the same for COLA.pdf and
// colA.pdf: each still plays its own pages, blue and green, also when played again.
TEST(text_pdf_run, documents_whose_names_differ_only_in_case_show_their_own_pages) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("pdf-case-run");
  write_file(home + "/COLA.pdf", solid_pages_pdf({"0 0 1"}));
  write_file(home + "/colA.pdf", solid_pages_pdf({"0 1 0"}));
  std::string places;
  int id = 7;
  for (const char* name : {"COLA.pdf", "colA.pdf"}) {
    places += "<clipdescription place=\"" + std::to_string(id - 7) +
              "\" track_placement_index=\"0\" "
              "layer_placement_index=\"0\"><Clip movie=\"" +
              home + "/" + name + "\"><InnerWidget id=\"" + std::to_string(id) + "\"/></Clip><Layer clipid=\"" +
              std::to_string(id) + "\" positioninstack=\"0\"/></clipdescription>";
    ++id;
  }
  write_file(home + "/show.ktvpreload", "<lumeranta_preload_file version=\"5006\">" + places +
                                            "<tabs><first_tab/></tabs></lumeranta_preload_file>");
  std::string error;
  ASSERT_TRUE(write_show_archive_of(home + "/show.ktv", {{"*.ktvpreload", home + "/show.ktvpreload"}}, error)) << error;
  program_runner ktv("ktv", home);
  const auto plays = [&](const char* preload, char colour) {
    oscsend(ktv.osc_port("receiving"), std::string("/ktv/preload/") + preload + " s play");
    EXPECT_TRUE(wait_until([&] { return output_window_colour(ktv) == colour; }, 20s))
        << "preload " << preload << " shows " << output_window_colour(ktv) << ", not " << colour << "\n"
        << ktv.stderr_text();
  };
  // Both documents open with the show; the second one's cache replaces the first one's file.
  write_file(ktv.settings_folder() + "/config/config.xml", settings());
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {home + "/show.ktv"}) &&
              wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s))
      << ktv.stderr_text();
  plays("1", 'b');
  plays("2", 'g');
  EXPECT_TRUE(ktv.terminate(20s).has_value());
  // Started again, COLA.pdf finds colA.pdf's cache under its name and shows its own page.
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {home + "/show.ktv"}) &&
              wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s))
      << ktv.stderr_text();
  plays("1", 'b');
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
