/*
 * Gives the caller one descriptor to poll, whichever route leads to the device. The serial route
 * hands out the terminal itself, so a purge acts at once. The libftdi route hands out one end of a
 * socket pair while a thread copies bytes between the other end and the device. The device is
 * opened and configured before that thread starts, and the thread has ended before the device is
 * closed.
 */
#include "platform/ftdi_port.h"

#include "platform/crash_reporter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <type_traits>
#include <thread>
#include <vector>

namespace ktv::platform {
namespace {

class serial_port : public ftdi_port {
 public:
  explicit serial_port(int fd) { fd_ = fd; }
  ~serial_port() override {
    ::tcflush(fd_, TCIOFLUSH);
    ::close(fd_);
  }
  void purge() override { ::tcflush(fd_, TCIOFLUSH); }
};

// The functions of libftdi1 that the pump uses, resolved once from the library.
struct libftdi_table {
  void* (*ftdi_new)() = nullptr;
  void (*ftdi_free)(void*) = nullptr;
  int (*ftdi_usb_open)(void*, int, int) = nullptr;
  int (*ftdi_usb_close)(void*) = nullptr;
  int (*ftdi_set_baudrate)(void*, int) = nullptr;
  int (*ftdi_set_latency_timer)(void*, unsigned char) = nullptr;
  int (*ftdi_read_data)(void*, unsigned char*, int) = nullptr;
  int (*ftdi_write_data)(void*, const unsigned char*, int) = nullptr;
  int (*ftdi_tciflush)(void*) = nullptr;
  int (*ftdi_tcoflush)(void*) = nullptr;
  bool complete = false;
};

// The static local runs the lookup once, even with several threads calling, and a failed load is
// remembered as well: later calls get the same incomplete table. The chain of && stops at the
// first missing function, so the slots may be called only when complete is true.
const libftdi_table& libftdi() {
  static const libftdi_table table = [] {
    libftdi_table t;
    void* library = ::dlopen("libftdi1.so.2", RTLD_NOW | RTLD_LOCAL);  // kept until the program ends
    if (!library) return t;
    const auto get = [library](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(library, name));
      return slot != nullptr;
    };
    t.complete = get(t.ftdi_new, "ftdi_new") && get(t.ftdi_free, "ftdi_free") &&
                 get(t.ftdi_usb_open, "ftdi_usb_open") && get(t.ftdi_usb_close, "ftdi_usb_close") &&
                 get(t.ftdi_set_baudrate, "ftdi_set_baudrate") &&
                 get(t.ftdi_set_latency_timer, "ftdi_set_latency_timer") && get(t.ftdi_read_data, "ftdi_read_data") &&
                 get(t.ftdi_write_data, "ftdi_write_data") && get(t.ftdi_tciflush, "ftdi_tciflush") &&
                 get(t.ftdi_tcoflush, "ftdi_tcoflush");
    return t;
  }();
  return table;
}

// One end of a socket pair is the caller's; the pump moves bytes between the other end and the
// device. libftdi's calls all run on the pump's thread, purges included.
class libftdi_port : public ftdi_port {
 public:
  // Takes over the context and both descriptors; the destructor releases them.
  libftdi_port(void* context, int ours, int theirs) : context_(context), pump_fd_(theirs) {
    fd_ = ours;
    thread_ = std::thread([this] { pump(); });
  }
  // The join has to come before the context is freed and the sockets are closed, because the pump
  // uses them until its loop ends.
  ~libftdi_port() override {
    stop_ = true;
    thread_.join();
    libftdi().ftdi_usb_close(context_);
    libftdi().ftdi_free(context_);
    ::close(fd_);
    ::close(pump_fd_);
  }
  // Only leaves a request: the pump flushes at the start of its next round, after this call has
  // returned. Several requests before that round become one flush.
  void purge() override { purge_ = true; }

 private:
  void pump() {
    install_crash_stack();
    set_thread_name("libftdi_pump");
    const libftdi_table& f = libftdi();
    std::vector<unsigned char> buffer(4096);
    while (!stop_) {
      // Reading and clearing the flag in one step keeps a request that arrives during the flush
      // for the next round.
      if (purge_.exchange(false)) {
        f.ftdi_tciflush(context_);
        f.ftdi_tcoflush(context_);
      }
      // The wait of at most 2 ms paces the loop when the caller sends nothing, and still lets the
      // device be read and stop_ be seen regularly.
      pollfd p{pump_fd_, POLLIN, 0};
      if (::poll(&p, 1, 2) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = ::read(pump_fd_, buffer.data(), buffer.size());
        if (n > 0) f.ftdi_write_data(context_, buffer.data(), static_cast<int>(n));
      }
      // libftdi answers at once with what its buffer holds.
      const int got = f.ftdi_read_data(context_, buffer.data(), static_cast<int>(buffer.size()));
      // A send may take only part of the data: with 4096 bytes read and 1000 accepted, the next
      // turn sends the remaining 3096 from offset 1000.
      for (int done = 0; got > 0 && done < got && !stop_;) {
        const ssize_t n = ::send(pump_fd_, buffer.data() + done, static_cast<size_t>(got - done), MSG_NOSIGNAL);
        if (n > 0) {
          done += static_cast<int>(n);
        } else if (errno == EAGAIN || errno == EINTR) {
          // The caller's end is full. Waiting in steps of 10 ms lets the loop notice stop_ even if
          // the caller never reads again.
          pollfd out{pump_fd_, POLLOUT, 0};
          ::poll(&out, 1, 10);
        } else {
          break;
        }
      }
      if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a vanished device
    }
  }

  void* context_;
  int pump_fd_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> purge_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<ftdi_port> open_ftdi_serial(const std::string& path, std::string& error) {
  // O_NOCTTY keeps the port from becoming the program's controlling terminal, and O_NONBLOCK keeps
  // the open itself from waiting for a carrier signal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    ::cfsetspeed(&tio, B57600);  // the Pro's USB side ignores the rate
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  ::tcflush(fd, TCIOFLUSH);
  return std::make_unique<serial_port>(fd);
}

std::unique_ptr<ftdi_port> open_libftdi(std::string& error) {
  const libftdi_table& f = libftdi();
  if (!f.complete) {
    error = "Cannot load ftdi library";
    return nullptr;
  }
  void* context = f.ftdi_new();
  if (!context) {
    error = "Cannot load ftdi library";
    return nullptr;
  }
  if (f.ftdi_usb_open(context, 0x0403, 0x6001) != 0) {
    f.ftdi_free(context);
    error = "Looking for Devices  - 0 Found";
    return nullptr;
  }
  f.ftdi_set_baudrate(context, 57600);
  f.ftdi_set_latency_timer(context, 2);
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::strerror(errno);
    // From here on the device is open, so a failure has to close it before freeing the context.
    f.ftdi_usb_close(context);
    f.ftdi_free(context);
    return nullptr;
  }
  ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
  ::fcntl(pair[1], F_SETFL, O_NONBLOCK);
  return std::make_unique<libftdi_port>(context, pair[0], pair[1]);
}

std::string first_ftdi_serial_port() {
  std::error_code ec;
  std::vector<std::string> ports;
  // With the error code, a missing folder (driver not loaded) gives an empty loop instead of an
  // exception. The folder also holds entries that are no ports, hence the test of the prefix.
  for (const auto& e : std::filesystem::directory_iterator("/sys/bus/usb-serial/drivers/ftdi_sio", ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("ttyUSB", 0) == 0) ports.push_back(name);
  }
  // The order is that of text, not of the folder listing: ttyUSB0 comes before ttyUSB1.
  std::sort(ports.begin(), ports.end());
  return ports.empty() ? std::string() : "/dev/" + ports.front();
}

}  // namespace ktv::platform
