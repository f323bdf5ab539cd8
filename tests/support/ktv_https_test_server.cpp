/*
 * Serves canned bytes over TLS from one background thread, either the same answer for any request
 * or one chosen by path. The constructors open the socket and the stop pipe before starting the
 * thread, which then polls both and handles a connection to its end before accepting the next. The
 * test's thread and the server's share the list of asked paths under a mutex. Destruction wakes
 * the thread through the pipe and joins it before releasing what it uses.
 */
#include "support/ktv_https_test_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace ktv::test {

namespace {

constexpr size_t kMaxRequestBytes = 8192;

SSL_CTX* ctx(void* p) { return static_cast<SSL_CTX*>(p); }

// Reads the request head into request; false when the client went away first.
bool read_request(SSL* ssl, std::string& request) {
  char buffer[1024];
  // Stops at the blank line that ends the head, or once 8192 bytes are reached. The size is tested
  // before a read of up to 1024 bytes, so the text can grow to 9215.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return false;
    request.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

test_certificate make_test_certificate(const std::string& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  test_certificate made{folder + "/" + name + ".crt", folder + "/" + name + ".key"};
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      made.key_file + "' -out '" + made.cert_file + "' >/dev/null 2>&1";
  // A failure is recorded without ending the function, so the caller gets the two file names even
  // when the files were not made.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return made;
}

https_test_server::https_test_server(const test_certificate& certificate, std::string answer, t_mode mode)
    : answer_(std::move(answer)), mode_(mode) {
  start(certificate);
}

https_test_server::https_test_server(const test_certificate& certificate, std::map<std::string, t_reply> routes)
    : routed_(true), routes_(std::move(routes)) {
  start(certificate);
}

// The thread starts last because run() uses the context, the listening socket and the stop pipe
// without a lock. The socket already listens by then, so a client may connect as soon as the
// constructor returns; it waits in the backlog until the thread accepts it.
void https_test_server::start(const test_certificate& certificate) {
  // A client that hangs up during a long answer must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* c = SSL_CTX_new(TLS_server_method());
  context_ = c;
  EXPECT_EQ(SSL_CTX_use_certificate_file(c, certificate.cert_file.c_str(), SSL_FILETYPE_PEM), 1);
  EXPECT_EQ(SSL_CTX_use_PrivateKey_file(c, certificate.key_file.c_str(), SSL_FILETYPE_PEM), 1);

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listen_fd_, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  // Binding to port 0 lets the kernel pick a free port; getsockname has put its number into
  // address.
  port_ = ntohs(address.sin_port);
  EXPECT_EQ(::pipe2(stop_pipe_, O_CLOEXEC), 0);
  thread_ = std::thread([this] { run(); });
}

https_test_server::~https_test_server() {
  const char stop = 1;
  // The byte is not read by run(), so the pipe stays readable: it ends a held connection's wait
  // and then also the main loop's next poll.
  [[maybe_unused]] ssize_t written = ::write(stop_pipe_[1], &stop, 1);
  // Joined before the descriptors are closed and the context is freed, as the thread may still be
  // using them.
  thread_.join();
  for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]}) ::close(fd);
  SSL_CTX_free(ctx(context_));
}

std::string https_test_server::not_found_answer() {
  return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::vector<std::string> https_test_server::asked() const {
  std::lock_guard<std::mutex> hold(asked_lock_);
  return asked_;
}

// Notes the path before choosing the reply, so a client that has its answer will find its path in
// asked(). A first line without two spaces counts as an empty path.
https_test_server::t_reply https_test_server::reply_for(const std::string& request) {
  // "GET /path HTTP/1.1"
  const size_t start = request.find(' ');
  const size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
  // For "GET /fxpack.txt HTTP/1.1" start is 3 and end is 15, which gives the 11 characters of
  // "/fxpack.txt".
  const std::string path = end == std::string::npos ? std::string() : request.substr(start + 1, end - start - 1);
  {
    std::lock_guard<std::mutex> hold(asked_lock_);
    asked_.push_back(path);
  }
  if (!routed_) return {answer_, mode_};
  const auto found = routes_.find(path);
  return found == routes_.end() ? t_reply{not_found_answer(), t_mode::answer} : found->second;
}

std::string https_test_server::base_url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string https_test_server::ok_answer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

void https_test_server::run() {
  for (;;) {
    pollfd waits[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    // Looked at before the listening socket, so a stop wins over clients still waiting to be
    // accepted.
    if (waits[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A client that stops in the middle of the handshake cannot hold the server for ever.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(ctx(context_));
    SSL_set_fd(ssl, fd);
    std::string request;
    if (SSL_accept(ssl) == 1 && read_request(ssl, request)) {
      const t_reply reply = reply_for(request);
      if (reply.mode == t_mode::answer_nothing) {
        // Until the client gives up or the server stops.
        pollfd held[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        // Repeats only when poll itself fails, for instance when a signal interrupts it.
        while (::poll(held, 2, -1) < 0) {
        }
      } else {
        size_t sent = 0;
        const std::string& answer = reply.answer;
        while (sent < answer.size()) {
          // Sends at most 16384 bytes at a time, the plaintext limit of a TLS record: 40000 bytes
          // go as 16384, 16384 and 7232 when each write is complete.
          const int n =
              SSL_write(ssl, answer.data() + sent, static_cast<int>(std::min<size_t>(answer.size() - sent, 16384)));
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        SSL_shutdown(ssl);
      }
    }
    SSL_free(ssl);
    // OpenSSL keeps its errors in a queue per thread; a failed handshake must not leave entries
    // for the next connection.
    ERR_clear_error();
    ::close(fd);
  }
}

}  // namespace ktv::test
