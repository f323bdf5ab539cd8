// The TCP text port on 127.0.0.1: lines from real connections, however TCP cuts them, reach the
// sink with the peer's address; the port opens, moves and refuses a port in use.
#include "io/io_test_support.h"
#include "io/ktv_osc.h"
#include "io/ktv_tcpgeneric.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_loopback.h"
#include "support/ktv_program_runner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/log.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ktv::test {
namespace {

int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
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

void send_text(int fd, const std::string& text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), 0), ssize_t(text.size()));
}

class tcp_port : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of loopback only";
    config()->set_string("/io/tcpgeneric/", "tcpgeneric_listen_address", "127.0.0.1");
    config()->set_int("/io/tcpgeneric/", "tcpgeneric_port", 0);
    port_ = std::make_unique<ktv_tcpgeneric>();
    port_->set_packet_sink([this](const char* data, size_t size, const t_osc_endpoint& source) -> size_t {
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
      return dropped_per_line_;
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
  size_t dropped_per_line_ = 0;  // what the sink answers: lines of the connection dropped for each
};

TEST_F(tcp_port, lines_arrive_one_message_each_with_the_peer_as_sender) {
  open_port();
  const int fd = connect_to(port_->listening_port());
  ASSERT_GE(fd, 0);
  send_text(fd, "/ktv/a 1\n/ktv/b 2i\r\n");  // coalesced
  send_text(fd, "/ktv/c ");                  // split
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  send_text(fd, "word\nhello there\n");  // and a line that is no address
  send_text(fd, std::string(ktv_tcpgeneric::kMaxLineBytes + 10, 'x') + "\n/ktv/d -3\n");
  send_text(fd, "/ktv/e");  // unended, taken at close
  ::close(fd);
  EXPECT_EQ(wait_for(5), (std::vector<std::string>{"/ktv/a d", "/ktv/b h", "/ktv/c s", "/ktv/d d", "/ktv/e"}));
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
  EXPECT_EQ(wait_for(1), std::vector<std::string>{"/ktv/moved d"});
  ::close(fd);
  config()->set_bool("/io/tcpgeneric/", "tcpgeneric_open", false);
  port_->open();
  EXPECT_EQ(port_->listening_port(), 0);
}

// A connection whose backlog overflows is told once, however often it overflows; a quiet one is
// closed after the idle time.
TEST_F(tcp_port, an_overflowing_connection_is_told_once_and_an_idle_one_is_closed) {
  config()->set_int("/io/tcpgeneric/", "tcpgeneric_idle_timeout", 1);
  open_port();
  {
    std::lock_guard lock(lock_);
    dropped_per_line_ = 1;
  }
  log_capture log;
  const int fd = connect_to(port_->listening_port());
  ASSERT_GE(fd, 0);
  send_text(fd, "/ktv/a 1\n/ktv/b 2\n/ktv/c 3\n");
  wait_for(3);
  // Quiet from now on: the port closes the connection (the peer reads its end).
  char byte = 0;
  timeval wait{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "closed by the port";
  ::close(fd);
  wxLog::FlushActive();  // the worker thread's notices reach the capture
  size_t told = 0;
  for (const std::string& n : log.notices())
    told += n.find("sends lines faster than the show takes them") != std::string::npos;
  EXPECT_EQ(told, 1u) << testing::PrintToString(log.notices());
  EXPECT_TRUE(wait_until(
      [&] {
        wxLog::FlushActive();
        return log.contains("closed after 1 s without a line");
      },
      std::chrono::seconds(10)))
      << testing::PrintToString(log.notices());
}

// Bytes that make no line (a line feed alone, a line of blanks) do not keep a connection from being
// idle: a client that only trickles them is closed after the idle time like a silent one.
TEST_F(tcp_port, a_trickle_of_empty_lines_keeps_no_connection_open) {
  config()->set_int("/io/tcpgeneric/", "tcpgeneric_idle_timeout", 1);
  open_port();
  const int fd = connect_to(port_->listening_port());
  ASSERT_GE(fd, 0);
  const std::string trickle[] = {"\n", " \t\r\n", "\r\n"};
  bool closed = false;
  for (int i = 0; !closed && i < 300; ++i) {
    ::send(fd, trickle[i % 3].data(), trickle[i % 3].size(), MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char byte = 0;
      closed = ::recv(fd, &byte, 1, 0) <= 0;
    }
  }
  EXPECT_TRUE(closed) << "still open after 30 s of empty lines";
  ::close(fd);
  EXPECT_TRUE(wait_for(1).empty()) << "empty lines make no messages";
}

// While every place is taken a newcomer is accepted all the same, told "busy" in one line and closed;
// the log names it, and the connections served go on. A place that comes free serves the next one.
TEST_F(tcp_port, a_newcomer_is_told_busy_while_every_place_is_taken) {
  open_port();
  std::vector<int> served;
  for (size_t i = 0; i < ktv_tcpgeneric::kMaxConnections; ++i) {
    const int fd = connect_to(port_->listening_port());
    ASSERT_GE(fd, 0);
    served.push_back(fd);
    send_text(fd, "/ktv/here " + std::to_string(i) + "\n");
  }
  ASSERT_EQ(wait_for(served.size()).size(), served.size()) << "every place is taken";
  log_capture log;
  const int newcomer = connect_to(port_->listening_port());
  ASSERT_GE(newcomer, 0);
  timeval wait{30, 0};
  ::setsockopt(newcomer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string told;
  char buffer[256];
  for (ssize_t n; (n = ::recv(newcomer, buffer, sizeof buffer, 0)) > 0;) told.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(told, ktv_tcpgeneric::kBusyLine) << "one line, then the end";
  ::close(newcomer);
  EXPECT_TRUE(wait_until(
      [&] {
        wxLog::FlushActive();
        return log.contains("connections are taken; 127.0.0.1:");
      },
      std::chrono::seconds(10)))
      << testing::PrintToString(log.notices());
  send_text(served.front(), "/ktv/still 1\n");
  EXPECT_EQ(wait_for(served.size() + 1).back(), "/ktv/still d");
  ::close(served.back());
  served.pop_back();
  // Once the port has seen the place come free, the next newcomer is served.
  EXPECT_TRUE(wait_until(
      [&] {
        const int fd = connect_to(port_->listening_port());
        if (fd < 0) return false;
        const std::string line = "/ktv/next 1\n";
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);  // a refused one may be closed already
        const bool arrived = wait_for(served.size() + 3).size() >= served.size() + 3;
        ::close(fd);
        return arrived;
      },
      std::chrono::seconds(30)));
  for (int fd : served) ::close(fd);
}

// Without an address of its own the port listens where OSC does.
TEST_F(tcp_port, the_default_listen_address_is_the_osc_receiving_address) {
  config()->set_string("/io/tcpgeneric/", "tcpgeneric_listen_address", "");
  config()->set_int("/osc/receiving/", "address", static_cast<int32_t>(0x7F000002u));  // 127.0.0.2
  log_capture log;
  open_port();
  EXPECT_TRUE(log.contains("TCP Generic input: listen " + std::to_string(port_->listening_port()) + " on 127.0.0.2"))
      << testing::PrintToString(log.notices());
  EXPECT_LT(connect_to(port_->listening_port()), 0) << "127.0.0.1 is not listened on";
  config()->set_int("/osc/receiving/", "address", -1);
  port_->open();
  EXPECT_TRUE(log.contains("TCP Generic input: listen " + std::to_string(port_->listening_port()) + " on 0.0.0.0"));
  const int fd = connect_to(port_->listening_port());
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace ktv::test
