// Two real programs in step: instances on 127.0.0.2 (the master, lowest address) and 127.0.0.3 (its
// slave), each in a sandbox of its own, play one HAP clip (made by ffmpeg) on track 1, layer 1 with
// "synchronize_clips" on, for two minutes. Each sends its state updates to a socket of this program;
// the clip position of every update of the master is set beside the slave's at the same moment
// (interpolated between the slave's two updates around it) and the difference taken in media time.
// The figure beside it is the frame period of the same run, measured from the master's updates:
// the goal is a spread within one frame.
//
// Needs an X display (make bench starts Xvfb) and a network of loopback only: outside
// /work/shared/tools/loopback-only it makes a network namespace of its own where it may (as root),
// else it says so and ends.
//
//   ktv_bench_sync_clips [seconds]

#include "bench_loopback.h"
#include "bench_sandbox.h"
#include "bench_program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

constexpr double kClipSeconds = 150;  // longer than the run: the clip never wraps round
constexpr int kClipRate = 25;
constexpr int kMasterRate = 25;  // the slave starts at 30 and takes this one
constexpr const char* kPositionKey = "/ktv/track/1/layer/1/clip/position";

pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extra_env, const std::string& err) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    if (entry.rfind("XDG_", 0) != 0 && entry.rfind("KTV_DEBUG=", 0) != 0) env.push_back(entry);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// One program of the pair: its sandbox, settings, the socket its state updates come to.
struct instance {
  std::string name, home, err;
  uint32_t own = 0, peer = 0;
  int updates_fd = -1, updates_port = 0;
  pid_t pid = -1;
  std::vector<std::pair<double, double>> positions;  // (seconds since the measure began, position)

  std::string settings(int osc_port, int rate) const {
    char peer_text[INET_ADDRSTRLEN];
    in_addr a{htonl(peer)};
    inet_ntop(AF_INET, &a, peer_text, sizeof peer_text);
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
               "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
               "<windows><misc showsplash=\"0\"/></windows>"
               "<performance framerate=\"") +
           std::to_string(rate) +
           "\"/><osc receive=\"1\" send=\"1\" sendingreply=\"1\">"
           "<receiving port=\"" +
           std::to_string(osc_port) + "\" address=\"" + std::to_string(static_cast<int32_t>(own)) +
           "\"/>"
           "<sending address=\"127.0.0.1\" port=\"" +
           std::to_string(updates_port) + "\" filter_out=\"+," + kPositionKey +
           "\"/>"
           "<sendingreply address=\"127.0.0.1\" port=\"" +
           std::to_string(bench_free_udp_port()) +
           "\" sendlivesign=\"0\"/>"
           "<broadcast address=\"" +
           peer_text +
           "\" timesync=\"1\" synchronize_clips=\"1\" distribute_io_events=\"0\"/>"
           "</osc></Configuration0></LumerantaConfiguration20>\n";
  }
};

// The clip positions of a state update packet (a bundle of messages, one float each).
void read_updates(const char* data, size_t size, double at, instance& from) {
  try {
    const osc::ReceivedPacket packet(data, static_cast<osc::osc_bundle_element_size_t>(size));
    if (!packet.IsBundle()) return;
    const osc::ReceivedBundle bundle(packet);
    for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
      if (e->IsBundle()) continue;
      const osc::ReceivedMessage m(*e);
      if (std::strcmp(m.AddressPattern(), kPositionKey) != 0) continue;
      auto arg = m.ArgumentsBegin();
      if (arg != m.ArgumentsEnd() && arg->IsFloat()) from.positions.emplace_back(at, arg->AsFloat());
    }
  } catch (const osc::Exception&) {
  }
}

// Reads both sockets for the time; every update counts from `since` on.
void collect(instance& a, instance& b, double seconds, clock_type::time_point since) {
  char buffer[9000];
  const auto end =
      clock_type::now() + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
  while (clock_type::now() < end) {
    pollfd fds[2] = {{a.updates_fd, POLLIN, 0}, {b.updates_fd, POLLIN, 0}};
    if (::poll(fds, 2, 100) <= 0) continue;
    const double at = std::chrono::duration<double>(clock_type::now() - since).count();
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n > 0) read_updates(buffer, static_cast<size_t>(n), at, i == 0 ? a : b);
    }
  }
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1)))];
}

bool wait_for_text(const instance& i, const std::string& text, double seconds) {
  const auto end =
      clock_type::now() + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
  while (clock_type::now() < end) {
    if (bench_read_text(i.err).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(5.0, std::atof(argv[1])) : 120.0;
  if (!bench_program_run_possible()) return 0;
  const std::string root = bench_sandbox();
  const std::string movie = root + "/clip.mov";
  const std::string make_movie =
      "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=128x64:rate=" + std::to_string(kClipRate) + " -t " +
      std::to_string(static_cast<int>(kClipSeconds)) + " -c:v hap '" + movie + "'";
  if (std::system(make_movie.c_str()) != 0) {
    std::printf("ffmpeg could not make the HAP clip; nothing measured\n");
    return 1;
  }
  // The show: a set whose one patch holds the clip on layer 1 of the track.
  const std::string set = root + "/sync.kqs";
  bench_write_text(set,
                   "<LumerantaSet_V2_0><Environment><Tracks/><Render/></Environment>"
                   "<LumerantaPatch_V2_0 title=\"Clip\"><Track><Clip movie=\"" +
                       movie +
                       "\"><InnerWidget id=\"7\"/></Clip><Layer clipid=\"7\" positioninstack=\"0\"/></Track>"
                       "</LumerantaPatch_V2_0></LumerantaSet_V2_0>");

  const int osc_port = bench_free_udp_port();
  instance master, slave;
  master.name = "master";
  slave.name = "slave";
  master.own = slave.peer = 0x7F000002u;  // 127.0.0.2
  slave.own = master.peer = 0x7F000003u;  // 127.0.0.3
  for (instance* i : {&master, &slave}) {
    i->home = root + "/" + i->name;
    i->err = i->home + "/stderr.txt";
    i->updates_fd = bench_loopback_udp_socket(i->updates_port);
    const int big = 4 << 20;
    setsockopt(i->updates_fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    // The slave starts at another frame rate: it takes the master's.
    bench_write_text(i->home + "/config/ktv/config/config.xml", i->settings(osc_port, i == &master ? kMasterRate : 30));
  }
  // The slave first: it leads until the master's time signals reach it.
  for (instance* i : {&slave, &master}) {
    i->pid = spawn({KTV_PROGRAM, set},
                   {"KTV_DEBUG=1", "XDG_CONFIG_HOME=" + i->home + "/config", "XDG_CACHE_HOME=" + i->home + "/cache",
                    "XDG_DATA_HOME=" + i->home + "/data"},
                   i->err);
  }
  const auto stop = [&] {
    bench_end_program(master.pid);
    bench_end_program(slave.pid);
  };
  // The master names its slave only when a time signal of the slave reaches it before the slave hears
  // the master's: the slave's notice is the one that counts.
  if (master.pid <= 0 || slave.pid <= 0 || !wait_for_text(slave, "OSC broadcast: found master: 127.0.0.2", 90)) {
    std::printf("the two programs did not find their roles; nothing measured\n--- master:\n%s\n--- slave:\n%s\n",
                bench_read_text(master.err).c_str(), bench_read_text(slave.err).c_str());
    stop();
    return 1;
  }
  // Patch 1 of the set on each: the clip plays, the slave's at the master's positions.
  for (instance* i : {&master, &slave}) {
    char packet[64];
    osc::OutboundPacketStream p(packet, sizeof packet);
    p << osc::BeginMessage("/ktv/set") << 1.0f << osc::EndMessage;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(osc_port));
    to.sin_addr.s_addr = htonl(i->own);
    ::sendto(fd, p.Data(), p.Size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
  }
  // A few seconds to settle (media opened, the jitter queue filled), then the measure.
  const auto since = clock_type::now();
  collect(master, slave, 5, since);
  master.positions.clear();
  slave.positions.clear();
  collect(master, slave, seconds, since);
  stop();

  if (master.positions.size() < 10 || slave.positions.size() < 10) {
    std::printf("too few state updates (master %zu, slave %zu); nothing measured\n--- master:\n%s\n--- slave:\n%s\n",
                master.positions.size(), slave.positions.size(), bench_read_text(master.err).c_str(),
                bench_read_text(slave.err).c_str());
    return 1;
  }
  // The frame period: the master sends one update a frame while its clip moves.
  std::vector<double> periods;
  for (size_t k = 1; k < master.positions.size(); ++k)
    periods.push_back((master.positions[k].first - master.positions[k - 1].first) * 1000);
  const double frame_ms = percentile(periods, 0.5);
  // The slave's position at each update of the master, between its own updates around it.
  std::vector<double> spread_ms;
  size_t j = 1;
  for (const auto& [at, position] : master.positions) {
    while (j < slave.positions.size() && slave.positions[j].first < at) ++j;
    if (j >= slave.positions.size() || slave.positions[j - 1].first > at) continue;
    const auto& [t0, p0] = slave.positions[j - 1];
    const auto& [t1, p1] = slave.positions[j];
    const double slave_position = t1 > t0 ? p0 + (p1 - p0) * (at - t0) / (t1 - t0) : p1;
    spread_ms.push_back(std::abs(position - slave_position) * kClipSeconds * 1000);
  }
  const double moved = (master.positions.back().second - master.positions.front().second) * kClipSeconds;
  std::printf("%.0f s measured: %zu updates of the master, %zu of the slave; the master's clip moved %.1f s\n", seconds,
              master.positions.size(), slave.positions.size(), moved);
  std::printf("%14s %14s %14s %14s %16s\n", "frame ms", "spread p50 ms", "spread p95 ms", "spread max ms",
              "p95 / frame");
  const double p95 = percentile(spread_ms, 0.95);
  std::printf("%14.2f %14.2f %14.2f %14.2f %16.2f\n", frame_ms, percentile(spread_ms, 0.5), p95,
              percentile(spread_ms, 1.0), frame_ms > 0 ? p95 / frame_ms : 0.0);
  std::printf(
      "goal: the spread within one frame (ratio at most 1); the master's set frame period is %.2f ms: "
      "the slave extrapolates its queued positions by that period, so frames slower than it widen the spread\n",
      1000.0 / kMasterRate);
  return 0;
}
