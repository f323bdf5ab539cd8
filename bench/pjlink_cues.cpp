// ktv_bench_pjlink_cues: the frame time of a frame loop paced at 60 frames per second while a row of
// PJLINK cues plays again and again against projectors that never answer (names that do not resolve,
// and 127.0.0.2 and 127.0.0.3, where a listener takes the connection and says nothing), beside the
// same run's idle frames. The goal is that no frame goes over its budget of one period: the cue only
// queues its exchanges, which the PJLink workers run.
//
// Run it inside a network namespace that holds only loopback:
//   /work/shared/tools/loopback-only build/bench/ktv_bench_pjlink_cues
// Prints the median, p99 and worst work time of a frame, idle and while playing, and the ratio.

#include "bench_cue_frames.h"
#include "bench_sandbox.h"
#include "core/ktv_configuration.h"
#include "playlist/items/ktv_playlistitem_pjlink.h"
#include "playlist/ktv_playlist.h"
#include "protocols/ktv_pjlink_queue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Takes connections on 127.0.0.<last>:4352 and keeps them open without a word.
struct silent_projector {
  explicit silent_projector(int last) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(4352);
    a.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(last));
    ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 64) == 0;
    thread = std::thread([this] {
      std::vector<int> held;
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
          const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (c >= 0) held.push_back(c);
        }
      }
      for (int c : held) ::close(c);
    });
  }
  ~silent_projector() {
    stop = true;
    thread.join();
    ::close(fd);
  }
  int fd = -1;
  bool ok = false;
  std::atomic<bool> stop{false};
  std::thread thread;
};

}  // namespace

int main() {
  bench_sandbox();
  wxInitializer wx;
  wxLog::EnableLogging(false);  // thousands of failure notices; the figures are what counts
  silent_projector second(2), third(3);
  if (!second.ok || !third.ok) {
    std::fprintf(stderr, "cannot listen on 127.0.0.2/3:4352 (run inside loopback-only)\n");
    return 1;
  }
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int("/windows/misc/playlistgrid", "cols", 1);
  config->set_int("/windows/misc/playlistgrid", "cues", 1);
  g_widgetregistry = new ktv_widgetregistry;
  t_cue_frame_stats idle, playing;
  size_t workers_max = 0;
  double shutdown_ms = 0;
  {
    ktv_playlist playlist;
    ktv_playlistcontainer& grid = *playlist.active_grid();
    auto* cue = dynamic_cast<ktv_playlistitem_pjlink*>(grid.create_item({0, 0}, PLAYLISTITEM_PJLINK).raw());
    cue->dry_run = false;
    cue->pjlink_action = "Power on";
    cue->beamer_list = "projector-a.invalid,projector-b.invalid,no-such-beamer,127.0.0.2,127.0.0.3";
    run_cue_frames([&] { cue->action(); }, idle, playing,
                   [&] { workers_max = std::max(workers_max, pjlink_queue().worker_count()); });
    const auto start = std::chrono::steady_clock::now();
    pjlink_queue_shutdown();
    shutdown_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  print_cue_frames("PJLINK cue of 5 dead projectors", idle, playing);
  std::printf("workers at most %zu; shut-down %.1f ms\n", workers_max, shutdown_ms);
  g_widgetregistry->delete_pending();
  delete g_widgetregistry;
  g_widgetregistry = nullptr;
  return playing.over_budget == 0 ? 0 : 2;
}
