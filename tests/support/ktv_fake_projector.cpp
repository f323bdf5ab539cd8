/*
 * Plays a projector on a loopback socket: the constructor opens the listener and starts a thread
 * that accepts connections and carries each one through greeting, one command and its answer
 * before it takes the next. Settings and records are shared with the test's thread under one
 * mutex. The waits on sockets also watch a stop event, so that the destructor can cut them short
 * and join the thread.
 */
#include "support/ktv_fake_projector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace ktv::test {
namespace {

// Port 0 lets the system choose; getsockname then tells the real port, which replaces the caller's
// value. On failure returns -1 and leaves the port as it was.
int listen_on_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Waits for the descriptor or the stop event; false on stop or after the wait.
bool ready(int fd, int stop_fd, int wait_ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  if (::poll(fds, 2, wait_ms) <= 0) return false;
  return !(fds[1].revents & POLLIN) && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
}

}  // namespace

// Runs the md5sum program on a temporary file and keeps its output up to the first space, the
// digest. Empty when the file cannot be made or nothing is read.
std::string fake_projector::md5sum(const std::string& text) {
  char name[] = "/tmp/ktv-md5-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream(name, std::ios::binary) << text;
  std::string out;
  if (FILE* pipe = ::popen((std::string("md5sum ") + name).c_str(), "r")) {
    char buffer[128] = {};
    if (std::fgets(buffer, sizeof buffer, pipe)) out = buffer;
    ::pclose(pipe);
  }
  std::remove(name);
  return out.substr(0, out.find(' '));
}

fake_projector::fake_projector(t_projector_mode mode, std::string password, int port)
    : mode_(mode), password_(std::move(password)), port_(port) {
  // Worked out before the thread starts, since serve_one reads it without the lock; an empty
  // digest means no login.
  if (!password_.empty() || mode_ == t_projector_mode::refuses_login) expected_digest_ = md5sum(kChallenge + password_);
  listen_fd_ = listen_on_loopback(port_);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { serve(); });
}

fake_projector::~fake_projector() {
  {
    std::lock_guard lock(mutex_);
    // Set before the event is written: a greeting delay cut short by the event runs on into the
    // wait on released_, which must find stopping_ true.
    stopping_ = true;
  }
  released_.notify_all();
  const uint64_t one = 1;
  // Nothing reads the event back, so it stays readable and ends every later poll as well.
  [[maybe_unused]] const ssize_t n = ::write(stop_fd_, &one, sizeof one);
  thread_.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
}

void fake_projector::set_error(const std::string& code) {
  std::lock_guard lock(mutex_);
  error_ = code;
}

void fake_projector::set_greeting_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

void fake_projector::hold_greetings(bool hold) {
  {
    std::lock_guard lock(mutex_);
    held_ = hold;
  }
  released_.notify_all();
}

std::vector<std::string> fake_projector::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

int fake_projector::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void fake_projector::serve() {
  while (ready(listen_fd_, stop_fd_, -1)) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    serve_one(fd);
    ::close(fd);
  }
}

void fake_projector::serve_one(int fd) {
  std::chrono::milliseconds delay;
  std::string error;
  {
    std::lock_guard lock(mutex_);
    delay = delay_;
    error = error_;
  }
  const auto say = [fd](const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); };
  if (mode_ == t_projector_mode::no_greeting) {
    // Holds the connection open until the client gives up or the projector stops.
    char c;
    if (ready(fd, stop_fd_, 20000)) [[maybe_unused]]
      const ssize_t n = ::recv(fd, &c, 1, 0);
    return;
  }
  // A pause that can end early: input or a hang-up from the client before the greeting ends the
  // connection.
  if (delay.count() > 0 && ready(fd, stop_fd_, static_cast<int>(delay.count()))) return;
  {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return !held_ || stopping_; });
    if (stopping_) return;
  }
  const bool login = !expected_digest_.empty();
  if (mode_ == t_projector_mode::garbage) {
    say("HELLO THERE\r");
  } else {
    say(login ? std::string("PJLINK 1 ") + kChallenge + "\r" : "PJLINK 0\r");
  }
  std::string line;
  char buffer[256];
  // A command may come in pieces; reading ends at its carriage return, at the client's close, on
  // stop, or after ten seconds without input.
  while (line.find('\r') == std::string::npos && ready(fd, stop_fd_, 10000)) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  if (line.empty()) return;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(line);
  }
  if (mode_ == t_projector_mode::silent) {
    ready(fd, stop_fd_, 20000);
    return;
  }
  std::string command = line;
  if (login) {
    // With a login the 32 digest characters stand directly before the command, so cutting them off
    // leaves "%1POWR 1\r".
    if (mode_ == t_projector_mode::refuses_login || line.compare(0, 32, expected_digest_) != 0) {
      say("PJLINK ERRA\r");
      return;
    }
    command = line.substr(32);
  }
  // "%1POWR 1\r" -> "%1POWR=OK\r"
  const std::string head = command.substr(0, std::min<size_t>(6, command.size()));
  // With the error set to "ERR3" the same command is answered "%1POWR=ERR3\r".
  say(head + "=" + (error.empty() ? "OK" : error) + "\r");
}

int unused_loopback_port() {
  int port = 0;
  const int fd = listen_on_loopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace ktv::test
