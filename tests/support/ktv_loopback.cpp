#include "support/ktv_loopback.h"

#include <sstream>

#include "support/ktv_test_env.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace ktv::test {

bool private_shared_memory() {
  // Making a mount namespace needs privileges, so an ordinary user's run ends here with false.
  if (unshare(CLONE_NEWNS) != 0) return false;
  // Mounts made here stay here.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("ktv-test-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=256m,mode=1777") == 0;
}

void oscsend(int port, const std::string& arguments) {
  // The text passes through a shell, which splits it at spaces and strips quotes. ASSERT_EQ
  // returns from this function only: the caller goes on with a fatal failure recorded.
  ASSERT_EQ(std::system(("oscsend 127.0.0.1 " + std::to_string(port) + " " + arguments + " >/dev/null 2>&1").c_str()),
            0)
      << arguments;
}

oscdump::oscdump(int port, const std::string& file) : file(file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string url = std::to_string(port);  // inside the namespace only loopback exists
  std::string prog = "oscdump", flag = "-L";
  char* argv[] = {prog.data(), flag.data(), const_cast<char*>(url.c_str()), nullptr};
  if (posix_spawnp(&pid, "oscdump", &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
}

// Waiting after the signal leaves no zombie, and the port is released when the destructor returns.
oscdump::~oscdump() {
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}

std::string oscdump::text() const { return read_file(file); }

double oscdump::replied_value(const std::string& id) const {
  double value = -1;
  std::istringstream lines(text());
  for (std::string line; std::getline(lines, line);) {
    // The quotes around the id keep MSGID1 from matching a line that holds "MSGID12".
    if (line.find("/ktv/reply") == std::string::npos || line.find("\"" + id + "\"") == std::string::npos) continue;
    // A reply whose last argument is no number (a text) is not a value.
    const std::string last = line.substr(line.find_last_of(' ') + 1);
    char* end = nullptr;
    const double v = std::strtod(last.c_str(), &end);
    // Later lines overwrite earlier ones. A line ending in 0.5 sets the value to 0.5; one ending
    // in a quoted text stops strtod at the quote and is passed over.
    if (end != last.c_str() && *end == '\0') value = v;
  }
  return value;
}

uint16_t free_tcp_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  // The port stays 0, which asks the kernel for a free one; getsockname then tells which.
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
  socklen_t length = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
  ::close(fd);
  return ntohs(at.sin_port);
}

loopback_socket::loopback_socket() {
  fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  port = ntohs(a.sin_port);
}

loopback_socket::~loopback_socket() { ::close(fd); }

void loopback_socket::send_to(uint16_t to, const char* data, size_t size) const {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(to);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

std::string loopback_socket::receive(int wait_ms) const {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, wait_ms) <= 0) return {};
  // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
  std::string buffer(70000, '\0');
  const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
  buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buffer;
}

}  // namespace ktv::test
