/*
 * Non-blocking TCP service for one client plus a background multicast sender. Each poll takes
 * waiting connections, then pushes received bytes through the framer to dispatch, which looks up a
 * handler by content type; handlers can answer through send_packet, and flush drains whatever the
 * socket had not taken. The client socket, framer and output queue form one connection's state and
 * are reset together in close_client. The announcer shares nothing with the peer: start prepares
 * its socket and message before the thread exists, and stop joins the thread before closing the
 * socket.
 */
#include "protocols/ktv_citp_peer.h"

#include "core/ktv_crash.h"
#include "core/ktv_log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

static constexpr ktv_logger logger{"CITP"};

namespace {

// inet_pton returns 1 only for a complete dotted address, so host names and empty text are
// refused.
bool parse_ipv4(const std::string& text, in_addr& out) { return inet_pton(AF_INET, text.c_str(), &out) == 1; }

}  // namespace

ktv_citp_peer::ktv_citp_peer(std::string name, std::string state) : name_(std::move(name)), state_(std::move(state)) {}

ktv_citp_peer::~ktv_citp_peer() {
  if (client_ >= 0) ::close(client_);
  if (server_ >= 0) ::close(server_);
  handlers_.clear();
}

bool ktv_citp_peer::listen(const std::string& address, uint16_t port, std::string& error) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (!parse_ipv4(address, a.sin_addr)) {
    error = "\"" + address + "\" is no IPv4 address";
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    KTV_DEBUG("CITP_Peer: socket creation error");
    return false;
  }
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    // The text is built before the close, because close may overwrite errno.
    error = "cannot listen on " + address + ":" + std::to_string(port) + " (" + std::strerror(errno) + ")";
    ::close(fd);
    KTV_DEBUG("CITP_Peer: socket creation error");
    return false;
  }
  // Port 0 lets the kernel choose, so the bound address is read back and port() reports the real
  // number.
  if (port == 0) {
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  }
  server_ = fd;
  port_ = ntohs(a.sin_port);
  return true;
}

void ktv_citp_peer::register_handler(uint32_t content_type, t_handler handler) {
  // Registering a content type again replaces its earlier handler.
  handlers_[content_type] = std::move(handler);
}

void ktv_citp_peer::unregister_handler(uint32_t content_type) { handlers_.erase(content_type); }

void ktv_citp_peer::poll() {
  if (server_ < 0) return;
  accept_waiting();
  read_client();
  // Retries bytes left over from earlier sends, even when no new message is queued.
  flush();
}

void ktv_citp_peer::accept_waiting() {
  // Drains the backlog: with three connections waiting, all three count as accepted and only the
  // last stays open.
  for (;;) {
    const int fd = ::accept4(server_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    KTV_DEBUG("CITP_Peer::OnSocket - connecting");
    // Only the newest console is served; the one before is closed, not left open.
    if (client_ >= 0) close_client("replaced by a new connection");
    client_ = fd;
    ++counts_.accepted;
  }
}

void ktv_citp_peer::close_client(const char* why) {
  if (client_ < 0) return;
  KTV_DEBUG(std::string("CITP_Peer: connection closed, ") + why);
  ::close(client_);
  client_ = -1;
  // A half-received message or unsent remainder must not run into the next connection's stream.
  framer_.clear();
  out_.clear();
  out_sent_ = 0;
}

void ktv_citp_peer::read_client() {
  if (client_ < 0) return;
  uint8_t buffer[16384];
  size_t total = 0;
  // The limit is tested before each read: 64 full reads of 16384 bytes reach 1 MiB, and the rest
  // waits in the kernel for the next poll. client_ is tested again because a handler's failed send
  // can close the connection during receive.
  while (client_ >= 0 && total < kMaxReadPerPoll) {
    const ssize_t n = ::recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) {
      KTV_DEBUG("CITP_Peer::OnSocket - lost");
      close_client("lost");
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      // EAGAIN only means nothing more has arrived, so the connection stays open.
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        KTV_DEBUG("CITP_Peer::OnSocket - lost");
        close_client("lost");
      }
      break;
    }
    KTV_DEBUG("CITP_Peer::OnSocket - input");
    total += static_cast<size_t>(n);
    if (!receive(buffer, static_cast<size_t>(n))) {
      close_client("message too large");
      return;
    }
  }
}

bool ktv_citp_peer::receive(const uint8_t* data, size_t count) {
  framer_.feed(data, count);
  std::vector<uint8_t> message;
  for (;;) {
    const citp_framer::t_result r = framer_.next(message);
    // Collected before the result is examined, so skipped bytes are counted even when no whole
    // message follows.
    if (const size_t dropped = framer_.take_dropped(); dropped > 0) {
      counts_.skipped_bytes += dropped;
      KTV_DEBUG("CITP_Peer: skipped " + std::to_string(dropped) + " bytes outside a CITP message");
    }
    if (r == citp_framer::t_result::need_more) return true;
    if (r == citp_framer::t_result::overflow) {
      ++counts_.refused_streams;
      KTV_INFO("CITP: a console sent a message larger than " + std::to_string(kCitpMaxMessage) +
               " bytes; connection closed (" + std::to_string(counts_.refused_streams) + " so far)");
      framer_.clear();
      return false;
    }
    // An exception from a handler costs only its own message; the loop goes on with the next one
    // buffered.
    try {
      dispatch(message);
    } catch (...) {
      logger.caught("handling a message of the console");
    }
  }
}

void ktv_citp_peer::dispatch(const std::vector<uint8_t>& message) {
  t_citp_header header;
  const t_citp_parse result = citp_parse_header(message.data(), message.size(), header);
  if (result != t_citp_parse::ok) {
    KTV_DEBUG(citp_parse_trace(result, header));
    return;
  }
  // Counts messages with a valid header, including those without a handler.
  ++counts_.messages;
  const auto it = handlers_.find(header.content_type);
  // Calling an empty std::function would throw, so an empty handler is treated as none.
  if (it == handlers_.end() || !it->second) {
    KTV_DEBUG("CITP parsePacket: no handler for" + std::to_string(header.content_type));
    return;
  }
  it->second(message.data(), message.size(), header);
}

bool ktv_citp_peer::send_packet(const std::vector<uint8_t>& message) {
  if (client_ < 0) return false;
  // Only unsent bytes count against the limit: with 4194000 waiting, a 400-byte message would make
  // 4194400, above 4194304, and is refused whole.
  if (out_.size() - out_sent_ + message.size() > kMaxQueuedBytes) {
    ++counts_.dropped_sends;
    return false;
  }
  if (out_sent_ > 0 && out_sent_ == out_.size()) {
    out_.clear();
    out_sent_ = 0;
  }
  out_.insert(out_.end(), message.begin(), message.end());
  flush();
  // flush may have closed the connection; true means the message was accepted for sending, not
  // that it was received.
  return client_ >= 0;
}

void ktv_citp_peer::flush() {
  while (client_ >= 0 && out_sent_ < out_.size()) {
    const ssize_t n = ::send(client_, out_.data() + out_sent_, out_.size() - out_sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      // On a full socket buffer out_sent_ keeps its place, and a later flush resumes from that
      // byte.
      if (errno != EAGAIN && errno != EWOULDBLOCK) close_client("send failed");
      return;
    }
    out_sent_ += static_cast<size_t>(n);
  }
  if (out_sent_ == out_.size()) {
    out_.clear();
    out_sent_ = 0;
  }
}

bool ktv_citp_announcer::start(const std::string& interface_address, uint16_t port, const std::string& name,
                               const std::string& state, std::string& error) {
  // Ends any earlier run first, so start can be called again with other settings.
  stop();
  in_addr interface {};
  if (!parse_ipv4(interface_address, interface)) {
    error = "CITP_PeerInformationSocket::init: \"" + interface_address + "\" is no IPv4 address";
    return false;
  }
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error = "CITP_PeerInformationSocket::init: could not create socket";
    return false;
  }
  ip_mreq group{};
  inet_pton(AF_INET, kGroup, &group.imr_multiaddr);
  group.imr_interface = interface;
  const unsigned char ttl = 1;
  const unsigned char loop_on = 1;
  const char* failed = nullptr;
  // The first failing option sets the text and skips the rest, leaving one cleanup path below.
  if (::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) != 0) {
    failed = "CITP_PeerInformationSocket::init: could not use the network interface";
  } else if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
    failed = "CITP_PeerInformationSocket::init: could not join multicast group";
  } else if (::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop_on, sizeof loop_on) != 0) {
    failed = "CITP_PeerInformationSocket::init: could not set multicast loop";
  } else if (::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
    failed = "CITP_PeerInformationSocket::init: could not set the time to live";
  }
  if (failed) {
    error = failed;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  message_ = citp_build_ploc(1, port, name, state);
  // Reset before the thread starts, since the stop above left it true and loop would return at
  // once.
  stop_ = false;
  thread_ = std::thread([this] { loop(); });
  return true;
}

void ktv_citp_announcer::stop() {
  {
    std::lock_guard lock(lock_);
    // Set under the lock so the change cannot fall between the thread's test of stop_ and its
    // wait, which would lose the wake-up.
    stop_ = true;
  }
  wake_.notify_all();
  // Joining comes before the close because loop still uses fd_. Without a thread or socket both
  // steps are skipped, so repeated calls do nothing more.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ktv_citp_announcer::loop() {
  install_se_translator();
  set_thread_name("CITP PLoc");
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  inet_pton(AF_INET, kGroup, &to.sin_addr);
  std::unique_lock lock(lock_);
  for (;;) {
    // The wait doubles as the one-second timer and releases the lock meanwhile; it returns true
    // only once stop_ is set.
    if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) return;
    const ssize_t n = ::sendto(fd_, message_.data(), message_.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // Covers both an error (-1) and a short send; neither is counted, and the next second tries
    // again.
    if (n != static_cast<ssize_t>(message_.size())) {
      std::fputs("CITP_PeerInformationSocket error sending CITP Multicast PLoc\n", stdout);
    } else {
      ++sent_;
    }
  }
}
