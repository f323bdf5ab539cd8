#pragma once
// A PJLink projector for the tests: a TCP listener on 127.0.0.1 (an ephemeral port) served by a
// thread of its own, one connection at a time, behaving as the test asks. It keeps every
// transmission it received after its greeting, in order. With a password it greets "PJLINK 1" with
// a fixed challenge and accepts only the digest that md5sum computes for challenge and password.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ktv::test {

enum class t_projector_mode {
  answers,        // greets, answers "=OK" (or the set error) to every command
  refuses_login,  // greets "PJLINK 1" and answers "PJLINK ERRA" whatever comes
  no_greeting,    // accepts and says nothing
  silent,         // greets, reads the command, never answers
  garbage,        // greets with text that is no PJLink greeting
};

class fake_projector {
 public:
  // An empty password: "PJLINK 0", no login. Port 0: an ephemeral one.
  explicit fake_projector(t_projector_mode mode = t_projector_mode::answers, std::string password = {}, int port = 0);
  ~fake_projector();
  fake_projector(const fake_projector&) = delete;
  fake_projector& operator=(const fake_projector&) = delete;

  int port() const { return port_; }
  // The answer to every command instead of OK ("ERR3").
  void set_error(const std::string& code);
  // A wait before the greeting of each connection.
  void set_greeting_delay(std::chrono::milliseconds delay);
  // While held, a connection waits for its greeting (accepted, counted, silent) until released.
  void hold_greetings(bool hold);
  // Every transmission received after the greeting, with its carriage return.
  std::vector<std::string> received() const;
  int connections() const;
  static constexpr const char* kChallenge = "498e4a67";
  // What md5sum answers for the text.
  static std::string md5sum(const std::string& text);

 private:
  void serve();
  void serve_one(int fd);

  t_projector_mode mode_;
  std::string password_;
  std::string expected_digest_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::string error_;
  std::chrono::milliseconds delay_{0};
  bool held_ = false;
  bool stopping_ = false;
  std::condition_variable released_;  // held_ or stopping_ changed
  int connections_ = 0;
  std::thread thread_;
};

// A loopback port on which nothing listens (bound once and closed again).
int unused_loopback_port();

}  // namespace ktv::test
