#include "io/ktv_tcpgeneric.h"

#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_osc_reply.h"
#include "core/ktv_report_limiter.h"
#include "core/ktv_text_scan.h"
#include "io/ktv_osc.h"

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>

ktv_tcpgeneric* g_tcpgeneric = nullptr;

namespace {

std::atomic<bool> g_log_input{false};

ktv_report_limiter& limiter() {
  static ktv_report_limiter l;
  return l;
}

// The token, or its part before the first letter c, as a whole number of the kind.
bool double_token(std::string_view token, double& out) {
  if (ktv::parse_whole_double(token, out)) return true;
  const size_t d = token.find('d');
  return d != std::string_view::npos && ktv::parse_whole_double(token.substr(0, d), out);
}

bool integer_token(std::string_view token, int64_t& out) {
  if (ktv::parse_whole_integer(token, out)) return true;
  const size_t i = token.find('i');
  return i != std::string_view::npos && ktv::parse_whole_integer(token.substr(0, i), out);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string endpoint_text(uint32_t address, uint16_t port) {
  in_addr a{};
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a, text, sizeof text);
  return std::string(text) + ":" + std::to_string(port);
}

}  // namespace

// ---- line framing ----

void ktv_line_framer::feed(std::string_view bytes, const std::function<void(std::string_view)>& line,
                           const std::function<void()>& too_long) {
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    // One byte more than the bound may wait: the CR of a CR LF ending.
    if (!skipping_ && pending_.size() + piece.size() > max_ + 1) {
      pending_.clear();
      skipping_ = true;
      too_long();
    }
    if (!skipping_) pending_.append(piece);
    if (lf == std::string_view::npos) return;
    if (!skipping_) emit(line, too_long);
    pending_.clear();
    skipping_ = false;
    bytes.remove_prefix(lf + 1);
  }
}

void ktv_line_framer::finish(const std::function<void(std::string_view)>& line, const std::function<void()>& too_long) {
  if (!skipping_ && !pending_.empty()) emit(line, too_long);
  pending_.clear();
  skipping_ = false;
}

void ktv_line_framer::emit(const std::function<void(std::string_view)>& line, const std::function<void()>& too_long) {
  std::string_view text = pending_;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.size() > max_) {
    too_long();
  } else {
    line(text);
  }
}

// ---- packets ----

bool tcpgeneric_build_packet(std::string_view line, uint64_t time_tag, size_t max_size, std::vector<char>& packet,
                             bool& ignored) {
  packet.clear();
  const std::vector<std::string> tokens = ktv::split_blanks(line);
  ignored = tokens.empty() || tokens[0].compare(0, 5, "/ktv/") != 0;
  if (ignored) return true;
  // The calling thread's buffer, made once: a flooding client sends hundreds of thousands of lines.
  thread_local std::vector<char> buffer;
  if (buffer.size() != max_size) buffer.assign(max_size, 0);
  try {
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    p << osc::BeginBundle(time_tag) << osc::BeginMessage(tokens[0].c_str());
    for (size_t i = 1; i < tokens.size(); ++i) {
      double number = 0;
      int64_t integer = 0;
      if (double_token(tokens[i], number)) {
        p << number;
      } else if (integer_token(tokens[i], integer)) {
        p << static_cast<osc::int64>(integer);
      } else {
        p << tokens[i].c_str();
      }
    }
    p << osc::EndMessage << osc::EndBundle;
    packet.assign(p.Data(), p.Data() + p.Size());
    return true;
  } catch (const osc::Exception&) {
    return false;
  }
}

// ---- the port ----

struct ktv_tcpgeneric::t_connection {
  int fd;
  uint32_t address;
  uint16_t port;
  ktv_line_framer framer{kMaxLineBytes};
  std::chrono::steady_clock::time_point last_input;
  bool backlog_told = false;
};

ktv_tcpgeneric::ktv_tcpgeneric() {
  sink_ = [](const char* data, size_t size, const t_osc_endpoint& source) -> size_t {
    return g_osc ? g_osc->queue_received_packet(data, size, source, t_osc_channel::tcp) : 0;
  };
  open();
}

ktv_tcpgeneric::~ktv_tcpgeneric() { stop(); }

bool ktv_tcpgeneric::stop() {
  if (worker_.joinable()) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    worker_.join();
  }
  close_fd(listener_);
  close_fd(wake_[0]);
  close_fd(wake_[1]);
  bound_port_ = 0;
  return true;
}

bool ktv_tcpgeneric::open() {
  stop();
  bool on;
  int port;
  int idle_seconds;
  std::string address;
  {
    ktv_singleton_ref<ktv_configuration> config;
    on = config->get_bool("/io/tcpgeneric/", "tcpgeneric_open", false);
    port = config->get_int("/io/tcpgeneric/", "tcpgeneric_port", 8080);
    address = config->get_string("/io/tcpgeneric/", "tcpgeneric_listen_address", "");
    idle_seconds = config->get_int("/io/tcpgeneric/", "tcpgeneric_idle_timeout", 60);
    // Empty: where OSC listens ("/osc/receiving/" "address", a number in host order; -1 every interface).
    if (address.empty()) {
      const int32_t osc = config->get_int("/osc/receiving/", "address", -1);
      in_addr a{};
      a.s_addr = htonl(static_cast<uint32_t>(osc));
      char text[INET_ADDRSTRLEN] = "0.0.0.0";
      if (osc != -1) inet_ntop(AF_INET, &a, text, sizeof text);
      address = text;
    }
    static const bool bound = config->bind_bool("/io/tcpgeneric/", "tcpgeneric_log_input", false, &g_log_input);
    (void)bound;
  }
  if (!on) return true;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  if (port < 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    KTV_ERROR("IO021: TCP Generic error opening - no valid port or listen address (" + address + ":" +
              std::to_string(port) + ")");
    return true;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int yes = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 16) != 0 ||
      ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (fd >= 0) ::close(fd);
    close_fd(wake_[0]);
    close_fd(wake_[1]);
    KTV_ERROR("IO021: TCP Generic error opening - port may be in use");
    return true;
  }
  listener_ = fd;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  bound_port_ = ntohs(bound.sin_port);
  const std::chrono::seconds idle(std::max(0, idle_seconds));
  worker_ = std::thread([this, fd, wake = wake_[0], idle] { run(fd, wake, idle); });
  KTV_INFO("TCP Generic input: listen " + std::to_string(bound_port_.load()) + " on " + address);
  return true;
}

void ktv_tcpgeneric::handle_line(std::string_view line, t_connection& c) {
  if (g_log_input) KTV_INFO("TCP Generic input: " + std::string(line));
  thread_local std::vector<char> packet;  // the worker's, reused line after line
  bool ignored = false;
  if (!tcpgeneric_build_packet(line, static_cast<uint64_t>(frame_clock_millis()), osc_mtu_size(), packet, ignored)) {
    limiter().report(endpoint_text(c.address, c.port), "size", "IO021: TCP Generic error handling session callback",
                     true);
    return;
  }
  if (ignored || !sink_) return;
  t_osc_endpoint source;
  source.address = c.address;
  source.port = c.port;
  if (sink_(packet.data(), packet.size(), source) > 0 && !c.backlog_told) {
    c.backlog_told = true;
    KTV_INFO("IO021: TCP Generic input: " + endpoint_text(c.address, c.port) +
             " sends lines faster than the show takes them; its oldest waiting lines are dropped (at most " +
             std::to_string(ktv_osc::kMaxSourcePackets) + " wait)");
  }
}

void ktv_tcpgeneric::refuse(int fd, uint32_t address, uint16_t port) {
  // One line, then the end: the peer reads why instead of waiting without a sign. Whatever it sent
  // meanwhile is read away first, so the close does not reset the connection before it read the line.
  [[maybe_unused]] const ssize_t sent = ::send(fd, kBusyLine, sizeof kBusyLine - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  char discard[1024];
  while (::recv(fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
  }
  ::close(fd);
  limiter().report(endpoint_text(address, 0), "busy",
                   "IO021: TCP Generic input: all " + std::to_string(kMaxConnections) + " connections are taken; " +
                       endpoint_text(address, port) + " was told \"busy\" and closed",
                   false);
}

void ktv_tcpgeneric::run(int listener, int wake, std::chrono::seconds idle_timeout) {
  install_se_translator();
  set_thread_name("ktv_tcpgeneric");
  using clock = std::chrono::steady_clock;
  std::vector<t_connection> connections;
  std::vector<pollfd> fds;
  char buffer[4096];
  for (;;) {
    fds.clear();
    fds.push_back({wake, POLLIN, 0});
    // The listener is heard while every place is taken too: a newcomer is then told so at once.
    fds.push_back({listener, POLLIN, 0});
    for (const t_connection& c : connections) fds.push_back({c.fd, POLLIN, 0});
    // A second at most: the counts of reports go out, and idle connections are looked at.
    if (::poll(fds.data(), fds.size(), 1000) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    const auto now = clock::now();
    // Reads first: the entries of fds stand for the connections as they were before any accept.
    for (size_t i = connections.size(); i-- > 0;) {
      t_connection& c = connections[i];
      const short events = fds[i + 2].revents;
      // Only a line that says something keeps a connection from being idle: a line feed alone
      // (or a line of blanks) does not.
      const auto on_line = [&](std::string_view line) {
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) c.last_input = now;
        handle_line(line, c);
      };
      const auto on_too_long = [&] {
        limiter().report(endpoint_text(c.address, c.port), "line",
                         "IO021: TCP Generic input: a line longer than " + std::to_string(kMaxLineBytes) +
                             " bytes from " + endpoint_text(c.address, c.port) + " was dropped",
                         false);
      };
      bool close_it = false;
      if (events) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
          c.framer.feed(std::string_view(buffer, static_cast<size_t>(n)), on_line, on_too_long);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          close_it = true;
        }
      }
      // Looked at whether or not bytes came: bytes that make no line are no sign of life.
      if (!close_it && idle_timeout.count() > 0 && now - c.last_input >= idle_timeout) {
        // A peer that went quiet (or away without a word) frees its place for the next one.
        // Many idle connections of one host make one notice and a count.
        limiter().report(endpoint_text(c.address, 0), "idle",
                         "IO021: TCP Generic input: " + endpoint_text(c.address, c.port) + " closed after " +
                             std::to_string(idle_timeout.count()) + " s without a line (\"tcpgeneric_idle_timeout\")",
                         false);
        close_it = true;
      }
      if (!close_it) continue;
      c.framer.finish(on_line, on_too_long);
      ::close(c.fd);
      connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (fds[1].revents & POLLIN) {
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0 && connections.size() >= kMaxConnections) {
        refuse(fd, ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port));
      } else if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connections.push_back(
            {fd, ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port), ktv_line_framer{kMaxLineBytes}, now});
      }
    }
    limiter().flush();
  }
  for (t_connection& c : connections) ::close(c.fd);
}
