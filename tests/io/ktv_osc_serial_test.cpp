// OSC over a serial line: a socat pair of pseudo terminals stands in for the line. What one end
// writes reaches the OSC device as text lines, one message each; the device writes its live sign
// back.
#include "io/io_test_support.h"
#include "io/ktv_osc.h"
#include "io/ktv_tcpgeneric.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

extern char** environ;

namespace ktv::test {
namespace {

// socat linking two pseudo terminals under the given names while the object lives.
struct pty_pair {
  explicit pty_pair(const std::string& folder) : device(folder + "/line"), peer_path(folder + "/peer") {
    const std::string a = "pty,raw,echo=0,link=" + device;
    const std::string b = "pty,raw,echo=0,link=" + peer_path;
    const char* argv[] = {"socat", a.c_str(), b.c_str(), nullptr};
    if (posix_spawnp(&pid, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
    wait_until([&] { return std::filesystem::exists(device) && std::filesystem::exists(peer_path); },
               std::chrono::seconds(10));
    peer = ::open(peer_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (peer >= 0) {
      termios t{};
      tcgetattr(peer, &t);
      cfmakeraw(&t);
      tcsetattr(peer, TCSANOW, &t);
    }
  }
  ~pty_pair() {
    if (peer >= 0) ::close(peer);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  void write(const std::string& bytes) const {
    ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string read_for(int ms) const {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{peer, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(peer, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }
  std::string device, peer_path;
  pid_t pid = -1;
  int peer = -1;
};

class osc_serial : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    line = std::make_unique<pty_pair>(fresh_folder("serial"));
    ASSERT_GE(line->peer, 0) << "socat made no pseudo terminals";
    config()->set_bool("/osc/rs232/", "receive_osc_rs232", true);
    config()->set_string("/osc/rs232/", "device_path", line->device);
    config()->set_int("/osc/rs232/", "baud_rate", 115200);
  }
  void TearDown() override {
    g_osc = nullptr;
    device.reset();
    line.reset();
    io_test::TearDown();
  }
  // Frames until the widget holds the value (the serial thread queues the lines meanwhile).
  void frames_until(value_widget& w, float value) {
    ASSERT_TRUE(wait_until(
        [&] {
          device->update();
          return w.getValue() == value;
        },
        std::chrono::seconds(10)))
        << "holds " << w.getValue() << ", not " << value;
  }
  std::unique_ptr<pty_pair> line;
  std::unique_ptr<ktv_osc> device;
};

TEST_F(osc_serial, every_line_is_one_message_however_the_bytes_arrive) {
  log_capture log;
  value_widget fader("/ktv/test/fader"), other("/ktv/test/other");
  device = std::make_unique<ktv_osc>();
  g_osc = device.get();
  ASSERT_TRUE(device->serial_line_open());
  EXPECT_TRUE(log.contains("Open RS232 Port successful 1"));

  line->write("/ktv/test/fader 0.5\n");
  frames_until(fader, 0.5f);

  // Two lines in one write: two messages, each to its own address.
  line->write("/ktv/test/fader 0.25\n/ktv/test/other 0.75\n");
  frames_until(other, 0.75f);
  frames_until(fader, 0.25f);

  // Carriage return and line feed; a bare line end carries nothing.
  line->write("\r\n\n/ktv/test/other 0.125\r\n");
  frames_until(other, 0.125f);
  EXPECT_FALSE(log.contains("could not resolve")) << "an empty line is no message";

  // Half a line waits for its end.
  line->write("/ktv/test/fa");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  device->update();
  EXPECT_FLOAT_EQ(fader.getValue(), 0.25f);
  EXPECT_FALSE(log.contains("could not resolve /ktv/test/fa")) << "half a line is no message";
  line->write("der 1\n");
  frames_until(fader, 1.0f);
}

TEST_F(osc_serial, the_live_sign_goes_back_once_a_second) {
  config()->set_bool("/osc/rs232/", "receive_osc_rs232_send_reply", true);
  device = std::make_unique<ktv_osc>();
  g_osc = device.get();
  frame_clock_set(4321);
  std::string seen;
  ASSERT_TRUE(wait_until(
      [&] {
        device->update();
        seen += line->read_for(20);
        return seen.size() >= std::string("/ktv/reply 4321").size();
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(seen.substr(0, 15), "/ktv/reply 4321") << "no line end follows: " << seen;
}

TEST_F(io_test, a_missing_serial_port_is_reported_and_the_rest_works) {
  log_capture log;
  config()->set_bool("/osc/rs232/", "receive_osc_rs232", true);
  config()->set_int("/osc/rs232/", "comport_number", 3);
  config()->set_string("/osc/rs232/", "device_path", "/nonexistent/ttyS2");
  ktv_osc device;
  EXPECT_FALSE(device.serial_line_open());
  EXPECT_TRUE(log.contains("Open RS232 Port not successful 3"));
  EXPECT_EQ(osc_serial_device_path(3), "/dev/ttyS2");
  EXPECT_EQ(osc_serial_device_path(1), "/dev/ttyS0");

  // The framing alone: a line past the bound is dropped whole, the next one goes through.
  ktv_line_framer framer(ktv_osc::kMaxSerialLineBytes);
  std::vector<std::string> lines;
  int dropped = 0;
  osc_serial_lines(
      framer, std::string(ktv_osc::kMaxSerialLineBytes + 10, 'x') + "\n/ktv/a 1\n \n",
      [&](const std::string& l) { lines.push_back(l); }, [&] { ++dropped; });
  EXPECT_EQ(lines, std::vector<std::string>{"/ktv/a 1"});
  EXPECT_EQ(dropped, 1);
}

}  // namespace
}  // namespace ktv::test
