// OSC and IO delivery figures, all on loopback (127.0.0.1):
// - a flood of one widget address at rising rates, each message sent both to the OSC device (its
//   receive thread and a 60 fps frame loop on this thread) and to liblo's oscdump in the same run:
//   messages dispatched per second beside oscdump's, their ratio, and the p99 of the frame period;
// - the delay from posting an IO event to its dispatch for a 44 Hz and a 200 Hz source.
//
//   ktv_bench_osc_flood [seconds per rate]

#include "bench_loopback.h"
#include "bench_sandbox.h"

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "io/ktv_iobase.h"
#include "io/ktv_osc.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare environ; posix_spawnp below takes it explicitly, so
// oscdump runs with this process's environment.
extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

// Its registry name is the same string as the address in flood()'s packet, so the two have to
// change together.
struct fader : ktv_widget {
  fader() { set_registry_name("/ktv/bench/fader"); }
  t_widget_type get_type() const override { return WIDGET_TYPE_SLIDER; }
};

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Counts received messages, as oscdump prints one line for each. A file that can't be opened
// counts as 0, because the first getline already fails.
size_t count_lines(const std::string& file) {
  std::ifstream in(file);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// Takes the value at the rank rounded down, without interpolation: of 120 periods, p = 0.99 gives
// 0.99 * 119 = 117.81, so index 117, the third largest. The vector comes by value, so sorting
// leaves the caller's order alone; an empty one gives 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1)))];
}

// Runs frames at 60 per second for the duration, each calling work; answers the frame periods (ms).
template <class Work>
std::vector<double> run_frames(double seconds, Work work) {
  std::vector<double> periods;
  const auto start = clock_type::now();
  auto next = start, last = start;
  while (clock_type::now() - start < std::chrono::duration<double>(seconds)) {
    frame_clock_set(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    work();
    // The deadline advances from the previous deadline and not from the present time. After a late
    // frame sleep_until returns at once or sleeps less until the schedule is caught up, which
    // keeps the average at 60 per second.
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
    const auto now = clock_type::now();
    periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
  return periods;
}

void flood(double seconds) {
  const int dump_port = bench_free_udp_port();
  const std::string dump_file = bench_sandbox() + "/oscdump.txt";
  pid_t dump_pid = -1;
  {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the file as the child's descriptor 1, so what oscdump prints lands where count_lines()
    // reads it.
    posix_spawn_file_actions_addopen(&actions, 1, dump_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv wants writable char pointers, hence named strings that live until the spawn call has
    // returned.
    std::string prog = "oscdump", port = std::to_string(dump_port);
    char* argv[] = {prog.data(), port.data(), nullptr};
    if (posix_spawnp(&dump_pid, "oscdump", &actions, nullptr, argv, environ) != 0) dump_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  if (dump_pid <= 0) {
    std::printf("oscdump could not be started; no flood figures\n");
    return;
  }
  // Gives oscdump time to open its port; datagrams sent earlier would be lost and lower its count.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  ktv_osc device;
  fader target;
  char packet[64];
  // Encoded once and sent unchanged, so the sending loop spends nothing on encoding. It fits the
  // 64 bytes easily: 20 for the padded address, 4 for the type tag and 4 for the float make 28.
  osc::OutboundPacketStream p(packet, sizeof packet);
  p << osc::BeginMessage("/ktv/bench/fader") << 0.5f << osc::EndMessage;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int big = 8 << 20;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  // main() configures port 0, so the port really in use has to be asked of the device.
  const sockaddr_in to_ktv = loopback(device.listening_port()), to_dump = loopback(dump_port);

  std::printf("%12s %14s %14s %8s %14s %10s\n", "rate/s", "ktv msg/s", "oscdump msg/s", "ratio", "frame p99 ms",
              "dropped");
  // The closing 0 means no throttling: the sender then skips the pacing test altogether.
  for (int rate : {1000, 10000, 50000, 100000, 200000, 0}) {
    device.dispatched_messages = 0;
    device.dropped_packets = 0;
    // The dump file keeps growing across the rates, so each rate counts from the lines already
    // there.
    const size_t dumped_before = count_lines(dump_file);
    std::atomic<bool> sending{true};
    std::atomic<uint64_t> sent{0};
    std::thread sender([&] {
      const auto start = clock_type::now();
      while (sending) {
        if (rate > 0) {
          // Messages that should be out by now: at 10000 per second, 0.25 s after the start, 2500.
          // The sender sends without pause until it has reached that number, then naps for 100
          // microseconds.
          const double due = std::chrono::duration<double>(clock_type::now() - start).count() * rate;
          if (sent >= due) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
          }
        }
        ::sendto(fd, p.Data(), p.Size(), 0, reinterpret_cast<const sockaddr*>(&to_ktv), sizeof to_ktv);
        ::sendto(fd, p.Data(), p.Size(), 0, reinterpret_cast<const sockaddr*>(&to_dump), sizeof to_dump);
        ++sent;
      }
    });
    const std::vector<double> periods = run_frames(seconds, [&] { device.update(); });
    sending = false;
    // The thread uses this iteration's locals by reference, so it must have ended before they go.
    sender.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // oscdump writes what it still holds
    const double ktv_rate = device.dispatched_messages / seconds;
    const double dump_rate = static_cast<double>(count_lines(dump_file) - dumped_before) / seconds;
    char label[32];
    std::snprintf(label, sizeof label, "%d", rate);
    std::printf("%12s %14.0f %14.0f %8.2f %14.2f %10llu\n", rate > 0 ? label : "unthrottled", ktv_rate, dump_rate,
                dump_rate > 0 ? ktv_rate / dump_rate : 0.0, percentile(periods, 0.99),
                static_cast<unsigned long long>(device.dropped_packets.load()));
    // Otherwise leftovers of this rate would be counted in the next one, whose counters are zeroed
    // at the top of the loop.
    run_frames(0.5, [&] { device.update(); });  // empties what is still queued
  }
  ::close(fd);
  ::kill(dump_pid, SIGTERM);
  ::waitpid(dump_pid, nullptr, 0);
}

struct bench_device : ktv_iobase {
  bench_device() : ktv_iobase("midi", 3) {}
  std::string get_display_name() override { return "Midi"; }
  std::string key_to_text(int32_t a, int32_t b) override { return std::to_string(a) + "/" + std::to_string(b); }
  void text_to_key(const std::string&, int32_t&, int32_t&) override {}
};

// Each event's value is its own index into posted, which is how note_event finds the time it was
// posted. A float holds whole numbers exactly up to 16,777,216, far above the few hundred events
// of a default run.
struct delay_tap : ktv_iokey_listener {
  void note_event(float v) override {
    std::lock_guard lock(mutex);
    const auto sequence = static_cast<size_t>(v);
    if (sequence < posted.size()) {
      delays.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - posted[sequence]).count());
    }
  }
  std::mutex mutex;
  std::vector<clock_type::time_point> posted;
  std::vector<double> delays;
};

void post_delay(double seconds) {
  std::printf("\n%10s %12s %12s %12s %12s\n", "source Hz", "dispatched", "posted", "median ms", "p99 ms");
  for (int hz : {44, 200}) {
    bench_device device;
    delay_tap tap;
    // The key 0, 7 must match the one given to post_event below.
    device.add_listener(&tap, 0, 7);
    std::atomic<bool> posting{true};
    std::thread source([&] {
      auto next = clock_type::now();
      for (size_t i = 0; posting; ++i) {
        {
          // The time is stored before the event is posted, so its index already exists when the
          // event arrives. The lock ends before post_event, because note_event takes the same
          // mutex.
          std::lock_guard lock(tap.mutex);
          tap.posted.push_back(clock_type::now());
        }
        device.post_event(0, 7, t_widget_io_value{static_cast<float>(i), static_cast<float>(i), 1, 3});
        // Whole nanoseconds: 22,727,272 for 44 Hz and 5,000,000 for 200 Hz, where about three
        // events fall into one frame.
        next += std::chrono::nanoseconds(1000000000 / hz);
        std::this_thread::sleep_until(next);
      }
    });
    run_frames(seconds, [] { iobase_process_all(); });
    posting = false;
    source.join();
    std::lock_guard lock(tap.mutex);
    std::printf("%10d %12zu %12zu %12.2f %12.2f\n", hz, tap.delays.size(), tap.posted.size(),
                percentile(tap.delays, 0.5), percentile(tap.delays, 0.99));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number reads as 0 and so becomes the minimum of 0.5 s.
  const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 2.0;
  bench_sandbox();
  wxInitializer wx;
  wxLog::EnableLogging(false);  // the flood's drop notices are not part of the figures
  ktv_singleton_ref<ktv_configuration> config;
  // These settings are in place before flood() constructs its device.
  config->set_bool("/osc/", "receive", true);
  config->set_int("/osc/receiving/", "port", 0);
  config->set_bool("/osc/", "sendingreply", false);
  config->set_string("/osc/sending/", "address", "127.0.0.1");
  config->set_string("/osc/sendingreply/", "address", "127.0.0.1");
  config->set_string("/osc/broadcast/", "address", "127.0.0.1");
  config->set_int("/io/base/", "maxqueue", 10);
  g_widgetregistry = new ktv_widgetregistry;
  widget_resolver_acquire();
  // If oscdump can't be started this returns early, and the delay figures are still measured.
  flood(seconds);
  post_delay(seconds);
  widget_resolver_release();
  delete g_widgetregistry;
  g_widgetregistry = nullptr;
  return 0;
}
