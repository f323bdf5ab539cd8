// A clip addressed over OSC on loopback: oscsend talks to the OSC device, oscdump reads the
// "/ktv/reply" answers. "info" reports the media with 64-bit fields, a mistyped command leaves the
// media in place, "clear" detaches it and reports an empty clip. The test process first enters a
// network namespace of its own that holds only the loopback interface.

#include "clips/ktv_clip.h"
#include "compositing/compositing_test_support.h"
#include "io/io_test_support.h"
#include "io/ktv_osc.h"
#include "media/ktv_cached_media.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_loopback.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

class named_media : public ktv_cached_media {
 public:
  named_media() {
    set_file_name("/media/show/intro.mov");
    open_media(320, 180, 250, 40, false);
  }
  t_media_type get_type() const override { return MEDIA_TYPE_FFMPEG; }
  bool openVerifyInit(const std::string&) override { return true; }
  void loadFrameIntoTexture(unsigned int&, user_ptr, uint32_t) override {}
};

// A UDP port on 127.0.0.1 that nothing holds right now.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

class clip_osc : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    use_shipped_mode_tables();
    // Before any socket is made: they belong to the namespace they were made in.
    if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
    reply_port = free_loopback_port();
    config()->set_bool("/osc/", "receive", true);
    config()->set_int("/osc/receiving/", "port", 0);
    config()->set_bool("/osc/", "sendingreply", true);
    config()->set_bool("/osc/sendingreply/", "sendlivesign", false);
    config()->set_string("/osc/sendingreply/", "address", "127.0.0.1");
    config()->set_int("/osc/sendingreply/", "port", reply_port);
    config()->set_string("/osc/sending/", "address", "127.0.0.1");
    config()->set_int("/osc/sending/", "port", free_loopback_port());
    config()->set_string("/osc/broadcast/", "address", "127.0.0.1");
    device = std::make_unique<ktv_osc>();
    g_osc = device.get();
  }
  void TearDown() override {
    g_osc = nullptr;
    device.reset();
    io_test::TearDown();
  }
  // Sends with oscsend and dispatches once the device has queued it.
  void send(const std::string& arguments) {
    const size_t before = device->queued_packets();
    oscsend(device->listening_port(), arguments);
    ASSERT_TRUE(wait_until([&] { return device->queued_packets() > before; }, 10s)) << arguments;
    device->update();
  }
  int reply_port = 0;
  std::unique_ptr<ktv_osc> device;
};

TEST_F(clip_osc, info_and_clear_answer_and_a_mistyped_command_keeps_the_media) {
  ASSERT_NE(device->listening_port(), 0);
  named_media media;
  ktv_clip clip;
  clip.set_registry_name("/ktv/test/clip");
  clip.set_media(&media, true);
  oscdump replies(reply_port, fresh_folder("clip-osc") + "/replies.txt");
  ASSERT_GT(replies.pid, 0);

  // Asked again until the answer shows: oscdump may not listen yet.
  ASSERT_TRUE(wait_until(
      [&] {
        send("/ktv/test/clip s info");
        return wait_until([&] { return replies.shows("/media/show/intro.mov"); }, 300ms);
      },
      20s))
      << replies.text();
  EXPECT_TRUE(replies.shows("/ktv/reply shhhhhss \"/ktv/test/clip\"")) << replies.text();
  EXPECT_TRUE(replies.shows(" 250 320 180 40 \"cachecomplete\"")) << replies.text();

  log_capture log;
  send("/ktv/test/clip s stp");
  EXPECT_EQ(clip.get_media(), &media) << "a mistyped command is no file to open";
  EXPECT_TRUE(log.contains("IO026")) << "the sender's mistake is reported";

  send("/ktv/test/clip s clear");
  EXPECT_EQ(clip.get_media(), nullptr);
  EXPECT_TRUE(wait_until([&] { return replies.shows(" 0 0 0 0 \"empty\" \"\""); }, 10s)) << replies.text();
}

}  // namespace
}  // namespace ktv::test
