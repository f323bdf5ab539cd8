// End-to-end: KTV shows a picture of a white quadrilateral on black with the virtual camera open and
// not kept internal; camsource, run as a user would into a pipe, gives frames that ffmpeg reads as raw BGRA
// and that equal KTV's output window, the right way up. With a v4l2loopback device named
// "Lumeranta_01" the same picture comes out of the device through ffmpeg's v4l2 input; without one
// that case is skipped. The run has a network namespace with only loopback and a /dev/shm of its own.

#include "../output/output_quad_run_support.h"
#include "platform/user_folders.h"
#include "platform/video_devices.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using ktv::test::program_runner;
using namespace ktv::test::quad;

constexpr int kWidth = 320, kHeight = 180;

int tolerance() { return kWidth * kHeight / 100; }

class camsource_run : public quad_run {
 protected:
  // KTV (its test build that places files on tracks) showing the quadrilateral's picture on track 1,
  // with the camera at the output's size; the output window's grab once it shows the picture.
  wxImage start_ktv(program_runner& ktv, const std::string& home) {
    expected_ = reference(home + "/reference.png", kWidth, kHeight);
    // The picture as 8-bit RGB, the form of a camera's or a renderer's picture.
    const std::string picture = home + "/picture.png";
    EXPECT_EQ(std::system(("/usr/bin/convert '" + home + "/reference.png' 'PNG24:" + picture + "'").c_str()), 0);
    ktv::test::write_file(ktv.settings_folder() + "/config/config.xml",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                          "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
                          "<windows><misc showsplash=\"0\"/><out showoutwin=\"1\" posX=\"900\" posY=\"600\" "
                          "sizeX=\"320\" sizeY=\"180\"/></windows><media><virtual open=\"1\" pure_internal=\"0\"/>"
                          "</media></Configuration0></LumerantaConfiguration20>\n");
    ktv::test::write_file(ktv.settings_folder() + "/KTVBase.registry",
                          "/media/virtual/width=320\n/media/virtual/height=180\n/media/virtual/fps=25\n");
    EXPECT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {"--place", "1", "1", picture})) << ktv.stderr_text();
    return ktv::test::watch_output(
        ktv, kWidth, kHeight, [&](const wxImage& im) { return differing_pixels(im, expected_) <= tolerance(); },
        home + "/shown.png", 60s);
  }

  wxImage expected_;
};

TEST_F(camsource_run, a_pipe_into_ffmpeg_gives_the_output_the_right_way_up) {
  const std::string home = ktv::test::fresh_folder("camsource-run");
  program_runner ktv("ktv_clips_driver", home);
  const wxImage shown = start_ktv(ktv, home);
  ASSERT_LE(differing_pixels(shown, expected_), tolerance()) << ktv.stderr_text();
  EXPECT_NE(ktv.stderr_text().find("cannot be registered as a video input device here (not supported)"),
            std::string::npos)
      << ktv.stderr_text();

  // The tenth frame (KTV has written the block many times by then).
  const std::string frame = home + "/camsource.png";
  const std::string command = "XDG_CONFIG_HOME='" + home + "/config' timeout 60 '" + std::string(KTV_BIN_DIR) +
                              "/camsource' 2>'" + home +
                              "/camsource.err' | timeout 60 ffmpeg -v error -f rawvideo "
                              "-pix_fmt bgra -s 320x180 -r 25 -i - -vf select='eq(n\\,9)' -frames:v 1 -y '" +
                              frame + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << ktv::test::read_file(home + "/camsource.err");
  const std::string said = ktv::test::read_file(home + "/camsource.err");
  EXPECT_NE(said.find("camsource: 320 x 180 BGRA at 25 frames per second to standard output"), std::string::npos)
      << said;
  const wxImage camera = load_picture(frame);
  EXPECT_LE(differing_pixels(camera, shown), tolerance()) << "see " << frame;
  EXPECT_LE(differing_pixels(camera, expected_), tolerance()) << "see " << frame;
  // Upside down it would not match.
  EXPECT_GT(differing_pixels(camera.Mirror(false), expected_), tolerance());
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

TEST_F(camsource_run, a_camera_of_another_size_than_the_block_says_both_and_gives_black_meanwhile) {
  const std::string home = ktv::test::fresh_folder("camsource-other-size");
  program_runner ktv("ktv_clips_driver", home);
  const wxImage shown = start_ktv(ktv, home);
  ASSERT_LE(differing_pixels(shown, expected_), tolerance()) << ktv.stderr_text();
  // KTV keeps its 320 x 180 block; the camera's values change to 160 x 120 afterwards.
  ktv::test::write_file(ktv.settings_folder() + "/KTVBase.registry",
                        "/media/virtual/width=160\n/media/virtual/height=120\n/media/virtual/fps=25\n");
  const std::string frame = home + "/camsource.raw";
  const std::string command =
      "XDG_CONFIG_HOME='" + home + "/config' timeout 60 '" + std::string(KTV_BIN_DIR) + "/camsource' 2>'" + home +
      "/camsource.err' | timeout 60 ffmpeg -v error -f rawvideo "
      "-pix_fmt bgra -s 160x120 -r 25 -i - -vf select='eq(n\\,9)' -frames:v 1 -f rawvideo -y '" +
      frame + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << ktv::test::read_file(home + "/camsource.err");
  const std::string said = ktv::test::read_file(home + "/camsource.err");
  EXPECT_NE(said.find("camsource: the frame block holds 230400 bytes, the camera's 160 x 120 x 4 pixels are 76800 "
                      "bytes: waiting for a frame block of that size (black until then)"),
            std::string::npos)
      << said;
  const std::string pixels = ktv::test::read_file(frame);
  ASSERT_EQ(pixels.size(), 160u * 120 * 4);
  EXPECT_EQ(pixels.find_first_not_of('\0'), std::string::npos) << "black, not rows cut from KTV's picture";
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

TEST_F(camsource_run, a_device_that_takes_no_frames_is_refused_with_the_reason) {
  const std::string home = ktv::test::fresh_folder("camsource-refused");
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/null", "camsource: /dev/null is no video device"},
      {"/nonexistent/video9", "camsource: cannot open /nonexistent/video9: No such file or directory"},
  };
  for (const auto& [device, says] : cases) {
    SCOPED_TRACE(device);
    const std::string out =
        ktv::test::command_output("XDG_CONFIG_HOME='" + home + "/config' timeout 20 '" + std::string(KTV_BIN_DIR) +
                                  "/camsource' " + device + " 2>&1; echo rc=$?");
    EXPECT_NE(out.find(says), std::string::npos) << out;
    EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
  }
}

TEST_F(camsource_run, a_loopback_device_of_the_cameras_name_gives_the_same_picture) {
  const std::vector<std::string> devices = ktv::platform::find_video_devices_named("Lumeranta_01");
  if (devices.empty())
    GTEST_SKIP() << "no v4l2loopback device named Lumeranta_01 here (modprobe v4l2loopback card_label=Lumeranta_01)";
  const std::string home = ktv::test::fresh_folder("camsource-device-run");
  program_runner ktv("ktv_clips_driver", home);
  const wxImage shown = start_ktv(ktv, home);
  ASSERT_LE(differing_pixels(shown, expected_), tolerance()) << ktv.stderr_text();
  program_runner camsource("camsource", home);
  ASSERT_TRUE(camsource.start({devices.front()}));
  const std::string frame = home + "/device.png";
  const std::string command = "timeout 60 ffmpeg -v error -f v4l2 -i '" + devices.front() +
                              "' -vf select='eq(n\\,9)' -frames:v 1 -y '" + frame + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << camsource.stderr_text();
  const wxImage camera = load_picture(frame);
  EXPECT_LE(differing_pixels(camera, expected_), tolerance()) << "see " << frame;
  EXPECT_TRUE(camsource.terminate(10s).has_value());
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
