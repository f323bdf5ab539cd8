// End-to-end: the real program shows a mapped white quadrilateral; with "Record before keystone"
// unchecked, Ctrl+Shift+P and Capture > Make Screenshot write PNG files of that output into the
// configured screenshot directory; the virtual camera's frame block, read by a separate python3
// script, holds the same picture at the camera size; Begin Capturing, the file dialog, the encoder
// dialog and End Capturing record an AVI file that ffprobe reads. A second run with the camera
// output kept internal ("pure_internal" on) writes no frame block and records nothing. Each run has
// a network namespace with only loopback and a /dev/shm of its own.

#include "output_quad_run_support.h"
#include "../mapping/mapping_run_support.h"
#include "support/ktv_frame_watch.h"
#include "platform/user_folders.h"
#include "support/ktv_loopback.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace {

using namespace std::chrono_literals;
using ktv::test::program_runner;
using ktv::test::run_xdotool;
using namespace ktv::test::quad;

constexpr int kWidth = 320, kHeight = 180;
constexpr const char* kBlockFile = "/dev/shm/{82307015-D903-4C42-8DD9-82E4C4C66A77}";

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string write_sharing_settings(program_runner& ktv, const std::string& shots, bool pure_internal) {
  const std::string file = ktv.settings_folder() + "/config/config.xml";
  ktv::test::write_file(
      file, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                        "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
                        "<windows><misc showsplash=\"0\"/><out showoutwin=\"1\" posX=\"900\" posY=\"600\" "
                        "sizeX=\"320\" sizeY=\"180\"/></windows><render screenshot_directory=\"") +
                shots + "\"/><media><virtual open=\"1\" pure_internal=\"" + (pure_internal ? "1" : "0") +
                "\"/></media></Configuration0></LumerantaConfiguration20>\n");
  return file;
}

// Waits until the recording's file holds at least n frames of the camera's picture (320 x 240, three
// bytes a pixel, written as they come). False when they do not come in time.
bool holds_frames(const std::string& file, int n) {
  return ktv::test::wait_until(
      [&] {
        std::error_code failed;
        const auto size = std::filesystem::file_size(file, failed);
        return !failed && size >= static_cast<uintmax_t>(n) * 320 * 240 * 3;
      },
      120s);
}

class output_sharing_run : public quad_run {};

TEST_F(output_sharing_run, screenshots_the_frame_block_and_a_recording_hold_the_output) {
  std::string ended_text;
  const std::string home = ktv::test::fresh_folder("output-sharing-run");
  const std::string shots = home + "/shots";
  ASSERT_TRUE(ktv::platform::make_folders(shots));
  const std::string show = home + "/quad.ktv";
  write_quad_show(show);
  const wxImage expected = reference(home + "/reference.png", kWidth, kHeight);
  const wxImage expected_camera = reference(home + "/reference_camera.png", 320, 240);
  ASSERT_TRUE(expected.IsOk() && expected_camera.IsOk());

  program_runner ktv("ktv", home);
  write_sharing_settings(ktv, shots, false);
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show})) << ktv.stderr_text();
  const wxImage shown = ktv::test::watch_output(
      ktv, kWidth, kHeight, [&](const wxImage& im) { return differing_pixels(im, expected) <= tolerance(expected); },
      home + "/shown.png");
  ASSERT_LE(differing_pixels(shown, expected), tolerance(expected)) << ktv.stderr_text();
  unsigned long window = 0;
  ASSERT_TRUE(ktv::test::wait_until([&] { return (window = ktv.window_id("^Palcora 7")) != 0; }, 10s));
  ASSERT_TRUE(ktv::test::main_window_draws(ktv));

  // "Record before keystone" unchecked (End Capturing is disabled and skipped): the mapped output is
  // shared.
  ASSERT_TRUE(capture_menu(window, "Down Down Return"));

  // Ctrl+Shift+P.
  ASSERT_TRUE(focus_main(window));
  run_xdotool("key --clearmodifiers ctrl+shift+p");
  std::vector<std::string> written;
  ASSERT_TRUE(ktv::test::wait_until([&] { return (written = files_in(shots)).size() == 1; }, 20s)) << ktv.stderr_text();
  EXPECT_NE(written[0].find("/Lumeranta_Frame_"), std::string::npos) << written[0];
  EXPECT_EQ(written[0].substr(written[0].size() - 4), ".png");
  EXPECT_EQ(command_text("identify -format '%wx%h' '" + written[0] + "'"), "320x180");
  const wxImage shot = load_picture(written[0]);
  EXPECT_LE(differing_pixels(shot, expected), tolerance(expected)) << "see " << written[0];

  // Capture > Make Screenshot (the last entry).
  ASSERT_TRUE(capture_menu(window, "Up Return"));
  ASSERT_TRUE(ktv::test::wait_until([&] { return files_in(shots).size() == 2; }, 20s)) << ktv.stderr_text();
  EXPECT_EQ(command_text("identify -format '%wx%h' '" + files_in(shots)[1] + "'"), "320x180");

  // The frame block as another program maps it: the data size, then bottom-up BGRA rows.
  const std::string block_picture = home + "/block.ppm";
  const std::string script =
      "import mmap, struct, sys\n"
      "f = open(sys.argv[1], 'rb'); m = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)\n"
      "n = struct.unpack('<q', m[0:8])[0]; w, h = 320, 240\n"
      "assert n == w * h * 4 and len(m) == n + 1024, (n, len(m))\n"
      "out = bytearray()\n"
      "for y in range(h):\n"
      "  row = m[1024 + (h - 1 - y) * w * 4: 1024 + (h - y) * w * 4]\n"
      "  for x in range(w): out += bytes((row[4 * x + 2], row[4 * x + 1], row[4 * x]))\n"
      "open(sys.argv[2], 'wb').write(b'P6 %d %d 255\\n' % (w, h) + out)\n";
  ktv::test::write_file(home + "/read_block.py", script);
  EXPECT_EQ(std::system(("python3 '" + home + "/read_block.py' '" + kBlockFile + "' '" + block_picture + "'").c_str()),
            0);
  ASSERT_EQ(std::system(("/usr/bin/convert '" + block_picture + "' '" + block_picture + ".png'").c_str()), 0);
  EXPECT_LE(differing_pixels(load_picture(block_picture + ".png"), expected_camera), tolerance(expected_camera))
      << "see " << block_picture;

  // Begin Capturing, the file, the encoder (the first, uncompressed), a few seconds, End Capturing.
  const std::string avi = home + "/take1";
  ASSERT_TRUE(focus_main(window));
  run_xdotool("key --clearmodifiers ctrl+shift+a");
  ASSERT_TRUE(ktv::test::enter_path_in_file_dialog(ktv, "Avi file to write to", avi)) << ktv.stderr_text();
  ASSERT_TRUE(ktv.wait_for_window("Video Compression", 20s) != 0) << ktv.stderr_text();
  run_xdotool("key --delay 100 Return");
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv.stderr_text().find("Capturing to") != std::string::npos; }, 10s))
      << ktv.stderr_text();
  ASSERT_TRUE(holds_frames(avi + ".avi", 31)) << ktv.stderr_text();
  ASSERT_TRUE(focus_main(window));
  run_xdotool("key --clearmodifiers ctrl+shift+b");
  ASSERT_TRUE(
      ktv::test::wait_until([&] { return ktv.stderr_text().find("Capturing ended") != std::string::npos; }, 10s))
      << ktv.stderr_text();

  // A second recording in fixed frame times (the check item after "Record before keystone"): every
  // frame handed over is in the file.
  ASSERT_TRUE(capture_menu(window, "Down Down Down Return"));
  const std::string fixed = home + "/take2.AVI";
  ASSERT_TRUE(focus_main(window));
  run_xdotool("key --clearmodifiers ctrl+shift+a");
  ASSERT_TRUE(ktv::test::enter_path_in_file_dialog(ktv, "Avi file to write to", fixed)) << ktv.stderr_text();
  ASSERT_TRUE(ktv.wait_for_window("Video Compression", 20s) != 0) << ktv.stderr_text();
  run_xdotool("key --delay 100 Return");
  ASSERT_TRUE(holds_frames(fixed, 11)) << ktv.stderr_text();
  ASSERT_TRUE(focus_main(window));
  run_xdotool("key --clearmodifiers ctrl+shift+b");
  std::smatch ended;
  ASSERT_TRUE(ktv::test::wait_until(
      [&] {
        static const std::regex line("Capturing ended: [^\\n]*take2\\.AVI holds ([0-9]+) of the ([0-9]+) frames");
        ended_text = ktv.stderr_text();  // the match points into it
        return std::regex_search(ended_text, ended, line);
      },
      10s))
      << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
  const int written_fixed = std::stoi(ended[1].str()), handed_fixed = std::stoi(ended[2].str());
  EXPECT_EQ(written_fixed, handed_fixed);
  EXPECT_GE(written_fixed, 10);
  const std::string fixed_count = command_text(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of csv=p=0 '" +
      fixed + "'");
  EXPECT_EQ(fixed_count, std::to_string(written_fixed)) << "a name ending in .AVI gets no second extension";

  const std::string file = avi + ".avi";
  ASSERT_TRUE(ktv::platform::file_exists(file)) << ktv.stderr_text();
  EXPECT_EQ(
      command_text("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate "
                   "-of csv=p=0 '" +
                   file + "'"),
      "rawvideo,320,240,30/1");
  const int frames = std::atoi(command_text("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                            "stream=nb_read_frames -of csv=p=0 '" +
                                            file + "'")
                                   .c_str());
  // The real-time recording holds the frames the program says it wrote, the last one the output's
  // picture.
  std::smatch first;
  static const std::regex first_line("Capturing ended: [^\\n]*take1\\.avi holds ([0-9]+) of the ([0-9]+) frames");
  ASSERT_TRUE(std::regex_search(ended_text, first, first_line)) << ended_text;
  EXPECT_EQ(frames, std::stoi(first[1].str())) << ended_text;
  ASSERT_GE(frames, 1);
  const std::string frame = home + "/frame.png";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + file + "' -vf 'select=eq(n\\," + std::to_string(frames - 1) +
                         ")' -frames:v 1 '" + frame + "'")
                            .c_str()),
            0);
  EXPECT_LE(differing_pixels(load_picture(frame), expected_camera), tolerance(expected_camera)) << "see " << frame;
}

TEST_F(output_sharing_run, with_the_camera_output_internal_no_block_is_written_and_nothing_recorded) {
  const std::string home = ktv::test::fresh_folder("output-sharing-internal");
  const std::string shots = home + "/shots";
  ASSERT_TRUE(ktv::platform::make_folders(shots));
  ::unlink(kBlockFile);
  program_runner ktv("ktv", home);
  write_sharing_settings(ktv, shots, true);
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  unsigned long window = 0;
  ASSERT_TRUE(ktv::test::wait_until([&] { return (window = ktv.window_id("^Palcora 7")) != 0; }, 10s));
  ASSERT_TRUE(ktv::test::main_window_draws(ktv));
  ASSERT_TRUE(focus_main(window));
  run_xdotool("key --clearmodifiers ctrl+shift+a");
  ASSERT_TRUE(ktv::test::wait_until(
      [&] { return ktv.stderr_text().find("To record, please turn on") != std::string::npos; }, 10s))
      << ktv.stderr_text();
  EXPECT_FALSE(ktv::test::window_with_title_exists("Avi file to write to", ktv.pid()));
  // The block exists (the camera source may read it) but holds no frame: all zero.
  const std::string zeros = command_text(std::string("python3 -c \"import sys; d=open(sys.argv[1],'rb').read(); "
                                                     "print(sum(d[1024:]) == 0)\" '") +
                                         kBlockFile + "'");
  EXPECT_EQ(zeros, "True");
  ASSERT_TRUE(ktv.terminate(20s).has_value());
  EXPECT_TRUE(files_in(shots).empty());
  EXPECT_EQ(ktv.stderr_text().find("Capturing to"), std::string::npos);
}

}  // namespace
