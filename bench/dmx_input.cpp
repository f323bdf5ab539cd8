// DMX input over sACN on loopback multicast: 4 universes at 44 Hz from a sender thread, received by
// the program's sACN receiver into the DMX device (frames drain its events on this thread) and, in
// the same run and from the same stream, by the tests' python3 E1.31 listener
// (tests/fixtures/dmx_peer.py; Debian's olad refuses a host that has only loopback). Prints packets
// lost, the packet-to-post delay and the CPU time of the receiving thread beside the peer's.
// Run it inside /work/shared/tools/loopback-only (it refuses to run where other networks exist).
//
//   ktv_bench_dmx_input [seconds]

#include "bench_sandbox.h"

#include "core/ktv_configuration.h"
#include "core/ktv_globals.h"
#include "protocols/ktv_iodmx.h"
#include "protocols/ktv_sacn.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kUniverses = 4;
constexpr int kRate = 44;

bool only_loopback() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool only = true;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) >> 24) != 127) only = false;
  }
  freeifaddrs(list);
  return only;
}

// An E1.31 data packet of 512 levels.
std::vector<uint8_t> data_packet(int universe, uint8_t sequence, const uint8_t* levels) {
  std::vector<uint8_t> p(638, 0);
  const uint8_t head[] = {0x00, 0x10, 0x00, 0x00, 'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
  std::memcpy(p.data(), head, sizeof head);
  auto u16 = [&](size_t at, size_t v) { p[at] = static_cast<uint8_t>(v >> 8), p[at + 1] = static_cast<uint8_t>(v); };
  u16(16, 0x7000 | 622);
  p[21] = 4;
  std::memset(p.data() + 22, 0xB1, 16);  // CID
  u16(38, 0x7000 | 600);
  p[43] = 2;
  std::memcpy(p.data() + 44, "bench", 5);
  p[108] = 100;
  p[111] = sequence;
  u16(113, static_cast<size_t>(universe));
  u16(115, 0x7000 | 523);
  p[117] = 0x02;
  p[118] = 0xA1;
  u16(121, 1);
  u16(123, 513);
  std::memcpy(p.data() + 126, levels, 512);
  return p;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

double thread_cpu_ms() {
  timespec t {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
  if (!only_loopback()) {
    std::printf("run inside /work/shared/tools/loopback-only: this host has other networks\n");
    return 1;
  }
  bench_sandbox();
  wxInitializer wx;
  wxLog::EnableLogging(false);
  ktv_singleton_ref<ktv_configuration> config;
  g_widgetregistry = new ktv_widgetregistry;
  widget_resolver_acquire();
  g_starting_up = false;
  const auto pass = [&](bool moving) {
    ktv_iodmx device;  // with the default settings it opens no input of its own

    // The peer listens first.
    const std::string peer_out = bench_sandbox() + "/peer.txt";
    pid_t peer = -1;
    {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, peer_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      std::string python = "python3", script = KTV_DMX_PEER, command = "sacn-listen", universes = "1,2,3,4",
                  duration = std::to_string(seconds + 3);
      char* args[] = {python.data(), script.data(), command.data(), universes.data(), duration.data(), nullptr};
      if (posix_spawnp(&peer, "python3", &actions, nullptr, args, environ) != 0) peer = -1;
      posix_spawn_file_actions_destroy(&actions);
    }
    const auto peer_text = [&] {
      std::ifstream in(peer_out);
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    };
    for (int i = 0; i < 500 && peer > 0 && peer_text().find("ready") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::mutex lock;
    std::vector<clock_type::time_point> sent;
    std::vector<double> delays;
    std::vector<bool> seen;
    double cpu_first = -1, cpu_last = 0;
    t_sacn_settings settings;
    settings.interface_address = "127.0.0.1";
    for (int u = 1; u <= kUniverses; ++u) settings.mapping.emplace_back(u, u - 1);
    std::string error;
    auto receiver = ktv_sacn_receiver::open(
        settings,
        [&](int index, const uint8_t* levels, size_t count) {
          if (cpu_first < 0) cpu_first = thread_cpu_ms();
          device.dmx_input(index, levels, count);
          const auto now = clock_type::now();
          const size_t packet = static_cast<size_t>(levels[0]) << 24 | static_cast<size_t>(levels[1]) << 16 |
                                static_cast<size_t>(levels[2]) << 8 | levels[3];
          std::lock_guard hold(lock);
          if (packet < sent.size() && !seen[packet]) {
            seen[packet] = true;
            delays.push_back(std::chrono::duration<double, std::milli>(now - sent[packet]).count());
          }
          cpu_last = thread_cpu_ms();
        },
        {}, error);
    if (!receiver) {
      std::printf("the sACN receiver did not open: %s\n", error.c_str());
      return;
    }
    const int rounds = static_cast<int>(seconds * kRate);
    {
      std::lock_guard hold(lock);
      sent.resize(static_cast<size_t>(rounds * kUniverses));
      seen.assign(sent.size(), false);
    }
    std::thread sender([&] {
      const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      in_addr loop {};
      loop.s_addr = htonl(INADDR_LOOPBACK);
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loop, sizeof loop);
      uint8_t levels[512] = {};
      auto next = clock_type::now();
      for (int r = 0; r < rounds; ++r) {
        for (int u = 1; u <= kUniverses; ++u) {
          const size_t packet = static_cast<size_t>(r * kUniverses + u - 1);
          for (int b = 0; b < 4; ++b) levels[b] = static_cast<uint8_t>(packet >> (24 - 8 * b));
          // Moving: every level changes in every packet (512 events a packet); else only the count does.
          for (int c = 4; c < 512; ++c) levels[c] = static_cast<uint8_t>(moving ? (c + r) & 0xFF : 100);
          const std::vector<uint8_t> p = data_packet(u, static_cast<uint8_t>(r + 1), levels);
          sockaddr_in to {};
          to.sin_family = AF_INET;
          to.sin_port = htons(5568);
          to.sin_addr.s_addr = htonl(0xEFFF0000u | static_cast<uint32_t>(u));
          {
            std::lock_guard hold(lock);
            sent[packet] = clock_type::now();
          }
          ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        next += std::chrono::nanoseconds(1000000000 / kRate);
        std::this_thread::sleep_until(next);
      }
      ::close(fd);
    });
    // The frame loop drains the device's events.
    const auto end = clock_type::now() + std::chrono::duration<double>(seconds + 0.5);
    while (clock_type::now() < end) {
      iobase_process_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    sender.join();
    receiver.reset();
    int status = 0;
    if (peer > 0) ::waitpid(peer, &status, 0);
    long peer_packets = -1;
    double peer_cpu = -1;
    std::sscanf(peer_text().c_str(), "ready\npackets=%ld cpu_ms=%lf", &peer_packets, &peer_cpu);

    std::lock_guard hold(lock);
    const double ours = cpu_last - std::max(0.0, cpu_first);
    const std::string kind = moving ? "every level moving" : "steady levels";
    std::printf("%-52s %10zu %10zu %10.3f %10.3f %10.1f\n", ("ktv sACN receiver + DMX device, " + kind).c_str(),
                delays.size(), sent.size() - delays.size(), percentile(delays, 0.5), percentile(delays, 0.99), ours);
    std::printf("%-52s %10ld %10ld %10s %10s %10.1f\n", ("python3 E1.31 listener (peer), " + kind).c_str(),
                peer_packets, peer_packets >= 0 ? static_cast<long>(sent.size()) - peer_packets : -1L, "-", "-",
                peer_cpu);
    std::printf("%-52s %62.2f\n", "CPU ratio ktv / peer", peer_cpu > 0 ? ours / peer_cpu : 0.0);
  };
  std::printf("%d universes at %d Hz for %.0f s over sACN on loopback\n", kUniverses, kRate, seconds);
  std::printf("%-52s %10s %10s %10s %10s %10s\n", "receiver", "received", "lost", "median ms", "p99 ms", "CPU ms");
  pass(false);
  pass(true);
  widget_resolver_release();
  delete g_widgetregistry;
  g_widgetregistry = nullptr;
  return 0;
}
