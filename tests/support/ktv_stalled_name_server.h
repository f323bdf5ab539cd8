#pragma once
// A name server on loopback that answers only when the test lets it: a look-up that reaches it
// waits (for up to 30 s, the resolver's longest time-out) until answer_no_such_name. The test's
// thread is moved to a mount namespace of its own, where a resolv.conf naming 127.0.0.1 is bound
// over the system's; threads it starts from then on share it. Only inside confine_to_loopback.

#include <sys/socket.h>
#include <netinet/in.h>

#include <string>

namespace ktv::test {

class stalled_name_server {
 public:
  stalled_name_server();
  ~stalled_name_server();
  stalled_name_server(const stalled_name_server&) = delete;
  stalled_name_server& operator=(const stalled_name_server&) = delete;

  // Empty when the server runs; else why it cannot here (for GTEST_SKIP).
  const std::string& unavailable() const { return unavailable_; }
  // Waits up to timeout_ms for a query; false when none came.
  bool wait_for_query(int timeout_ms);
  // Answers the query taken last: no such name.
  void answer_no_such_name();

 private:
  std::string unavailable_;
  bool mounted_ = false;
  int socket_ = -1;
  unsigned char query_[512] = {};
  ssize_t query_size_ = 0;
  sockaddr_in from_{};
  socklen_t from_size_ = 0;
};

}  // namespace ktv::test
