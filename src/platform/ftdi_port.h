#pragma once
// The byte stream of an FTDI-based interface (the ENTTEC DMX USB Pro) as a file descriptor that the
// caller polls, reads and writes without blocking: the kernel's serial port of the ftdi_sio driver
// opened raw through termios, or, through libftdi1 loaded at run time, one end of a socket pair that
// a pump thread joins to the first FTDI device (0403:6001). Closing the port ends the pump.

#include <memory>
#include <string>

namespace ktv::platform {

class ftdi_port {
 public:
  virtual ~ftdi_port() = default;
  int fd() const { return fd_; }
  // Drops what waits in both directions (the device's own buffers too, where it has them).
  virtual void purge() = 0;

 protected:
  int fd_ = -1;
};

// The serial device opened raw (8N1, no flow control, non-blocking); null with the reason.
std::unique_ptr<ftdi_port> open_ftdi_serial(const std::string& path, std::string& error);
// The first FTDI device through libftdi1; null with the reason: "Cannot load ftdi library" when the
// library or one of its functions is missing, "Looking for Devices  - 0 Found" without a device.
std::unique_ptr<ftdi_port> open_libftdi(std::string& error);
// The first serial port of the ftdi_sio driver ("/dev/ttyUSB0"); empty when there is none.
std::string first_ftdi_serial_port();

}  // namespace ktv::platform
