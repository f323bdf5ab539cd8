// The virtual camera's registration on this system: it answers "not supported", tells the log once
// per process and names a video device that carries the camera's name (a v4l2loopback device), never
// another.

#include "core/ktv_virtual_camera.h"

#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

namespace {

TEST(virtual_camera, registration_is_not_supported_and_names_a_device_of_the_cameras_name) {
  const std::string sys = ktv::test::fresh_folder("video4linux");
  ktv::test::write_file(sys + "/video0/name", "HD Webcam C525\n");
  ktv::test::write_file(sys + "/video12/name", "Lumeranta_01\n");
  ktv::test::write_file(sys + "/video3/name", "Lumeranta_01\n");
  ktv::test::write_file(sys + "/vbi0/name", "Lumeranta_01\n");
  const std::pair<std::string, std::string> cases[] = {
      {sys, "; the video device /dev/video3 is named \"Lumeranta_01\" (camsource /dev/video3)"},
      {sys + "/none", "; there is no video device named \"Lumeranta_01\" (an administrator makes one, see the README)"},
  };
  for (const auto& [folder, says] : cases) {
    const std::string notice = virtual_camera_notice(folder);
    EXPECT_NE(notice.find("cannot be registered as a video input device here (not supported)"), std::string::npos);
    EXPECT_EQ(notice.substr(notice.size() - says.size()), says) << notice;
  }

  ktv::test::log_capture log;
  EXPECT_EQ(register_virtual_camera(true, sys), ktv::virtual_camera::kNotSupported);
  EXPECT_LT(register_virtual_camera(false, sys), 0);
  EXPECT_LT(register_virtual_camera(true, sys), 0);
  ASSERT_EQ(log.notices().size(), 1u);
  EXPECT_TRUE(log.errors().empty());
  EXPECT_EQ(log.notices()[0], virtual_camera_notice(sys));
}

}  // namespace
