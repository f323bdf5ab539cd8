#pragma once
// A serial line (RS-232) as raw bytes: 8 data bits, no parity, one stop bit, no flow control, the
// DTR and RTS lines held off. Reads wait for bytes up to a time-out; writes may come from another
// thread than reads.
#include <cstddef>
#include <cstdint>
#include <string>

class serial_port {
 public:
  serial_port() = default;
  ~serial_port();
  serial_port(const serial_port&) = delete;
  serial_port& operator=(const serial_port&) = delete;

  // Opens the device (a path such as /dev/ttyS0) and sets the line up at the bit rate; false, with
  // the reason in error(), when the device is missing, busy or refuses the settings.
  bool open(const std::string& path, int bit_rate);
  void close();
  bool is_open() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }
  // Waits up to timeout_ms for bytes and reads at most size of them: the count, 0 on time-out, -1
  // when the line failed (closed or gone).
  long read_some(char* data, size_t size, int timeout_ms);
  bool write_bytes(const char* data, size_t size);

  // The bit-rate constant of a rate the line supports; false for any other rate.
  static bool supported_rate(int bit_rate, unsigned& speed);

 private:
  int fd_ = -1;
  std::string error_;
};
