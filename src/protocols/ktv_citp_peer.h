#pragma once
// The CITP transport: the TCP server that one console at a time is connected to, and the thread that
// announces the server once a second with a PINF PLoc on the CITP multicast group.
//
// ktv_citp_peer runs on the GUI thread: `poll` (once a frame) accepts a waiting console, reads what
// arrived without waiting, cuts it into whole messages (split and joined messages are reassembled,
// bytes outside a message are skipped and counted, a message above the size limit closes the
// connection) and hands each checked message to the handler registered for its content type. A new
// connection closes the one before; a lost one is closed at once. Sending never blocks and never
// raises SIGPIPE: what the socket does not take at once waits in a bounded queue, and a message
// that does not fit there is not sent at all (never half of it).
//
// ktv_citp_announcer owns its UDP socket and thread; the message is built once at `start`.

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocols/ktv_citp_packet.h"

class ktv_citp_peer {
 public:
  using t_handler = std::function<void(const uint8_t* message, size_t size, const t_citp_header& header)>;
  static constexpr size_t kMaxQueuedBytes = 4u << 20;
  static constexpr size_t kMaxReadPerPoll = 1u << 20;

  ktv_citp_peer(std::string name, std::string state);
  ~ktv_citp_peer();
  ktv_citp_peer(const ktv_citp_peer&) = delete;
  ktv_citp_peer& operator=(const ktv_citp_peer&) = delete;

  // Listens on the IPv4 address and TCP port; false with the reason when it cannot.
  bool listen(const std::string& address, uint16_t port, std::string& error);
  bool listening() const { return server_ >= 0; }
  uint16_t port() const { return port_; }
  const std::string& name() const { return name_; }
  const std::string& state() const { return state_; }

  void register_handler(uint32_t content_type, t_handler handler);
  void unregister_handler(uint32_t content_type);

  // Accepts, reads and dispatches what is waiting, and sends what is queued. GUI thread.
  void poll();
  // Queues the whole message for the connected console; false without one, or when the queue has no
  // room for it.
  bool send_packet(const std::vector<uint8_t>& message);
  // Bytes of the connection as they arrived: every whole message in them is dispatched. False when
  // the stream names a message above the size limit (the connection is to be closed).
  bool receive(const uint8_t* data, size_t count);

  // Diagnostics (tests): connections accepted, closed for bad framing, bytes skipped, messages handled.
  struct t_counts {
    uint64_t accepted = 0, refused_streams = 0, skipped_bytes = 0, messages = 0, dropped_sends = 0;
  };
  const t_counts& counts() const { return counts_; }

 private:
  void accept_waiting();
  void read_client();
  void flush();
  void close_client(const char* why);
  void dispatch(const std::vector<uint8_t>& message);

  std::string name_, state_;
  uint16_t port_ = 0;
  int server_ = -1;
  int client_ = -1;
  citp_framer framer_;
  std::vector<uint8_t> out_;
  size_t out_sent_ = 0;
  std::map<uint32_t, t_handler> handlers_;
  t_counts counts_;
};

class ktv_citp_announcer {
 public:
  static constexpr const char* kGroup = "224.0.0.180";
  static constexpr uint16_t kPort = 4809;

  ktv_citp_announcer() = default;
  ~ktv_citp_announcer() { stop(); }
  ktv_citp_announcer(const ktv_citp_announcer&) = delete;
  ktv_citp_announcer& operator=(const ktv_citp_announcer&) = delete;

  // Sends the PLoc of a "MediaServer" with the port, name and state on the interface with this IPv4
  // address (time to live 1, loop-back on), the first about a second from now. False with the error
  // text when the socket cannot be set up.
  bool start(const std::string& interface_address, uint16_t port, const std::string& name, const std::string& state,
             std::string& error);
  // Asks the thread to end and waits for it (at once, not at its next wake-up).
  void stop();
  uint64_t sent() const { return sent_; }

 private:
  void loop();

  int fd_ = -1;
  std::vector<uint8_t> message_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<uint64_t> sent_{0};
};
