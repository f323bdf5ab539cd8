#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

serial_port::~serial_port() { close(); }

bool serial_port::supported_rate(int bit_rate, unsigned& speed) {
  static const struct {
    int rate;
    speed_t speed;
  } rates[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},    {9600, B9600},
               {19200, B19200},   {38400, B38400},   {57600, B57600},  {115200, B115200},
               {230400, B230400}, {460800, B460800}, {921600, B921600}};
  for (const auto& r : rates) {
    if (r.rate == bit_rate) {
      speed = r.speed;
      return true;
    }
  }
  return false;
}

bool serial_port::open(const std::string& path, int bit_rate) {
  close();
  unsigned speed = 0;
  if (!supported_rate(bit_rate, speed)) {
    error_ = "unsupported bit rate " + std::to_string(bit_rate);
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  termios t{};
  if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
    error_ = "not a serial line";
    ::close(fd);
    return false;
  }
  // Exclusive use, as the line is not shared.
  ioctl(fd, TIOCEXCL);
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    error_ = std::string("settings refused: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // DTR and RTS off; a pseudo terminal has no such lines, which is no failure.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIC, &lines);
  // Reads wait in poll; the descriptor itself stays non-blocking, so a read never hangs.
  fd_ = fd;
  error_.clear();
  return true;
}

void serial_port::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

long serial_port::read_some(char* data, size_t size, int timeout_ms) {
  if (fd_ < 0) return -1;
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  if (p.revents & (POLLERR | POLLNVAL)) return -1;
  const ssize_t n = ::read(fd_, data, size);
  if (n > 0) return static_cast<long>(n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  // POLLHUP with nothing to read: the other end is gone (for a pty, until it is opened again).
  return (p.revents & POLLHUP) ? -1 : 0;
}

bool serial_port::write_bytes(const char* data, size_t size) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;  // a full line buffer loses the sign rather than holding the frame
    }
    done += static_cast<size_t>(n);
  }
  return true;
}
