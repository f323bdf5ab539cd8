// DMX input over sACN on loopback multicast: 4 universes from a sender thread, received by the
// program's sACN receiver into the DMX device, whose frames turn the newest levels into events that
// reach mapped widgets, and, in the same run and from the same stream, by the tests' python3 E1.31
// listener (tests/fixtures/dmx_peer.py; Debian's olad refuses a host that has only loopback). Four
// passes: no input (idle), steady levels at 44 Hz, every level moving at 44 Hz, and every level
// moving as fast as the sender can (a flood). Each frame stands in for the program's own: a fixed
// share of drawing (kDrawMs of work on the frame's thread), then the IO devices' frame work, at 60
// frames a second. Prints per pass the frame time (median, p99) and its ratio to the idle pass, the
// latency of the newest value to the output (from the packet's send to the frame whose widgets show
// it), the IO devices' share of the frame, packets lost, and the CPU time of the receiving thread
// beside the peer's.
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

#include <tinyxml.h>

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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kUniverses = 4;
constexpr int kRate = 44;
constexpr double kDrawMs = 6.0;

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
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The widgets mapped to the first four channels of universe 1, which carry the packet's number.
struct counter_byte : ktv_widget {
  explicit counter_byte(int i) { set_registry_name("/ktv/bench/byte" + std::to_string(i)); }
  t_widget_type get_type() const override { return WIDGET_TYPE_SLIDER; }
};

// Work on this thread for the time, as drawing a frame would take it.
void draw_stand_in(double ms) {
  const auto end = clock_type::now() + std::chrono::duration<double, std::milli>(ms);
  volatile double x = 1;
  while (clock_type::now() < end) {
    for (int i = 0; i < 200; ++i) x = x * 1.0000001 + 0.5;
  }
}

enum class t_pass { idle, steady, moving, flood };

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
  const auto pass = [&](t_pass kind, double idle_frame_ms) -> double {
    ktv_iodmx device;  // with the default settings it opens no input of its own
    std::vector<std::unique_ptr<counter_byte>> bytes;
    std::string lines;
    for (int i = 0; i < 4; ++i) {
      bytes.push_back(std::make_unique<counter_byte>(i));
      lines += "<iomapline keyA=\"0\" keyB=\"" + std::to_string(i + 1) + "\" receiver=\"/ktv/bench/byte" +
               std::to_string(i) + "\" type=\"1\"/>";
    }
    TiXmlDocument doc;
    doc.Parse(("<x>" + lines + "</x>").c_str());
    TiXmlElement element("copycontainer");
    for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
      element.InsertEndChild(*e);
    }
    iobase_set_mappings_xml(&device, element);
    iobase_rebuild_mappings(&device);

    // The peer listens first.
    const std::string peer_out = bench_sandbox() + "/peer.txt";
    pid_t peer = -1;
    if (kind != t_pass::idle) {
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

    std::mutex lock;  // guards sent, received and the CPU times
    std::vector<clock_type::time_point> sent;
    size_t received = 0;
    double cpu_first = -1, cpu_last = 0;
    t_sacn_settings settings;
    settings.interface_address = "127.0.0.1";
    for (int u = 1; u <= kUniverses; ++u) settings.mapping.emplace_back(u, u - 1);
    std::string error;
    auto receiver = ktv_sacn_receiver::open(
        settings,
        [&](int index, const uint8_t* levels, size_t count) {
          const double cpu = thread_cpu_ms();
          device.dmx_input(index, levels, count);
          std::lock_guard hold(lock);
          if (cpu_first < 0) cpu_first = cpu;
          ++received;
          cpu_last = thread_cpu_ms();
        },
        {}, error);
    if (!receiver) {
      std::printf("the sACN receiver did not open: %s\n", error.c_str());
      return -1;
    }
    std::atomic<bool> sending{kind != t_pass::idle};
    const bool moving = kind == t_pass::moving || kind == t_pass::flood;
    std::thread sender([&] {
      if (!sending) return;
      const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      in_addr loop{};
      loop.s_addr = htonl(INADDR_LOOPBACK);
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loop, sizeof loop);
      uint8_t levels[512] = {};
      auto next = clock_type::now();
      for (size_t r = 0; sending; ++r) {
        for (int u = 1; u <= kUniverses; ++u) {
          size_t packet;
          {
            std::lock_guard hold(lock);
            packet = sent.size();
            sent.push_back(clock_type::now());
          }
          for (int b = 0; b < 4; ++b) levels[b] = static_cast<uint8_t>(packet >> (24 - 8 * b));
          // Moving: every level changes in every packet (512 events a packet); else only the count does.
          for (int c = 4; c < 512; ++c) levels[c] = static_cast<uint8_t>(moving ? (c + r) & 0xFF : 100);
          const std::vector<uint8_t> p = data_packet(u, static_cast<uint8_t>(r + 1), levels);
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_port = htons(5568);
          to.sin_addr.s_addr = htonl(0xEFFF0000u | static_cast<uint32_t>(u));
          ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        if (kind != t_pass::flood) {
          next += std::chrono::nanoseconds(1000000000 / kRate);
          std::this_thread::sleep_until(next);
        }
      }
      ::close(fd);
    });
    // The frames: drawing, then the IO devices; the widgets then show the newest packet that arrived.
    std::vector<double> frame_ms, io_ms, latency_ms;
    size_t shown = 0;
    const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
    auto next = clock_type::now();
    while (clock_type::now() < end) {
      const auto began = clock_type::now();
      draw_stand_in(kDrawMs);
      const auto drawn = clock_type::now();
      iobase_process_all();
      const auto done = clock_type::now();
      frame_ms.push_back(std::chrono::duration<double, std::milli>(done - began).count());
      io_ms.push_back(std::chrono::duration<double, std::milli>(done - drawn).count());
      size_t packet = 0;
      for (int b = 0; b < 4; ++b) packet = packet << 8 | static_cast<size_t>(std::lround(bytes[b]->getValue() * 255));
      {
        std::lock_guard hold(lock);
        if (packet > shown && packet < sent.size()) {
          shown = packet;
          latency_ms.push_back(std::chrono::duration<double, std::milli>(done - sent[packet]).count());
        }
      }
      next += std::chrono::microseconds(16667);
      if (next > clock_type::now())
        std::this_thread::sleep_until(next);
      else
        next = clock_type::now();
    }
    sending = false;
    sender.join();
    receiver.reset();
    int status = 0;
    if (peer > 0) ::waitpid(peer, &status, 0);
    long peer_packets = -1;
    double peer_cpu = -1;
    std::sscanf(peer_text().c_str(), "ready\npackets=%ld cpu_ms=%lf", &peer_packets, &peer_cpu);

    std::lock_guard hold(lock);
    const double ours = cpu_first < 0 ? 0 : cpu_last - cpu_first;
    const char* names[] = {"no input (idle)", "steady levels, 44 Hz", "every level moving, 44 Hz",
                           "every level moving, unthrottled"};
    const double frame_median = percentile(frame_ms, 0.5);
    std::printf("%-34s %9.2f %9.2f %7.2f %8.3f %10.2f %10.2f %10zu %10zu %10.1f\n", names[static_cast<int>(kind)],
                frame_median, percentile(frame_ms, 0.99), idle_frame_ms > 0 ? frame_median / idle_frame_ms : 1.0,
                percentile(io_ms, 0.5), percentile(latency_ms, 0.5), percentile(latency_ms, 0.99), received,
                sent.size() - received, ours);
    if (kind != t_pass::idle) {
      std::printf("%-34s %58s %10ld %10ld %10.1f\n", "  python3 E1.31 listener (peer)", "", peer_packets,
                  peer_packets >= 0 ? static_cast<long>(sent.size()) - peer_packets : -1L, peer_cpu);
      std::printf("%-34s %91.2f\n", "  CPU ratio ktv / peer", peer_cpu > 0 ? ours / peer_cpu : 0.0);
    }
    return frame_median;
  };
  std::printf("%d universes over sACN on loopback, %.0f s a pass; frames of %.0f ms drawing at 60 a second\n",
              kUniverses, seconds, kDrawMs);
  std::printf("%-34s %9s %9s %7s %8s %10s %10s %10s %10s %10s\n", "pass", "frame ms", "p99 ms", "/ idle", "IO ms",
              "newest ms", "p99 ms", "received", "lost", "CPU ms");
  const double idle = pass(t_pass::idle, 0);
  pass(t_pass::steady, idle);
  pass(t_pass::moving, idle);
  pass(t_pass::flood, idle);
  std::printf("goal: frame time at most 1.2 x idle; the newest value shown within a frame or two of its arrival\n");
  widget_resolver_release();
  delete g_widgetregistry;
  g_widgetregistry = nullptr;
  return 0;
}
