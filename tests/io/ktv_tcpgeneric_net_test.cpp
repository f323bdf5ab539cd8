// The TCP text port on 127.0.0.1: lines from real connections, however TCP cuts them, reach the
// sink with the peer's address; the port opens, moves and refuses a port in use.
#include "io/io_test_support.h"
#include "io/ktv_osc.h"
#include "io/ktv_tcpgeneric.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ktv::test {
namespace {

int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to {};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void send_text(int fd, const std::string& text) { ASSERT_EQ(::send(fd, text.data(), text.size(), 0), ssize_t(text.size())); }

class tcp_port : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of loopback only";
    config()->set_string("/io/tcpgeneric/", "tcpgeneric_listen_address", "127.0.0.1");
    config()->set_int("/io/tcpgeneric/", "tcpgeneric_port", 0);
    port_ = std::make_unique<ktv_tcpgeneric>();
    port_->set_packet_sink([this](const char* data, size_t size, const t_osc_endpoint& source) {
      std::lock_guard lock(lock_);
      osc::ReceivedPacket p(data, static_cast<osc::osc_bundle_element_size_t>(size));
      osc::ReceivedMessage m(*osc::ReceivedBundle(p).ElementsBegin());
      std::string text = m.AddressPattern();
      for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
        text += " ";
        text += it->TypeTag();
      }
      messages_.push_back(text);
      sources_.push_back(source);
      arrived_.notify_all();
    });
  }
  void TearDown() override {
    port_.reset();
    io_test::TearDown();
  }
  void open_port() {
    config()->set_bool("/io/tcpgeneric/", "tcpgeneric_open", true);
    port_->open();
    ASSERT_NE(port_->listening_port(), 0);
  }
  // The messages once there are n (or after two seconds).
  std::vector<std::string> wait_for(size_t n) {
    std::unique_lock lock(lock_);
    arrived_.wait_for(lock, std::chrono::seconds(2), [&] { return messages_.size() >= n; });
    return messages_;
  }
  std::unique_ptr<ktv_tcpgeneric> port_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> messages_;
  std::vector<t_osc_endpoint> sources_;
};

TEST_F(tcp_port, lines_arrive_one_message_each_with_the_peer_as_sender) {
  open_port();
  const int fd = connect_to(port_->listening_port());
  ASSERT_GE(fd, 0);
  send_text(fd, "/ktv/a 1\n/ktv/b 2i\r\n");  // coalesced
  send_text(fd, "/ktv/c ");                  // split
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  send_text(fd, "word\nhello there\n");      // and a line that is no address
  send_text(fd, std::string(ktv_tcpgeneric::kMaxLineBytes + 10, 'x') + "\n/ktv/d -3\n");
  send_text(fd, "/ktv/e");                   // unended, taken at close
  ::close(fd);
  EXPECT_EQ(wait_for(5), (std::vector<std::string> {"/ktv/a d", "/ktv/b h", "/ktv/c s", "/ktv/d d", "/ktv/e"}));
  std::lock_guard lock(lock_);
  ASSERT_FALSE(sources_.empty());
  EXPECT_EQ(sources_[0].address, 0x7F000001u);
  EXPECT_FALSE(sources_[0].from_text());
}

TEST_F(tcp_port, open_moves_the_port_and_a_port_in_use_is_reported) {
  EXPECT_EQ(port_->listening_port(), 0) << "off by default";
  open_port();
  const uint16_t first = port_->listening_port();
  // A second port on the same number cannot bind.
  {
    log_capture log;
    config()->set_int("/io/tcpgeneric/", "tcpgeneric_port", first);
    ktv_tcpgeneric second;
    EXPECT_EQ(second.listening_port(), 0);
    EXPECT_TRUE(log.contains("IO021: TCP Generic error opening - port may be in use"));
  }
  // Reopened on another port, the old one is closed.
  const uint16_t other = free_tcp_port();
  config()->set_int("/io/tcpgeneric/", "tcpgeneric_port", other);
  port_->open();
  EXPECT_EQ(port_->listening_port(), other);
  EXPECT_LT(connect_to(first), 0);
  const int fd = connect_to(port_->listening_port());
  ASSERT_GE(fd, 0);
  send_text(fd, "/ktv/moved 1\n");
  EXPECT_EQ(wait_for(1), std::vector<std::string> {"/ktv/moved d"});
  ::close(fd);
  config()->set_bool("/io/tcpgeneric/", "tcpgeneric_open", false);
  port_->open();
  EXPECT_EQ(port_->listening_port(), 0);
}

}  // namespace
}  // namespace ktv::test
