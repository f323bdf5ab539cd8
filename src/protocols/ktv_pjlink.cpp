/*
 * Sends one power or mute command to a projector over a new TCP connection and sorts what comes
 * back into a status plus the reply text. configure() stores the target, send() checks the dialect
 * and keeps the outcome, and exchange() does the work: look-up, connect, greeting, command,
 * answer, where the first step that fails ends it. Connecting and reading wait in poll with a
 * deadline and an optional cancel descriptor. Received bytes pass through printable() before they
 * are compared, logged or returned.
 */
#include "protocols/ktv_pjlink.h"

#include "core/ktv_log.h"

#include <nettle/md5.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// What one wait ended with.
enum class t_wait { ready, timed_out, cancelled, failed };

// Waits until the socket is ready for the events, the cancel descriptor becomes readable or the
// deadline passes.
t_wait wait_for(int fd, short events, int cancel_fd, std::chrono::steady_clock::time_point deadline) {
  // The time left is worked out anew in each round, so a wait interrupted by signals still ends at
  // the same deadline.
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so with 0.9 ms left the count is 0 and the wait ends as timed out.
    // It also keeps negative values from poll, which would take them as no time limit.
    if (left.count() <= 0) return t_wait::timed_out;
    pollfd fds[2] = {{fd, events, 0}, {cancel_fd, POLLIN, 0}};
    // Without a cancel descriptor only the first entry is handed over.
    const int n = ::poll(fds, cancel_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return t_wait::failed;
    }
    if (n == 0) return t_wait::timed_out;
    // Tested before the socket, so a cancel wins when both are ready in the same round.
    if (cancel_fd >= 0 && (fds[1].revents & POLLIN)) return t_wait::cancelled;
    // Errors and hang-ups count as ready too; the caller's next recv or getsockopt then finds out
    // what happened.
    if (fds[0].revents) return t_wait::ready;
  }
}

// Closes the descriptor on every way out of exchange(), including its many early returns.
struct t_socket {
  int fd = -1;
  ~t_socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads until a carriage return, the bound or the deadline; the bytes read so far.
t_wait read_line(int fd, int cancel_fd, std::string& line) {
  line.clear();
  // One deadline covers the whole line; a peer that sends single bytes slowly does not extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ktv_pjlink::kTimeoutMs);
  char buffer[ktv_pjlink::kReadBound];
  while (line.size() < ktv_pjlink::kReadBound) {
    const t_wait w = wait_for(fd, POLLIN, cancel_fd, deadline);
    if (w != t_wait::ready) return w;
    // Asking only for the room that is left keeps the line within kReadBound. Bytes that arrive
    // behind the carriage return stay in the line; printable() cuts them off.
    const ssize_t n = ::recv(fd, buffer, ktv_pjlink::kReadBound - line.size(), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return t_wait::failed;  // closed by the peer, or an error
    line.append(buffer, static_cast<size_t>(n));
    if (line.find('\r') != std::string::npos) break;
  }
  // Also reached when the bound fills up without a carriage return, so ready does not promise a
  // complete line.
  return t_wait::ready;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a projector that closed the connection gives an error here, never SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The command without its carriage return, for messages and for the expected reply. The view
// points into a string literal, so it outlives the call.
std::string_view command_name(t_pjlink_command command) {
  std::string_view text = pjlink_command_text(command);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

}  // namespace

// Each text includes the carriage return that ends it on the wire. A value outside the enumeration
// gives an empty view.
std::string_view pjlink_command_text(t_pjlink_command command) {
  switch (command) {
    case t_pjlink_command::power_on:
      return "%1POWR 1\r";
    case t_pjlink_command::power_off:
      return "%1POWR 0\r";
    case t_pjlink_command::vmute_on:
      return "%1AVMT 11\r";
    case t_pjlink_command::vmute_off:
      return "%1AVMT 10\r";
    case t_pjlink_command::avmute_on:
      return "%1AVMT 31\r";
    case t_pjlink_command::avmute_off:
      return "%1AVMT 30\r";
  }
  return {};
}

// Only stores the values; an empty host or a bad port shows up as a failed outcome at the next
// send.
void ktv_pjlink::configure(const std::string& host, int port, int dialect, const std::string& password) {
  host_ = host;
  port_ = port;
  dialect_ = dialect;
  password_ = password;
}

std::string ktv_pjlink::hex_text(const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// The challenge goes in first and the password directly after it, with no separator; swapping them
// gives another digest. The 16 digest bytes become 32 lower-case hex digits.
std::string ktv_pjlink::login_digest(std::string_view challenge, std::string_view password) {
  md5_ctx context;
  md5_init(&context);
  md5_update(&context, challenge.size(), reinterpret_cast<const uint8_t*>(challenge.data()));
  md5_update(&context, password.size(), reinterpret_cast<const uint8_t*>(password.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&context, sizeof digest, digest);
  std::string text = hex_text(digest, sizeof digest);
  std::memset(digest, 0, sizeof digest);
  return text;
}

// Stops at the first carriage return and turns other bytes outside printable ASCII into '?':
// "OK\n\r" becomes "OK?". Such a byte in a reply therefore also keeps it from matching an expected
// text.
std::string ktv_pjlink::printable(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == '\r') break;
    text += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  return text;
}

void ktv_pjlink::notice(const std::string& text) const {
  if (notice_) {
    notice_(text);
  } else {
    KTV_INFO(text);
  }
}

std::string ktv_pjlink::where() const { return printable(host_) + ":" + std::to_string(port_); }

bool ktv_pjlink::send(t_pjlink_command command) {
  // Dialects other than 0 are turned down before a socket is opened, and without a notice.
  if (dialect_ != 0) {
    outcome_ = {t_pjlink_status::no_connection, {}};
    return false;
  }
  outcome_ = exchange(command);
  return outcome_.ok();
}

t_pjlink_outcome ktv_pjlink::exchange(t_pjlink_command command) {
  const std::string name(command_name(command));
  // Every failure leaves through here, so each one is reported once; a cancel stays silent, which
  // is why those calls pass an empty text.
  const auto fail = [&](t_pjlink_status status, const std::string& text, std::string reply = {}) {
    if (status != t_pjlink_status::cancelled) notice(text);
    return t_pjlink_outcome{status, std::move(reply)};
  };

  // Name look-up: IPv4 only, as the projectors are addressed.
  if (host_.empty()) return fail(t_pjlink_status::no_connection, "PJ001: ktv_pjlink: could not connect: no host given");
  if (port_ <= 0 || port_ > 65535) {
    return fail(t_pjlink_status::no_connection, "PJ001: ktv_pjlink: could not connect to " + where() + ": bad port");
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int looked_up = ::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found);
  if (looked_up != 0 || !found) {
    return fail(t_pjlink_status::no_connection, "PJ002: ktv_pjlink: could not connect to " + where() +
                                                    ": the name does not resolve (" + gai_strerror(looked_up) + ")");
  }
  sockaddr_in address{};
  // Only the first address found is tried. It is copied out because the list is freed right after.
  std::memcpy(&address, found->ai_addr, std::min<size_t>(sizeof address, found->ai_addrlen));
  ::freeaddrinfo(found);

  t_socket socket;
  // Non-blocking, so that connect returns at once with EINPROGRESS and the wait below can bound
  // and cancel it.
  socket.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket.fd < 0) {
    return fail(t_pjlink_status::no_connection,
                "PJ001: ktv_pjlink: could not connect to " + where() + ": " + std::strerror(errno));
  }
  // This deadline covers the connect alone. Both read_line calls start their own, so the waits can
  // add up to three times kTimeoutMs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) {
      return fail(t_pjlink_status::no_connection,
                  "PJ001: ktv_pjlink: could not connect to " + where() + ": " + std::strerror(errno));
    }
    const t_wait w = wait_for(socket.fd, POLLOUT, cancel_fd_, deadline);
    if (w == t_wait::cancelled) return fail(t_pjlink_status::cancelled, {});
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only means that the attempt has ended; SO_ERROR tells how, for example with
    // ECONNREFUSED.
    if (w == t_wait::ready) ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (w != t_wait::ready || error != 0) {
      const std::string reason = w == t_wait::timed_out ? "timed out" : std::strerror(error ? error : EIO);
      return fail(t_pjlink_status::no_connection, "PJ001: ktv_pjlink: could not connect to " + where() + ": " + reason);
    }
  }
  notice("ktv_pjlink: connection established " + where());

  std::string greeting;
  const t_wait greeted = read_line(socket.fd, cancel_fd_, greeting);
  // Only a cancel is singled out. After a time-out or a closed connection, whatever arrived is
  // judged as text below, and an empty text fails as no greeting.
  if (greeted == t_wait::cancelled) return fail(t_pjlink_status::cancelled, {});
  const std::string shown = printable(greeting);
  notice("ktv_pjlink: received response:" + shown);
  // "PJLINK 0" (no login) or "PJLINK 1 <8 characters>" (login); anything else sends nothing.
  const bool open_greeting = shown == "PJLINK 0";
  // The length 17 is the 9 characters of "PJLINK 1 " plus the 8 of the challenge, which substr(9,
  // 8) takes out below.
  const bool login = shown.size() == 17 && shown.compare(0, 9, "PJLINK 1 ") == 0;
  if (!open_greeting && !login) {
    return fail(t_pjlink_status::no_greeting,
                "PJ003: ktv_pjlink: no PJLink greeting from " + where() +
                    (shown.empty() ? std::string() : " (\"" + shown + "\")") + ", nothing sent",
                shown);
  }

  notice("ktv_pjlink: sending command:/" + name);
  // The digest stands directly before the command in the same line, so a login sends 32 + 9 bytes
  // for "%1POWR 1" with its carriage return. With an open greeting the password is not used.
  std::string transmission = login ? login_digest(std::string_view(shown).substr(9, 8), password_) : std::string();
  transmission += pjlink_command_text(command);
  const bool sent = send_all(socket.fd, transmission);
  std::fill(transmission.begin(), transmission.end(), '\0');
  if (!sent) {
    return fail(t_pjlink_status::no_reply, "PJ004: ktv_pjlink: " + where() + " closed the connection before " + name);
  }

  std::string answer;
  const t_wait answered = read_line(socket.fd, cancel_fd_, answer);
  if (answered == t_wait::cancelled) return fail(t_pjlink_status::cancelled, {});
  const std::string reply = printable(answer);
  notice("ktv_pjlink: received response:" + reply);
  // Empty after a time-out, a closed connection or a line that holds nothing before its carriage
  // return.
  if (reply.empty())
    return fail(t_pjlink_status::no_reply, "PJ004: ktv_pjlink: no answer from " + where() + " to " + name);
  if (reply == "PJLINK ERRA") {
    return fail(t_pjlink_status::login_refused,
                "PJ005: ktv_pjlink: " + where() + " refused the login for " + name + " (check the projector password)",
                reply);
  }
  // "%1POWR=OK": the command's class and body, "=" and the result.
  const std::string expected = name.substr(0, 6) + "=";
  if (reply == expected + "OK") return {t_pjlink_status::accepted, reply};
  return fail(t_pjlink_status::projector_error,
              "PJ006: ktv_pjlink: " + where() + " answered " + name + " with \"" + reply + "\"", reply);
}
