// ktv_bench_projsim_roundtrip: projsim's answer time. 10,000 power queries ("%1POWR ?") one after
// the other on one connection to projsim (without screen), beside the round trips of the same
// request through a socat echo server on the same loopback, in the same run (blocks of 500, taking
// turns, so that both meet the same machine). The goal: projsim's p99 within twice the echo's.
//
// Run it inside a network namespace that holds only loopback (projsim takes 127.0.0.1:4352):
//   /work/shared/tools/loopback-only build/bench/ktv_bench_projsim_roundtrip
// Prints p50 and p99 of both in microseconds and the ratio of the p99s.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kQueries = 10000;
constexpr int kBlock = 500;
constexpr int kProjsimPort = 4352;
constexpr int kEchoPort = 14352;
const std::string kRequest = "%1POWR ?\r";

pid_t spawn(std::vector<std::string> argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A connection to 127.0.0.1:port, tried again for up to 5 s while the server starts; -1 when none.
int connect_to(int port) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return fd;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Reads until the text ends with `end`; false when the connection ended first.
bool read_until(int fd, const std::string& end, std::string& got) {
  got.clear();
  char buffer[256];
  while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool round_trip(int fd, const std::string& end, std::vector<double>& us) {
  std::string got;
  const auto start = std::chrono::steady_clock::now();
  if (send(fd, kRequest.data(), kRequest.size(), 0) != static_cast<ssize_t>(kRequest.size())) return false;
  if (!read_until(fd, end, got)) return false;
  us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  return true;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  const pid_t sim = spawn({KTV_PROJSIM, "--hide", "--bind", "127.0.0.1"});
  const pid_t echo = spawn({"socat", "TCP-LISTEN:" + std::to_string(kEchoPort) + ",bind=127.0.0.1,reuseaddr", "PIPE"});
  int status = 1;
  const int sim_fd = sim > 0 ? connect_to(kProjsimPort) : -1;
  const int echo_fd = echo > 0 ? connect_to(kEchoPort) : -1;
  std::string greeting;
  if (sim_fd < 0 || echo_fd < 0 || !read_until(sim_fd, "\r\n", greeting) || greeting != "PJLINK 0\r\n") {
    std::fprintf(stderr, "projsim or socat did not answer on 127.0.0.1 (run inside loopback-only; socat installed?)\n");
  } else {
    std::vector<double> sim_us, echo_us, warm;
    for (int i = 0; i < 200; ++i) {  // warm-up, not counted
      round_trip(sim_fd, "\r\n", warm);
      round_trip(echo_fd, kRequest, warm);
    }
    bool ok = true;
    for (int done = 0; ok && done < kQueries; done += kBlock) {
      for (int i = 0; ok && i < kBlock; ++i) ok = round_trip(echo_fd, kRequest, echo_us);
      for (int i = 0; ok && i < kBlock; ++i) ok = round_trip(sim_fd, "\r\n", sim_us);
    }
    if (!ok) {
      std::fprintf(stderr, "a connection ended during the run\n");
    } else {
      const double sim50 = percentile(sim_us, 0.50), sim99 = percentile(sim_us, 0.99);
      const double echo50 = percentile(echo_us, 0.50), echo99 = percentile(echo_us, 0.99);
      std::printf("power queries, %d on one connection:\n", kQueries);
      std::printf("  projsim      p50 %8.1f us  p99 %8.1f us\n", sim50, sim99);
      std::printf("  socat echo   p50 %8.1f us  p99 %8.1f us\n", echo50, echo99);
      std::printf("  p99 ratio projsim / echo: %.2f (goal: at most 2.00)\n", sim99 / echo99);
      status = 0;
    }
  }
  if (sim_fd >= 0) close(sim_fd);
  if (echo_fd >= 0) close(echo_fd);
  for (pid_t pid : {sim, echo}) {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  return status;
}
