#pragma once
// The ENTTEC DMX USB Pro: its framed messages (0x7E, label, 16-bit little-endian length, data,
// 0xE7) over the FTDI byte stream of src/platform/ftdi_port (the kernel's serial port or libftdi1). Opening
// identifies the interface (widget parameters, label 3, asked twice at most; serial number, label
// 10). One worker thread then reads received DMX frames (label 5) as they come, parsed across reads,
// and writes the frames the GUI thread hands over (label 6): the newest levels always go out, a
// frame that could not be written whole is finished first and a failed write is tried again, so the
// GUI thread never waits for the interface. A message whose length does not fit its label, or that
// lacks its end byte, is dropped with a report and the reader looks for the next start byte.
#include "platform/ftdi_port.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The Pro's message framing, read one byte at a time from any number of reads.
class ktv_enttec_parser {
 public:
  using t_message = std::function<void(uint8_t label, const uint8_t* data, size_t length)>;
  using t_problem = std::function<void(const std::string& reason)>;
  static constexpr size_t kMaxLength = 600;  // larger than any message of the Pro
  void feed(const uint8_t* bytes, size_t count, const t_message& message, const t_problem& problem);

 private:
  enum class t_state { start, label, length_lsb, length_msb, data, end };
  t_state state_ = t_state::start;
  uint8_t label_ = 0;
  size_t length_ = 0;
  std::vector<uint8_t> data_;
};

// One message in the Pro's framing.
std::vector<uint8_t> enttec_message(uint8_t label, const uint8_t* data, size_t length);

class ktv_enttec_pro {
 public:
  using t_sink = std::function<void(const uint8_t* levels, size_t count)>;
  using t_report = std::function<void(const std::string& text)>;

  // Identifies the interface on the port; null with the reason when it does not answer. Notices of
  // the identification go to `notice`.
  static std::unique_ptr<ktv_enttec_pro> open(std::unique_ptr<ktv::platform::ftdi_port> port, int reply_delay_ms,
                                              t_sink sink, t_report report, const t_report& notice, std::string& error);
  ~ktv_enttec_pro();
  ktv_enttec_pro(const ktv_enttec_pro&) = delete;
  ktv_enttec_pro& operator=(const ktv_enttec_pro&) = delete;

  // Hands the 512 levels of the first universe to the writer (start code 0 is added); GUI thread.
  void send_dmx(const uint8_t* levels);
  std::atomic<uint64_t> written_frames{0};
  std::atomic<uint64_t> received_frames{0};
  std::atomic<uint64_t> dropped_messages{0};

 private:
  ktv_enttec_pro() = default;
  bool identify(int reply_delay_ms, const t_report& notice, std::string& error);
  bool request(uint8_t label, int wait_ms, std::vector<uint8_t>& reply);
  bool write_blocking(const std::vector<uint8_t>& bytes, int wait_ms);
  void loop();
  void on_message(uint8_t label, const uint8_t* data, size_t length);

  std::unique_ptr<ktv::platform::ftdi_port> port_;
  int fd_ = -1;  // the port's
  int wake_[2] = {-1, -1};
  t_sink sink_;
  t_report report_;
  ktv_enttec_parser parser_;
  std::mutex pending_lock_;
  std::vector<uint8_t> pending_;  // the newest frame to write, empty when none waits
  std::vector<uint8_t> writing_;  // the frame being written
  size_t written_ = 0;
  bool write_failed_ = false;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};
