#pragma once
// projsim's emulated projector: its state, the PJLink class 1 responder that answers one request
// from that state, the framing of a client's byte stream into requests, and the TCP server that
// serves one client at a time (projsim_server.cpp).
//
// Threads: the console (main) thread changes the state from the keyboard and opens and stops the
// server; the server thread accepts, reads, answers and writes. Every state field is one atomic
// value; the socket handles are guarded by socket_mutex_.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace projsim {

// What the projector reports to: the console (or the headless log). Called from both threads.
class t_status_sink {
 public:
  virtual ~t_status_sink() = default;
  virtual void log(const std::string& text) = 0;
  virtual void draw_status() = 0;
};

// What a network request may do to the host computer. The default does nothing: a test run or a
// developer's machine must not have its screens blanked by a request.
class t_host_effects {
 public:
  virtual ~t_host_effects() = default;
  virtual void displays_off() {}
  virtual void displays_on() {}
  // The system output's mute; nothing when it cannot be read (or effects are off).
  virtual std::optional<bool> system_muted() { return std::nullopt; }
  virtual void set_system_muted(bool muted) {}
};

// The host effects through the desktop's own tools, each started by argument vector: `xset dpms
// force off|on` for the displays, `pactl` on the default sink for the mute.
std::unique_ptr<t_host_effects> make_command_host_effects();

// Splits a client's byte stream into requests at each carriage return (a line feed right after it
// belongs to it; a lone line feed ends a request too), so that pipelined requests and requests
// split over several reads are each answered once; empty lines are no requests. A request longer
// than kMaxRequest bytes without its end is cut there and answered once as it is (it cannot match
// any request); the rest of that line is dropped, so a peer can neither make the buffer grow nor
// get two answers for one line.
class t_request_framer {
 public:
  static constexpr size_t kMaxRequest = 256;
  void feed(const char* data, size_t size, std::vector<std::string>& requests);

 private:
  std::string pending_;
  bool skip_line_feed_ = false;
  bool overlong_ = false;
};

// A request split into its parts: "%1POWR 1" gives the command "POWR" and the parameter "1";
// matched is true only for the whole form "%1<letters, digits or _> <? or digits>".
struct t_request {
  bool matched = false;
  std::string command;
  std::string parameter;
};
t_request parse_request(const std::string& text);

class Projector {
 public:
  static constexpr int kDefaultPort = 4352;

  Projector(t_status_sink& app, std::unique_ptr<t_host_effects> effects, std::string bind_address = "0.0.0.0");
  ~Projector();
  Projector(const Projector&) = delete;
  Projector& operator=(const Projector&) = delete;

  // The reply (without its "\r\n") to one request without its carriage return; changes the state
  // and runs the host effects as the request asks. Logs the request.
  std::string answer(const std::string& request);

  // Server (projsim_server.cpp).
  void start();
  // Opens the listening socket on the port and starts the server thread; nothing while running. A
  // port outside 1 to 65535 is refused with a log line.
  void open_server(int port);
  void stop();

  std::atomic<int32_t> power{1};
  std::atomic<int32_t> input{11};
  std::atomic<int32_t> mute{30};
  std::atomic<int32_t> error{0};
  std::atomic<int32_t> lamp_hours{0};
  std::atomic<int32_t> port{kDefaultPort};
  std::atomic<bool> running{false};
  std::atomic<bool> connected{false};

 private:
  void run_thread();
  void accept_client();
  void handle_requests(t_request_framer& framer);
  std::string dispatch(const t_request& request);
  std::string avmt(const std::string& parameter);
  void send_reply(int fd, const std::string& reply);

  t_status_sink& app_;
  std::unique_ptr<t_host_effects> effects_;
  std::string bind_address_;
  std::thread server_thread_;
  std::mutex socket_mutex_;  // guards listen_socket_ and client_socket_
  int listen_socket_ = -1;
  int client_socket_ = -1;
};

// The texts the console shows for the state values.
const char* power_name(int32_t power);
std::string input_name(int32_t input);
const char* mute_name(int32_t mute);

// The text with every byte outside printable ASCII shown as "\xNN", for logs and screens.
std::string printable(const std::string& text);

}  // namespace projsim
