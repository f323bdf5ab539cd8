#pragma once
// A network namespace of the calling process's own that holds only the loopback interface: header
// only, so that the benchmarks, which link no test support, confine their runs the same way.

#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace ktv::test {

inline bool only_loopback_interfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool only = true;
  for (ifaddrs* i = list; i; i = i->ifa_next) only = only && std::strcmp(i->ifa_name, "lo") == 0;
  freeifaddrs(list);
  return only;
}

// Enters a fresh network namespace with loopback up (unless already in one that has nothing else);
// false when none can be made here. The programs started from then on share it.
inline bool confine_to_loopback() {
  if (only_loopback_interfaces()) return true;
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  if (fd >= 0) ::close(fd);
  return up && only_loopback_interfaces();
}

}  // namespace ktv::test
