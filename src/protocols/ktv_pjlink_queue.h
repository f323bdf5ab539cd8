#pragma once
// ktv_pjlink_queue: runs PJLink exchanges off the GUI thread. Requests wait per projector (host and
// port) and are served one at a time and in order for each projector; a small pool of workers
// (started as work comes, never more than kMaxWorkers) serves the projectors, so a cue replayed
// against a dead projector piles up queued requests (bounded, kMaxWaiting per projector) and never
// threads. Name look-ups run on the workers too.
//
// Outcomes reach the caller's function on the GUI thread (queued to the application; straight from
// the worker when there is no application object).
//
// shutdown (and the destructor) cuts running exchanges off, drops what waits and joins the workers;
// a worker held in a name look-up that does not return within the grace time goes to the thread
// keeper (core/ktv_thread_keeper.h), silenced, and is joined there once the look-up returns: after
// shutdown no worker logs or calls back. The program's one queue is
// pjlink_queue(); the main canvas shuts it down before the engine goes.

#include "protocols/ktv_pjlink.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct t_pjlink_request {
  std::string host;
  int port = ktv_pjlink::kDefaultPort;
  std::string password;
  t_pjlink_command command = t_pjlink_command::power_off;
};

class ktv_pjlink_queue {
 public:
  using t_done = std::function<void(const t_pjlink_outcome&)>;
  static constexpr size_t kMaxWorkers = 8;
  static constexpr size_t kMaxWaiting = 16;

  ktv_pjlink_queue();
  ~ktv_pjlink_queue();
  ktv_pjlink_queue(const ktv_pjlink_queue&) = delete;
  ktv_pjlink_queue& operator=(const ktv_pjlink_queue&) = delete;

  // Queues the exchange; false (with a notice) when the projector already has kMaxWaiting
  // requests waiting or the queue was shut down.
  bool submit(t_pjlink_request request, t_done done = {});
  // Cuts off, drops and joins as above; waits at most the grace time for workers in a look-up.
  void shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));
  // Workers alive now, and requests waiting or running.
  size_t worker_count() const;
  size_t pending_count() const;

  struct t_shared;

 private:
  std::shared_ptr<t_shared> shared_;
};

// The program's queue, made on first use.
ktv_pjlink_queue& pjlink_queue();
// Shuts the program's queue down (nothing when it was never made).
void pjlink_queue_shutdown();
