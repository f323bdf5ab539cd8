/*
 * The constructor lays a resolv.conf of its own over the system's and binds the DNS port on
 * loopback. wait_for_query keeps one datagram with its sender's address, and answer_no_such_name
 * turns that same buffer into the reply, so only the query taken last can be answered.
 */
#include "support/ktv_stalled_name_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "support/ktv_test_env.h"

namespace ktv::test {

stalled_name_server::stalled_name_server() {
  const std::string resolv = fresh_folder("stalled-name-server") + "/resolv.conf";
  write_file(resolv, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
  // Making the whole tree private first keeps the bind mount from spreading to the namespace the
  // thread came from.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
    unavailable_ = "no mount namespace of our own can be made here";
    return;
  }
  mounted_ = true;
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
    unavailable_ = "the name server's port cannot be bound here";
}

stalled_name_server::~stalled_name_server() {
  if (socket_ >= 0) ::close(socket_);
  if (mounted_) ::umount("/etc/resolv.conf");
}

bool stalled_name_server::wait_for_query(int timeout_ms) {
  pollfd asked{socket_, POLLIN, 0};
  if (::poll(&asked, 1, timeout_ms) != 1) return false;
  from_size_ = sizeof from_;
  query_size_ = ::recvfrom(socket_, query_, sizeof query_, 0, reinterpret_cast<sockaddr*>(&from_), &from_size_);
  // A failed read gives -1 and so counts as no query too.
  return query_size_ > 12;  // more than the header
}

void stalled_name_server::answer_no_such_name() {
  if (query_size_ <= 12) return;
  // The query sent back as a response (QR, recursion available) with the code NXDOMAIN.
  query_[2] |= 0x80;
  // The byte becomes 0x83; the id and the question stay as asked, so the resolver can match the
  // reply.
  query_[3] = 0x80 | 3;
  ::sendto(socket_, query_, static_cast<size_t>(query_size_), 0, reinterpret_cast<sockaddr*>(&from_), from_size_);
}

}  // namespace ktv::test
