#include "protocols/ktv_pjlink_queue.h"

#include "core/ktv_crash.h"
#include "core/ktv_log.h"
#include "core/ktv_thread_keeper.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <wx/app.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using t_key = std::pair<std::string, int>;

struct t_job {
  t_pjlink_request request;
  ktv_pjlink_queue::t_done done;
};

struct t_worker {
  std::thread thread;
  bool finished = false;
};

// How long an idle worker waits for more work before it ends.
constexpr auto kIdleEnd = std::chrono::seconds(2);

}  // namespace

struct ktv_pjlink_queue::t_shared {
  mutable std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  std::map<t_key, std::deque<t_job>> waiting;
  std::set<t_key> busy;
  // Projectors whose full line was reported; reported again once it has room.
  std::set<t_key> reported_full;
  std::list<t_worker> workers;
  size_t running = 0;
  int cancel_fd = -1;
  // Held while a notice is logged; shutdown takes it to silence the workers for good.
  std::mutex log_mutex;
  bool silenced = false;

  ~t_shared() {
    if (cancel_fd >= 0) ::close(cancel_fd);
  }

  void log(const std::string& text) {
    std::lock_guard lock(log_mutex);
    if (!silenced) KTV_INFO(text);
  }

  // A projector with work waiting and no exchange running; false when there is none.
  bool take(t_key& key, t_job& job) {
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (it->second.empty() || busy.count(it->first)) continue;
      key = it->first;
      job = std::move(it->second.front());
      it->second.pop_front();
      if (it->second.empty()) waiting.erase(it);
      busy.insert(key);
      return true;
    }
    return false;
  }

  // Joins the threads of workers that have ended. Under the lock; the joins do not wait long, as
  // a finished worker only returns.
  void reap() {
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->finished && it->thread.joinable()) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }
};

namespace {

void deliver(const std::shared_ptr<ktv_pjlink_queue::t_shared>& shared, ktv_pjlink_queue::t_done done,
             t_pjlink_outcome outcome) {
  if (!done) return;
  // The console base: the tests and tools run with a console application object.
  if (wxAppConsole* app = wxAppConsole::GetInstance()) {
    app->CallAfter([shared, done = std::move(done), outcome = std::move(outcome)] {
      {
        std::lock_guard lock(shared->mutex);
        if (shared->closed) return;
      }
      done(outcome);
    });
    return;
  }
  {
    std::lock_guard lock(shared->mutex);
    if (shared->closed) return;
  }
  done(outcome);
}

void worker_main(std::shared_ptr<ktv_pjlink_queue::t_shared> shared, t_worker* self) {
  install_se_translator();
  set_thread_name("ktv_pjlink_queue worker");
  std::unique_lock lock(shared->mutex);
  for (;;) {
    t_key key;
    t_job job;
    const bool got = shared->changed.wait_for(lock, kIdleEnd, [&] { return shared->closed || shared->take(key, job); });
    if (!got || shared->closed) break;
    lock.unlock();
    t_pjlink_outcome outcome;
    try {
      ktv_pjlink client;
      client.configure(job.request.host, job.request.port, 0, job.request.password);
      client.set_cancel_fd(shared->cancel_fd);
      client.set_notice_sink([&shared](const std::string& text) { shared->log(text); });
      client.send(job.request.command);
      outcome = client.last_outcome();
    } catch (const std::exception& e) {
      shared->log(std::string("PJ007: ktv_pjlink: exchange failed: ") + e.what());
      outcome.status = t_pjlink_status::no_connection;
    }
    std::fill(job.request.password.begin(), job.request.password.end(), '\0');
    deliver(shared, std::move(job.done), std::move(outcome));
    lock.lock();
    shared->busy.erase(key);
    --shared->running;
    shared->changed.notify_all();
  }
  self->finished = true;
  shared->changed.notify_all();
  ktv::tell_thread_keeper_ended();
}

}  // namespace

ktv_pjlink_queue::ktv_pjlink_queue() : shared_(std::make_shared<t_shared>()) {
  shared_->cancel_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ktv_pjlink_queue::~ktv_pjlink_queue() { shutdown(); }

bool ktv_pjlink_queue::submit(t_pjlink_request request, t_done done) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->closed) return false;
  const t_key key{request.host, request.port};
  std::deque<t_job>& line = shared_->waiting[key];
  if (line.size() >= kMaxWaiting) {
    if (!shared_->reported_full.insert(key).second) return false;
    const std::string where = ktv_pjlink::printable(request.host) + ":" + std::to_string(request.port);
    lock.unlock();
    shared_->log("PJ008: ktv_pjlink: " + std::to_string(kMaxWaiting) + " commands already wait for " + where +
                 ", this one is dropped");
    return false;
  }
  if (line.size() < kMaxWaiting / 2) shared_->reported_full.erase(key);
  line.push_back({std::move(request), std::move(done)});
  ++shared_->running;
  shared_->reap();
  // One worker per projector with work, as long as the pool is not full: a projector's requests
  // are served one at a time, so more would only wait.
  std::set<t_key> with_work = shared_->busy;
  for (const auto& [k, waiting] : shared_->waiting) with_work.insert(k);
  if (shared_->workers.size() < std::min(kMaxWorkers, with_work.size())) {
    shared_->workers.emplace_back();
    t_worker* worker = &shared_->workers.back();
    worker->thread = std::thread(worker_main, shared_, worker);
  }
  shared_->changed.notify_all();
  return true;
}

void ktv_pjlink_queue::shutdown(std::chrono::milliseconds grace) {
  std::unique_lock lock(shared_->mutex);
  if (!shared_->closed) {
    shared_->closed = true;
    shared_->running -= [&] {
      size_t dropped = 0;
      for (const auto& [key, line] : shared_->waiting) dropped += line.size();
      return dropped;
    }();
    shared_->waiting.clear();
    if (shared_->cancel_fd >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(shared_->cancel_fd, &one, sizeof one);
    }
    shared_->changed.notify_all();
  }
  shared_->changed.wait_for(lock, grace, [&] {
    for (const t_worker& w : shared_->workers) {
      if (!w.finished) return false;
    }
    return true;
  });
  shared_->reap();
  // Workers still in a name look-up (the system's resolver cannot be cut off) go to the thread
  // keeper, which joins them once the look-up has returned, at the latest at the program's end; they
  // hold the shared state and no longer log. Their entries stay in the list, which nothing reaps
  // after the shut-down, so the keeper's test of their end may read them.
  std::vector<std::pair<std::thread, const t_worker*>> looking_up;
  for (t_worker& w : shared_->workers) {
    if (w.thread.joinable()) looking_up.emplace_back(std::move(w.thread), &w);
  }
  lock.unlock();
  for (auto& [thread, worker] : looking_up) {
    ktv::keep_thread_until_exit(std::move(thread), [shared = shared_, worker = worker] {
      std::lock_guard ending(shared->mutex);
      return worker->finished;
    });
  }
  std::lock_guard silence(shared_->log_mutex);
  shared_->silenced = true;
}

size_t ktv_pjlink_queue::worker_count() const {
  std::lock_guard lock(shared_->mutex);
  size_t alive = 0;
  for (const t_worker& w : shared_->workers) alive += w.finished ? 0 : 1;
  return alive;
}

size_t ktv_pjlink_queue::pending_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running;
}

namespace {
std::unique_ptr<ktv_pjlink_queue>& program_queue() {
  static std::unique_ptr<ktv_pjlink_queue> queue;
  return queue;
}
}  // namespace

ktv_pjlink_queue& pjlink_queue() {
  if (!program_queue()) program_queue() = std::make_unique<ktv_pjlink_queue>();
  return *program_queue();
}

void pjlink_queue_shutdown() {
  if (program_queue()) program_queue()->shutdown();
}
