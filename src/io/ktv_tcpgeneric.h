#pragma once
// The TCP text port: show controllers and terminal programs send lines such as
// "/ktv/track/active/opacity 0.5" over TCP; each line becomes one OSC message in the OSC device's
// receive queue, with the peer's address as its sender, and is handled like one that came over UDP.
// The port sends nothing back.
//
// Settings "/io/tcpgeneric/": "tcpgeneric_open" (listen at all, off by default), "tcpgeneric_port"
// (8080), "tcpgeneric_listen_address" (an IPv4 address, "0.0.0.0" for all interfaces; empty, the
// default, listens where OSC does: on "/osc/receiving/" "address", every interface while that is
// -1), "tcpgeneric_idle_timeout" (seconds without a line after which a connection is closed,
// default 60; 0 keeps idle connections open), "tcpgeneric_log_input" (log every received line).
//
// Framing: one message per line, ended by LF or CR LF; a line the peer leaves unended is taken when
// it closes the connection. A line longer than kMaxLineBytes is dropped with a notice and the
// connection kept. A connection is active by the lines it sends: bytes that make no line, or a line
// of blanks (a bare line feed), keep no place taken past the idle time. At most kMaxConnections
// peers are served at once; while every place is taken a newcomer is accepted all the same, gets
// the one line kBusyLine and is closed (the port's only words to a peer), and the log names it once
// per burst. The connections already served are never closed for a newcomer. Each connection's lines wait
// in a queue of their own in the OSC device (bounded there): a connection that sends faster than
// the show takes its lines loses its oldest waiting ones, which is said once for that connection,
// and no other sender is held up by it.
//
// Threads: open, stop, construction and destruction on the GUI thread; one worker thread accepts
// and reads every connection and only touches its own buffers and the OSC receive queue.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct t_osc_endpoint;

// Cuts a byte stream into lines (LF or CR LF), bounded in length. Pure; one per connection.
class ktv_line_framer {
 public:
  explicit ktv_line_framer(size_t max_line_bytes) : max_(max_line_bytes) {}
  // Feeds received bytes; calls line for every complete line (without its ending) and too_long once
  // for every line that outgrew the bound (its bytes are dropped up to its end).
  void feed(std::string_view bytes, const std::function<void(std::string_view)>& line,
            const std::function<void()>& too_long);
  // The connection closed: an unended line that is not empty is the last one.
  void finish(const std::function<void(std::string_view)>& line, const std::function<void()>& too_long);

 private:
  void emit(const std::function<void(std::string_view)>& line, const std::function<void()>& too_long);

  size_t max_;
  std::string pending_;
  bool skipping_ = false;
};

// The OSC packet of one text line ("/ktv/... 0.5 2i on"): a bundle time-tagged with the time tag,
// holding one message. Tokens are split at blanks and tabs; numbers become doubles ("0.5", "3",
// "12d34" up to its d), integers with an i become 64-bit integers ("5i", "-3i"), the rest strings.
// ignored (and no packet) when the first token does not begin with "/ktv/"; false when the
// packet does not fit max_size.
bool tcpgeneric_build_packet(std::string_view line, uint64_t time_tag, size_t max_size, std::vector<char>& packet,
                             bool& ignored);

class ktv_tcpgeneric {
 public:
  static constexpr size_t kMaxLineBytes = 1024;
  static constexpr size_t kMaxConnections = 64;
  static constexpr char kBusyLine[] = "busy: all 64 connections of the TCP text port are taken, try again later\r\n";
  static_assert(kMaxConnections == 64, "kBusyLine names the number of places");

  ktv_tcpgeneric();
  ~ktv_tcpgeneric();
  ktv_tcpgeneric(const ktv_tcpgeneric&) = delete;
  ktv_tcpgeneric& operator=(const ktv_tcpgeneric&) = delete;

  // (Re)starts the port from the settings (stopping it first); a port that cannot be bound is
  // reported ("IO021: ...") and stays closed. Always true.
  bool open();
  // Stops listening, closes every connection and ends the worker thread. Always true.
  bool stop();
  // The port listened on, 0 while closed.
  uint16_t listening_port() const { return bound_port_.load(); }

  // Where the lines go, answering how many waiting lines of the connection were dropped for it; the
  // connection's queue in the OSC device unless replaced (tests).
  using t_packet_sink = std::function<size_t(const char* data, size_t size, const t_osc_endpoint& source)>;
  void set_packet_sink(t_packet_sink sink) { sink_ = std::move(sink); }

 private:
  struct t_connection;
  void run(int listener, int wake, std::chrono::seconds idle_timeout);
  void handle_line(std::string_view line, t_connection& connection);
  // Tells a newcomer that every place is taken, and closes it.
  static void refuse(int fd, uint32_t address, uint16_t port);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread worker_;
  std::atomic<uint16_t> bound_port_{0};
  t_packet_sink sink_;
};

// The TCP text port; null while it does not exist.
extern ktv_tcpgeneric* g_tcpgeneric;
