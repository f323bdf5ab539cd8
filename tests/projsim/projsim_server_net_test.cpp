// projsim's PJLink server over loopback, in a network namespace of its own: the greeting, requests
// sent together in one segment or split over several, each answered once in order, an undefined
// command answered with its name, ports outside 16 bits refused, and stop and open again on the
// same port right after a served connection.
#include "projsim_test_support.h"
#include "support/ktv_loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace projsim::test {
namespace {

constexpr int kPort = 4352;

struct client {
  explicit client(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~client() { close(fd); }
  void send_text(const std::string& text) const {
    ASSERT_EQ(send(fd, text.data(), text.size(), 0), ssize_t(text.size()));
  }
  // The next line without its "\r\n"; "<closed>" at the end of the stream, "<none>" after 5 s.
  std::string line() {
    for (;;) {
      const size_t end = buffer.find("\r\n");
      if (end != std::string::npos) {
        std::string l = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        return l;
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) return "<none>";
      char chunk[512];
      const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) return "<closed>";
      buffer.append(chunk, static_cast<size_t>(got));
    }
  }
  int fd = -1;
  bool ok = false;
  std::string buffer;
};

class projsim_server : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ktv::test::confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
  }
  recording_sink sink;
};

TEST_F(projsim_server, answers_pipelined_split_and_undefined_requests_each_once) {
  Projector p(sink, nullptr, "127.0.0.1");
  p.open_server(kPort);
  ASSERT_TRUE(p.running.load()) << sink.lines().back();
  client c(kPort);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.line(), "PJLINK 0");
  // Three requests in one segment: three answers in order.
  c.send_text("%1POWR 0\r%1AVMT 31\r%1POWR ?\r");
  EXPECT_EQ(c.line(), "%1POWR=OK");
  EXPECT_EQ(c.line(), "%1AVMT=OK");
  EXPECT_EQ(c.line(), "%1POWR=0");
  // One request in three segments, then CR LF endings: one answer each.
  c.send_text("%1AV");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  c.send_text("MT ");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  c.send_text("?\r");
  c.send_text("%1XYZW ?\r\n%1CLSS ?\r\n");
  EXPECT_EQ(c.line(), "%1AVMT=31");
  EXPECT_EQ(c.line(), "%1XYZW=ERR1");
  EXPECT_EQ(c.line(), "%1CLSS=1");
  // A line past the request bound is answered once; the next request gets its own answer.
  c.send_text("%1POWR " + std::string(400, '1') + "\r%1INF1 ?\r");
  EXPECT_EQ(c.line(), "%1POWR=ERR1");
  EXPECT_EQ(c.line(), "%1INF1=USENDA");
  EXPECT_EQ(p.power.load(), 0);
  EXPECT_TRUE(sink.logged("Client connected. "));
  EXPECT_TRUE(sink.logged("> %1XYZW=ERR1"));
}

TEST_F(projsim_server, refuses_ports_outside_16_bits_and_opens_again_after_a_stop) {
  Projector p(sink, nullptr, "127.0.0.1");
  for (int port : {70000, 65536, 0, -1}) {
    p.open_server(port);
    EXPECT_FALSE(p.running.load()) << port;
    EXPECT_TRUE(sink.logged("Port " + std::to_string(port) + " is out of range")) << port;
  }
  EXPECT_EQ(p.port.load(), kPort);

  p.open_server(kPort);
  ASSERT_TRUE(p.running.load());
  {
    client c(kPort);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.line(), "PJLINK 0");
    c.send_text("%1POWR ?\r");
    EXPECT_EQ(c.line(), "%1POWR=1");
    // Stopping while the client is served ends its connection.
    p.stop();
    EXPECT_EQ(c.line(), "<closed>");
  }
  EXPECT_FALSE(p.running.load());
  p.open_server(kPort);
  ASSERT_TRUE(p.running.load()) << sink.lines().back();
  client again(kPort);
  EXPECT_EQ(again.line(), "PJLINK 0");
  // The port is taken now: a second server on it reports the failed bind and stays closed.
  recording_sink other_sink;
  Projector other(other_sink, nullptr, "127.0.0.1");
  other.open_server(kPort);
  EXPECT_FALSE(other.running.load());
  EXPECT_TRUE(other_sink.logged("Failed to bind socket."));
}

}  // namespace
}  // namespace projsim::test
