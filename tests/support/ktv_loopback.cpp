#include "support/ktv_loopback.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace ktv::test {
namespace {

bool only_loopback_interfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool only = true;
  for (ifaddrs* i = list; i; i = i->ifa_next) only = only && std::strcmp(i->ifa_name, "lo") == 0;
  freeifaddrs(list);
  return only;
}

}  // namespace

bool confine_to_loopback() {
  if (only_loopback_interfaces()) return true;
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request {};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  if (fd >= 0) ::close(fd);
  return up && only_loopback_interfaces();
}

void oscsend(int port, const std::string& arguments) {
  ASSERT_EQ(std::system(("oscsend 127.0.0.1 " + std::to_string(port) + " " + arguments + " >/dev/null 2>&1").c_str()), 0)
      << arguments;
}

}  // namespace ktv::test
