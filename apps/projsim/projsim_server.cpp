// The PJLink TCP server of the emulated projector: one listening socket, one client served at a
// time on the server thread, greeted "PJLINK 0" (no login) and answered request by request.

#include "projsim_projector.h"

#include "platform/crash_reporter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace projsim {

namespace {

constexpr const char* kGreeting = "PJLINK 0\r\n";

std::string time_of_day() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

Projector::~Projector() { stop(); }

void Projector::start() { open_server(port.load()); }

void Projector::open_server(int new_port) {
  if (running.load()) return;
  // The socket address carries 16 bits: a larger number would silently listen somewhere else.
  if (new_port < 1 || new_port > 65535) {
    app_.log("Port " + std::to_string(new_port) + " is out of range (1 to 65535).");
    app_.draw_status();
    return;
  }
  port.exchange(new_port);
  in_addr address{};
  if (inet_pton(AF_INET, bind_address_.c_str(), &address) != 1) {
    app_.log("Not an IPv4 address: " + printable(bind_address_));
    return;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    app_.log("Err: " + std::to_string(errno));
    return;
  }
  // Opening again on the same port right after a served connection must not wait out TIME_WAIT.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = address;
  sa.sin_port = htons(static_cast<uint16_t>(new_port));
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    app_.log("Failed to bind socket.");
    app_.draw_status();
    return;
  }
  if (listen(fd, SOMAXCONN) != 0) {
    close(fd);
    app_.log("Failed to listen on socket.");
    app_.draw_status();
    return;
  }
  if (server_thread_.joinable()) server_thread_.join();
  {
    std::lock_guard lock(socket_mutex_);
    listen_socket_ = fd;
  }
  running.store(true);
  server_thread_ = std::thread([this] { run_thread(); });
  app_.draw_status();
}

void Projector::run_thread() {
  ktv::platform::install_crash_stack();
  ktv::platform::set_thread_name("projsim_server");
  while (running.load()) accept_client();
}

void Projector::accept_client() {
  if (connected.load()) return;
  int listen_fd = -1;
  {
    std::lock_guard lock(socket_mutex_);
    listen_fd = listen_socket_;
  }
  const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    if (running.load() && errno != EINTR) {
      app_.log("Failed to accept client.: " + std::to_string(errno));
      app_.draw_status();
    }
    return;
  }
  {
    std::lock_guard lock(socket_mutex_);
    if (!running.load()) {
      close(fd);
      return;
    }
    client_socket_ = fd;
  }
  app_.log("Client connected. " + time_of_day());
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  connected.store(true);
  send_reply(fd, kGreeting);
  app_.log(std::string("> ") + "PJLINK 0");
  app_.draw_status();
  t_request_framer framer;
  while (connected.load()) handle_requests(framer);
  {
    std::lock_guard lock(socket_mutex_);
    client_socket_ = -1;
  }
  close(fd);
  app_.draw_status();
}

void Projector::handle_requests(t_request_framer& framer) {
  if (!connected.load()) return;
  int fd = -1;
  {
    std::lock_guard lock(socket_mutex_);
    fd = client_socket_;
  }
  char buffer[1024];
  const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
  if (got == 0) {
    connected.store(false);
    return;
  }
  if (got < 0) {
    if (errno == EINTR) return;
    connected.store(false);
    if (running.load()) app_.log("Read error.");
    return;
  }
  std::vector<std::string> requests;
  framer.feed(buffer, static_cast<size_t>(got), requests);
  for (const std::string& request : requests) {
    const std::string reply = answer(request);
    send_reply(fd, reply + "\r\n");
    app_.log("> " + printable(reply));
  }
  if (!requests.empty()) app_.draw_status();
}

void Projector::send_reply(int fd, const std::string& reply) {
  // A failed send shows on the next read, which then ends the connection.
  size_t sent = 0;
  while (sent < reply.size()) {
    const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void Projector::stop() {
  connected.store(false);
  running.store(false);
  {
    // Shutting the sockets down ends a pending accept or receive on the server thread; they are
    // closed once it has ended, so that no descriptor number is reused under it.
    std::lock_guard lock(socket_mutex_);
    if (client_socket_ >= 0) shutdown(client_socket_, SHUT_RDWR);
    if (listen_socket_ >= 0) shutdown(listen_socket_, SHUT_RDWR);
  }
  if (server_thread_.joinable()) server_thread_.join();
  std::lock_guard lock(socket_mutex_);
  if (listen_socket_ >= 0) close(listen_socket_);
  listen_socket_ = -1;
  app_.draw_status();
}

}  // namespace projsim
