#pragma once
// A one-connection-at-a-time HTTPS server on 127.0.0.1 for tests of HTTPS clients, with a
// certificate made by the openssl command for the test.

#include <atomic>
#include <map>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

namespace ktv::test {

// A self-signed certificate for the address 127.0.0.1 (it is its own authority) and its key, written
// into folder as <name>.crt and <name>.key. Fails the test when openssl cannot make them.
struct test_certificate {
  std::string cert_file;
  std::string key_file;
};
test_certificate make_test_certificate(const std::string& folder, const std::string& name);

class https_test_server {
 public:
  // Listens on a free port of 127.0.0.1. Each connection gets the TLS handshake, its request is
  // read, and then the answer bytes are sent as they are and the connection is closed; with
  // answer_nothing the connection is held open without a byte until the server stops.
  enum class t_mode { answer, answer_nothing };
  https_test_server(const test_certificate& certificate, std::string answer, t_mode mode = t_mode::answer);
  // One answer per request path ("/fxpack.txt"); a path not listed gets 404 Not Found.
  struct t_reply {
    std::string answer;
    t_mode mode = t_mode::answer;
  };
  https_test_server(const test_certificate& certificate, std::map<std::string, t_reply> routes);
  ~https_test_server();
  https_test_server(const https_test_server&) = delete;
  https_test_server& operator=(const https_test_server&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>/"
  std::string base_url() const;
  // A complete HTTP/1.1 answer with status 200 and this body.
  static std::string ok_answer(const std::string& body);
  static std::string not_found_answer();
  // The paths asked so far, in order.
  std::vector<std::string> asked() const;

 private:
  void start(const test_certificate& certificate);
  void run();
  t_reply reply_for(const std::string& path);

  void* context_ = nullptr;  // SSL_CTX
  std::string answer_;
  t_mode mode_ = t_mode::answer;
  bool routed_ = false;
  std::map<std::string, t_reply> routes_;
  mutable std::mutex asked_lock_;
  std::vector<std::string> asked_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
};

}  // namespace ktv::test
