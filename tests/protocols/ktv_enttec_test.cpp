// The ENTTEC DMX USB Pro against a fake interface on a pseudo-terminal: identification on the first
// or the second try, frames sent on change, received frames in pieces, wrong labels, lengths outside
// the frame, and a peer that stops reading for a while.
#include "protocols/dmx_test_support.h"
#include "protocols/enttec_fake_pro.h"
#include "protocols/ktv_enttec.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// The Pro on the serial device, identified; null with the reason.
std::unique_ptr<ktv_enttec_pro> open_pro(const std::string& path, int delay, std::vector<std::string>& notices,
                                         std::string& error) {
  auto port = ktv::platform::open_ftdi_serial(path, error);
  if (!port) return nullptr;
  return ktv_enttec_pro::open(
      std::move(port), delay, {}, {}, [&](const std::string& t) { notices.push_back(t); }, error);
}

TEST(enttec_framing, messages_are_parsed_across_reads_and_bad_ones_are_dropped) {
  ktv_enttec_parser parser;
  std::vector<std::pair<int, std::vector<uint8_t>>> messages;
  std::vector<std::string> problems;
  const auto feed = [&](const std::vector<uint8_t>& bytes, size_t piece) {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      parser.feed(
          bytes.data() + at, std::min(piece, bytes.size() - at),
          [&](uint8_t label, const uint8_t* d, size_t n) {
            messages.push_back({label, std::vector<uint8_t>(d, d + n)});
          },
          [&](const std::string& r) { problems.push_back(r); });
    }
  };
  std::vector<uint8_t> stream = {0x11, 0x22};  // noise before the first start byte
  for (uint8_t b : fake_pro::message(5, {0, 0, 1, 2, 3})) stream.push_back(b);
  for (uint8_t b : std::vector<uint8_t>{0x7E, 5, 0xFF, 0xFF}) stream.push_back(b);     // length 65535
  for (uint8_t b : std::vector<uint8_t>{0x7E, 8, 1, 0, 9, 0x00}) stream.push_back(b);  // no end byte
  for (uint8_t b : fake_pro::message(8, {4})) stream.push_back(b);
  for (uint8_t b : fake_pro::message(5, {})) stream.push_back(b);
  for (size_t piece : {size_t{1}, size_t{3}, stream.size()}) {
    messages.clear();
    problems.clear();
    feed(stream, piece);
    ASSERT_EQ(messages.size(), 3u) << piece;
    EXPECT_EQ(messages[0], (std::pair<int, std::vector<uint8_t>>{5, {0, 0, 1, 2, 3}}));
    EXPECT_EQ(messages[1], (std::pair<int, std::vector<uint8_t>>{8, {4}}));
    EXPECT_EQ(messages[2], (std::pair<int, std::vector<uint8_t>>{5, {}}));
    EXPECT_EQ(problems, (std::vector<std::string>{"length 65535 is longer than any message",
                                                  "message of label 8 has no end byte"}));
  }
}

class enttec : public dmx_test {};

TEST_F(enttec, identification_answers_on_the_first_or_the_second_try) {
  for (int ignored : {0, 1}) {
    fake_pro pro(ignored);
    std::vector<std::string> notices;
    std::string error;
    auto open = open_pro(pro.path, 50, notices, error);
    ASSERT_TRUE(open) << error;
    const bool first = std::find(notices.begin(), notices.end(), "PRO Connected Successfully") != notices.end();
    EXPECT_EQ(first, ignored == 0);
    EXPECT_NE(std::find(notices.begin(), notices.end(), "FIRMWARE VERSION:1.44"), notices.end());
    EXPECT_NE(std::find(notices.begin(), notices.end(), "SERIAL:12345678"), notices.end());
  }
  fake_pro silent(0, false);
  std::string error;
  std::vector<std::string> notices;
  EXPECT_FALSE(open_pro(silent.path, 20, notices, error));
  EXPECT_EQ(error, "GET_WIDGET_PARAMS_REPLY: got no response, maybe device under load ");
  EXPECT_FALSE(open_pro("/nonexistent/tty", 20, notices, error));
  EXPECT_EQ(error, "cannot open /nonexistent/tty: No such file or directory");
}

TEST_F(enttec, the_first_universe_goes_out_on_change_and_received_frames_move_widgets) {
  fake_pro pro;
  config()->set_bool("/io/dmx/", "connectonstart", true);
  config()->set_string("/io/dmx/", "enttec_device", pro.path);
  config()->set_int("/io/dmx/", "enttec_get_widget_params_reply_delay", 20);
  log_capture log;
  ktv_iodmx device;
  ASSERT_TRUE(device.enttec_connected()) << testing::PrintToString(log.notices());
  EXPECT_TRUE(log.contains("Opened enttec device"));
  // The first frame after opening, then one per frame only after a send.
  ASSERT_TRUE(device.send(0, 0, 1.0f));
  frame();
  ASSERT_TRUE(wait_until([&] { return pro.frames_copy().size() == 1; }, 10s));
  frame();
  ASSERT_TRUE(device.send(2, 0, 0.5f));  // another universe: universe 1's frame goes again
  frame();
  ASSERT_TRUE(wait_until([&] { return pro.frames_copy().size() == 2; }, 10s));
  const auto frames = pro.frames_copy();
  ASSERT_EQ(frames[1].size(), 513u);
  EXPECT_EQ(frames[1][0], 0);    // start code
  EXPECT_EQ(frames[1][1], 255);  // channel 1
  EXPECT_EQ(frames[1][2], 0);

  // A received frame of 24 channels, written in pieces, among a wrong label and short lengths.
  value_widget fader("/ktv/test/fader");
  set_lines(device, R"(<iomapline keyA="0" keyB="24" receiver="/ktv/test/fader" type="1"/>)");
  std::vector<uint8_t> levels = {0, 0};
  for (int c = 1; c <= 24; ++c) levels.push_back(static_cast<uint8_t>(c * 10));
  std::vector<uint8_t> stream = fake_pro::message(8, {1, 2, 3});
  for (const auto& m : {fake_pro::message(5, {}), fake_pro::message(5, {0}), fake_pro::message(5, levels)}) {
    stream.insert(stream.end(), m.begin(), m.end());
  }
  for (size_t at = 0; at < stream.size(); at += 7) {
    pro.write_bytes(
        std::vector<uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(at),
                             stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + 7, stream.size()))));
  }
  ASSERT_TRUE(wait_until(
      [&] {
        frame();
        return !fader.from_io.empty();
      },
      10s));
  EXPECT_FLOAT_EQ(fader.from_io[0], 240.0f / 255.0f);
  EXPECT_EQ(device.input_levels(0)[24], 0);
  wxLog::FlushActive();
  EXPECT_TRUE(log.contains("DMX frame of length 0 is too short")) << testing::PrintToString(log.notices());
}

// No FTDI device is attached here: through libftdi1 the device stays closed with the notice.
TEST_F(enttec, without_a_device_libftdi_finds_none_and_the_device_stays_closed) {
  config()->set_bool("/io/dmx/", "connectonstart", true);
  config()->set_string("/io/dmx/", "enttec_device", "libftdi");
  log_capture log;
  ktv_iodmx device;
  EXPECT_FALSE(device.enttec_connected());
  EXPECT_FALSE(device.send_enttec_output());
  // libftdi1 comes with the build's packages.
  EXPECT_TRUE(log.contains("Looking for Devices  - 0 Found")) << testing::PrintToString(log.notices());
  EXPECT_TRUE(log.errors().empty()) << testing::PrintToString(log.errors());
}

TEST_F(enttec, a_peer_that_stops_reading_gets_the_newest_levels_when_it_reads_again) {
  fake_pro pro;
  config()->set_bool("/io/dmx/", "connectonstart", true);
  config()->set_string("/io/dmx/", "enttec_device", pro.path);
  config()->set_int("/io/dmx/", "enttec_get_widget_params_reply_delay", 20);
  ktv_iodmx device;
  ASSERT_TRUE(device.enttec_connected());
  pro.paused = true;
  // Far more frames than the terminal buffers hold: the frames never wait for the interface.
  for (int i = 0; i <= 200; ++i) {
    ASSERT_TRUE(device.send(0, 9, static_cast<float>(i) / 200.0f));
    frame();
  }
  pro.paused = false;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto frames = pro.frames_copy();
        return !frames.empty() && frames.back().size() == 513 && frames.back()[10] == 255;
      },
      10s));
  for (const auto& f : pro.frames_copy()) EXPECT_EQ(f.size(), 513u) << "every frame arrives whole";
}

}  // namespace
}  // namespace ktv::test
