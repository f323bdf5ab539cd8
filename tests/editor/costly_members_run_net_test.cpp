// End-to-end with the real program over loopback OSC (the test process enters a network namespace
// that holds only loopback): started with a show archive whose small or ordinary-looking files
// would each cost gigabytes or hold the program for a long time (a PDF page of 12000 x 12000 pt, a
// PDF of 100,000 pages, a HAP movie whose sample description claims 16000 x 16000, a model face of
// 100,000 corners, a model of 16.8 million triangles, keyboard mappings of 65,536 lines at their
// bound, a cue grid of 20 x 20,000 cells), then sent archives of MIDI mappings of 100,000 lines and
// DMX mappings of 17 MB, and started with the latter: the program answers "info" at once, logs each
// refusal with its code, stays within the memory a hostile input may take, and ends when asked.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "media/ffmpeg_test_media.h"
#include "show_archive_test_support.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_peak_memory.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"
#include "support/ktv_test_pdf.h"

using namespace std::chrono_literals;

namespace ktv::test {
namespace {

// A PDF of pages of the size in points, without content.
std::string blank_pages_pdf(int pages, int width, int height) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                      std::to_string(height) + "] >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return pdf_of_objects(objects);
}

// Distinct mapping lines; with_timing: the delta and time attributes too, as the IO dialog writes them.
std::string mapping_lines(size_t count, const std::string& receiver_prefix, bool with_timing = true) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<config0>";
  for (size_t i = 0; i < count; ++i) {
    text += "<iomapline keyA=\"" + std::to_string(i / 512) + "\" keyB=\"" + std::to_string(i % 512) + "\" receiver=\"" +
            receiver_prefix + std::to_string(i % 8 + 1) + "/opacity\"" +
            (with_timing ? " delta=\"0\" time=\"0\"" : "") + " type=\"1\"/>\n";
  }
  return text + "</config0>";
}

std::string preload_of(const std::vector<std::string>& movies) {
  std::string places;
  for (size_t i = 0; i < movies.size(); ++i) {
    const std::string id = std::to_string(7 + i);
    places += "<clipdescription place=\"" + std::to_string(i) +
              "\" track_placement_index=\"0\" layer_placement_index=\"0\"><Clip movie=\"" + movies[i] +
              "\"><InnerWidget id=\"" + id + "\"/></Clip><Layer clipid=\"" + id +
              "\" positioninstack=\"0\"/></clipdescription>";
  }
  return "<lumeranta_preload_file version=\"5006\">" + places + "<tabs><first_tab/></tabs></lumeranta_preload_file>";
}

std::string mapping_of(const std::vector<std::string>& models) {
  std::string elements;
  for (const std::string& model : models) {
    elements +=
        "<Keystone2Element3D><FilebasedObjectWithHandle3D><SelectableGroupMemberOBJObject3D><OBJObject3D filename=\"" +
        model + "\"/></SelectableGroupMemberOBJObject3D></FilebasedObjectWithHandle3D></Keystone2Element3D>";
  }
  return "<LumerantaKeystone2File Version=\"5006\">" + elements + "</LumerantaKeystone2File>";
}

// The most memory the process has held, from its status (0 when it cannot be read).
uint64_t peak_memory_of(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

TEST(costly_members_run, a_show_of_costly_files_starts_answering_with_each_refusal_logged) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("costly-members");

  write_file(home + "/page.pdf", blank_pages_pdf(1, 12000, 12000));
  write_file(home + "/pages.pdf", blank_pages_pdf(100000, 320, 180));
  // HAP of 320 x 240 whose sample description claims 16000 x 16000.
  ASSERT_TRUE(
      run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v", "hap", home + "/true.mov"}));
  std::string movie = read_file(home + "/true.mov");
  const size_t tag = movie.find("Hap1");
  ASSERT_NE(tag, std::string::npos);
  for (const size_t at : {tag + 28, tag + 30}) movie.replace(at, 2, "\x3e\x80", 2);  // 16000, big-endian
  write_file(home + "/claims.mov", movie);

  std::string circle, face = "f";
  for (int k = 0; k < 100000; ++k) {
    circle += "v " + std::to_string(std::cos(6.2831853 * k / 100000)) + " " +
              std::to_string(std::sin(6.2831853 * k / 100000)) + " 0\n";
    face += " " + std::to_string(k + 1);
  }
  write_file(home + "/corners.obj", circle + face + "\n");
  {
    // 16,777,216 triangles of one corner set: 134 MB.
    std::ofstream out(home + "/triangles.obj", std::ios::binary);
    out << "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    std::string block;
    for (int i = 0; i < 65536; ++i) block += "f 1 2 3\n";
    for (int i = 0; i < 256; ++i) out << block;
  }

  std::string column = "<PlaylistContainerCol>";
  for (int r = 0; r < 20000; ++r) column += "<c Type=\"0\"/>";
  column += "</PlaylistContainerCol>";
  std::string grid = "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>";
  for (int c = 0; c < 20; ++c) grid += column;
  grid += "</LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>";

  const std::string show = home + "/costly.ktv";
  write_file(show,
             show_archive::make_zip({
                 {"ktv_saved.ktvpreload", preload_of({home + "/page.pdf", home + "/pages.pdf", home + "/claims.mov"})},
                 {"ktv_saved.ktvkeystone2", mapping_of({home + "/corners.obj", home + "/triangles.obj"})},
                 {"ktv_saved.ktvplaylist", grid},
                 {"ktv_saved.keyboardmappings", mapping_lines(65536, "/ktv/track/3/layer/")},
             }));
  // Mapping documents past their bound refuse their show archive whole.
  write_file(home + "/midi.ktv",
             show_archive::make_zip({{"ktv_saved.midimappings", mapping_lines(100000, "/ktv/track/2/layer/", false)}}));
  const std::string dmx = mapping_lines(230000, "/ktv/track/1/layer/");
  ASSERT_GT(dmx.size(), 17u << 20);
  write_file(home + "/dmx.ktv", show_archive::make_zip({{"ktv_saved.dmxmappings", dmx}}));

  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\"><master allow_file_loading=\"1\" "
                                 "allowed_senders=\"127.0.0.1\"/></osc>"));
  ASSERT_TRUE(ktv.start_with_window("costly.ktv", 60s, {show})) << ktv.stderr_text();
  std::optional<oscdump> replies(std::in_place, ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies->pid, 0);
  std::optional<osc_info> info(std::in_place, ktv, *replies);
  EXPECT_TRUE(info->answers("/ktv/playlist", 10s)) << ktv.stderr_text();
  const auto logged = [&](const std::string& text) {
    return wait_until([&] { return ktv.stderr_text().find(text) != std::string::npos; }, 10s);
  };
  const struct {
    const char* what;
    std::string text;
  } refusals[] = {
      {"the large PDF page", "ME025: PDF media : the first page is 16000 x 16000 pixels at 96 dpi, more than the"},
      {"the PDF of many pages", "ME034: PDF media : " + home + "/pages.pdf has 100000 pages; only the first 1000"},
      {"the HAP movie's claim", "ME033: no picture of the 16000 x 16000 the file claims could be decoded"},
      {"the face of many corners", "ME007: OBJ model not loaded: " + home + "/corners.obj has a face of more than 256"},
      {"the model of many triangles", "ME007: OBJ model not loaded: " + home + "/triangles.obj has more than 16777214"},
  };
  for (const auto& r : refusals) EXPECT_TRUE(logged(r.text)) << r.what << "\n" << ktv.stderr_text();
  EXPECT_TRUE(info->answers("/ktv/playlist", 10s)) << "still answering";

  // Loaded over OSC, the mapping documents past their bound are refused, and the program answers.
  const int port = ktv.osc_port("receiving");
  oscsend(port, "/ktv/master/load_showfile s " + home + "/midi.ktv");
  EXPECT_TRUE(logged("it holds 100000 mapping lines, more than the 65536 a device takes")) << ktv.stderr_text();
  EXPECT_TRUE(info->answers("/ktv/playlist", 10s));
  oscsend(port, "/ktv/master/load_showfile s " + home + "/dmx.ktv");
  EXPECT_TRUE(logged("ktv_saved.dmxmappings: it holds more than 524352 elements, attributes and texts)"))
      << ktv.stderr_text();
  EXPECT_TRUE(info->answers("/ktv/playlist", 10s));
  EXPECT_NE(ktv.window_id("costly.ktv"), 0u) << "the open show is kept";
  EXPECT_LT(peak_memory_of(ktv.pid()), kHostileInputMemoryBound);
  std::optional<int> code = ktv.terminate(20s);
  ASSERT_TRUE(code.has_value()) << "a termination request ends the program";
  EXPECT_EQ(*code, 0);
  info.reset();
  replies.reset();

  // Started with one of them: refused with its code, the program answers.
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 60s, {home + "/dmx.ktv"})) << ktv.stderr_text();
  replies.emplace(ktv.osc_port("sendingreply"), home + "/replies2.txt");
  info.emplace(ktv, *replies);
  EXPECT_TRUE(info->answers("/ktv/playlist", 10s)) << ktv.stderr_text();
  EXPECT_TRUE(logged("IO011: Could not open mappings - file, possibly malformed xml")) << ktv.stderr_text();
  EXPECT_LT(peak_memory_of(ktv.pid()), kHostileInputMemoryBound);
  code = ktv.terminate(20s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace ktv::test
