/*
 * Talks to the interface in two phases that use the same descriptor and the same parser one after
 * the other. While opening, identify sends requests and waits for the answers on the caller's
 * thread. Only when that has succeeded does the worker thread start, and from then on loop alone
 * reads and writes the port. send_dmx passes frames to it through pending_, guarded by
 * pending_lock_, and wakes it with a byte in the wake_ pipe. Incoming bytes go through the parser
 * to on_message, which calls the sink on the worker thread.
 */
#include "protocols/ktv_enttec.h"

#include "core/ktv_crash.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr uint8_t kStart = 0x7E;
constexpr uint8_t kEnd = 0xE7;
constexpr uint8_t kLabelParameters = 3;
constexpr uint8_t kLabelReceived = 5;
constexpr uint8_t kLabelSend = 6;
constexpr uint8_t kLabelSerial = 10;
// Limits the writing of a request and is added to the caller's reply delay, so even a delay of 0
// leaves 120 ms for an answer.
constexpr int kIoTimeoutMs = 120;

// Never negative, because poll takes a negative timeout as "wait without limit".
int remaining_ms(std::chrono::steady_clock::time_point end) {
  return static_cast<int>(std::max<int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count()));
}

}  // namespace

// The state lives in the members, so a message may be split between calls at any byte. The
// callbacks run inside this call, and the data pointer they get is good only until they return,
// since data_ is reused for the next message.
void ktv_enttec_parser::feed(const uint8_t* bytes, size_t count, const t_message& message, const t_problem& problem) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case t_state::start:
        if (b == kStart) state_ = t_state::label;
        break;
      case t_state::label:
        label_ = b;
        state_ = t_state::length_lsb;
        break;
      case t_state::length_lsb:
        length_ = b;
        state_ = t_state::length_msb;
        break;
      case t_state::length_msb:
        // The low byte came first: 0x01 then 0x02 gives 1 + 2 * 256 = 513.
        length_ |= static_cast<size_t>(b) << 8;
        // Checked before any data is collected, so a garbled length cannot make the parser swallow
        // up to 65535 bytes as one message.
        if (length_ > kMaxLength) {
          problem("length " + std::to_string(length_) + " is longer than any message");
          state_ = t_state::start;
          break;
        }
        data_.clear();
        state_ = length_ == 0 ? t_state::end : t_state::data;
        break;
      case t_state::data: {
        // Takes as much as this read holds, but no more than the message still needs. With length
        // 5, 2 bytes stored and 10 left in the read, take is 3. It is at least 1 here, and the
        // loop's own ++i accounts for the last byte taken.
        const size_t take = std::min(length_ - data_.size(), count - i);
        data_.insert(data_.end(), bytes + i, bytes + i + take);
        i += take - 1;
        if (data_.size() == length_) state_ = t_state::end;
        break;
      }
      case t_state::end:
        state_ = t_state::start;
        if (b != kEnd) {
          problem("message of label " + std::to_string(label_) + " has no end byte");
          // The byte may start the next message.
          if (b == kStart) state_ = t_state::label;
          break;
        }
        message(label_, data_.data(), data_.size());
        break;
    }
  }
}

// The result is 5 bytes longer than the data, so a 513-byte DMX payload makes 518 bytes. The
// length must fit in 16 bits.
std::vector<uint8_t> enttec_message(uint8_t label, const uint8_t* data, size_t length) {
  std::vector<uint8_t> m = {kStart, label, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
  m.insert(m.end(), data, data + length);
  m.push_back(kEnd);
  return m;
}

std::unique_ptr<ktv_enttec_pro> ktv_enttec_pro::open(std::unique_ptr<ktv::platform::ftdi_port> port, int reply_delay_ms,
                                                     t_sink sink, t_report report, const t_report& notice,
                                                     std::string& error) {
  std::unique_ptr<ktv_enttec_pro> pro(new ktv_enttec_pro);
  pro->port_ = std::move(port);
  pro->fd_ = pro->port_->fd();
  pro->sink_ = std::move(sink);
  pro->report_ = std::move(report);
  // Both ends are non-blocking: the worker drains the pipe until a read finds nothing, and a full
  // pipe must not hold up the thread that calls send_dmx.
  if (::pipe2(pro->wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  if (!pro->identify(reply_delay_ms, notice, error)) return nullptr;
  // The thread may keep a plain pointer because the destructor joins it before the object goes
  // away.
  pro->thread_ = std::thread([raw = pro.get()] { raw->loop(); });
  return pro;
}

ktv_enttec_pro::~ktv_enttec_pro() {
  // Set before the wake byte is written, so that the worker sees it when it wakes. The pipe is
  // closed only after the join, because the worker polls it until then.
  stop_ = true;
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

bool ktv_enttec_pro::write_blocking(const std::vector<uint8_t>& bytes, int wait_ms) {
  // One deadline for the whole message, however many partial writes it takes.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd_, POLLOUT, 0};
    if (remaining_ms(end) == 0 || ::poll(&p, 1, remaining_ms(end)) <= 0) return false;
  }
  return true;
}

// Sends the request (two zero bytes) and waits for a message of the same label.
bool ktv_enttec_pro::request(uint8_t label, int wait_ms, std::vector<uint8_t>& reply) {
  const uint8_t zero[2] = {0, 0};
  if (!write_blocking(enttec_message(label, zero, 2), kIoTimeoutMs)) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms + kIoTimeoutMs);
  bool got = false;
  while (!got) {
    pollfd p{fd_, POLLIN, 0};
    if (remaining_ms(end) == 0 || ::poll(&p, 1, remaining_ms(end)) <= 0) return false;
    uint8_t buffer[256];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (n <= 0) continue;
    parser_.feed(
        buffer, static_cast<size_t>(n),
        [&](uint8_t l, const uint8_t* data, size_t length) {
          // Only the first message with the requested label counts. Others, such as DMX frames
          // that arrive meanwhile, are passed over, and so are framing problems.
          if (l != label || got) return;
          reply.assign(data, data + length);
          got = true;
        },
        [](const std::string&) {});
  }
  return true;
}

bool ktv_enttec_pro::identify(int reply_delay_ms, const t_report& notice, std::string& error) {
  std::vector<uint8_t> reply;
  const int wait = std::clamp(reply_delay_ms, 0, 5000);
  // The interface may be busy with its own output: it is asked twice.
  bool answered = request(kLabelParameters, wait, reply);
  if (!answered) {
    port_->purge();
    answered = request(kLabelParameters, wait, reply);
  } else {
    notice("PRO Connected Successfully");
  }
  // Two bytes are needed for the version, which comes with the minor number first: 4, 1 is shown
  // as "1.4".
  if (!answered || reply.size() < 2) {
    error = "GET_WIDGET_PARAMS_REPLY: got no response, maybe device under load ";
    return false;
  }
  notice("-----------PRO Connected------------");
  notice("FIRMWARE VERSION:" + std::to_string(reply[1]) + "." + std::to_string(reply[0]));
  std::vector<uint8_t> serial;
  // The serial number is optional; opening succeeds without it. Its bytes arrive lowest first and
  // are printed in reverse: 0x78, 0x56, 0x34, 0x12 becomes "12345678".
  if (request(kLabelSerial, wait, serial) && serial.size() >= 4) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", serial[3], serial[2], serial[1], serial[0]);
    notice(std::string("SERIAL:") + text);
  }
  return true;
}

// The levels must point to 512 readable bytes. A frame still waiting in pending_ is replaced,
// while the one in writing_ is left alone.
void ktv_enttec_pro::send_dmx(const uint8_t* levels) {
  std::vector<uint8_t> data(513, 0);
  std::memcpy(data.data() + 1, levels, 512);
  {
    std::lock_guard lock(pending_lock_);
    pending_ = enttec_message(kLabelSend, data.data(), data.size());
  }
  const char byte = 1;
  // The result does not matter: if the pipe is full, the bytes already in it wake the worker.
  [[maybe_unused]] const ssize_t w = ::write(wake_[1], &byte, 1);
}

void ktv_enttec_pro::on_message(uint8_t label, const uint8_t* data, size_t length) {
  if (label != kLabelReceived) return;  // replies to requests of other programs' kinds
  // The receive-status byte and the start code come before the levels.
  if (length < 2) {
    ++dropped_messages;
    if (report_) report_("DMX frame of length " + std::to_string(length) + " is too short");
    return;
  }
  // A full frame has length 514. Shorter ones are accepted, and the sink is told how many levels
  // there are.
  if (length - 2 > 512) {
    ++dropped_messages;
    if (report_) report_("DMX frame of length " + std::to_string(length) + " holds more than 512 levels");
    return;
  }
  ++received_frames;
  if (sink_) sink_(data + 2, length - 2);
}

void ktv_enttec_pro::loop() {
  install_se_translator();
  set_thread_name("ktv_enttec_pro");
  std::vector<uint8_t> buffer(4096);
  while (!stop_) {
    // A new frame is taken only when the last one has gone out whole; switching earlier would cut
    // a message in the middle.
    if (writing_.empty() || written_ == writing_.size()) {
      std::lock_guard lock(pending_lock_);
      if (!pending_.empty()) {
        writing_.swap(pending_);
        pending_.clear();
        written_ = 0;
      }
    }
    const bool want_write = !writing_.empty() && written_ < writing_.size();
    // Writability is asked for only while bytes wait. An idle port is nearly always writable, so
    // poll would otherwise return at once and the loop would spin.
    pollfd fds[2] = {{fd_, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, 100) <= 0) continue;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n > 0) {
        parser_.feed(
            buffer.data(), static_cast<size_t>(n),
            [this](uint8_t label, const uint8_t* data, size_t length) { on_message(label, data, length); },
            [this](const std::string& reason) {
              ++dropped_messages;
              if (report_) report_(reason);
            });
      }
    }
    if (want_write && (fds[0].revents & POLLOUT)) {
      const ssize_t n = ::write(fd_, writing_.data() + written_, writing_.size() - written_);
      if (n > 0) {
        written_ += static_cast<size_t>(n);
        if (written_ == writing_.size()) {
          ++written_frames;
          // Cleared only by a complete frame, so a lasting failure is reported once and a new one
          // after a recovery is reported again.
          write_failed_ = false;
        }
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // Reported once; the frame stays and is tried again after a pause.
        if (!write_failed_ && report_) report_(std::string("writing a DMX frame failed: ") + std::strerror(errno));
        write_failed_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    if ((fds[0].revents & (POLLERR | POLLHUP)) && !(fds[0].revents & POLLIN)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a vanished peer: wait, do not spin
    }
  }
}
