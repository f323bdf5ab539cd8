/*
 * Drives one thread through state_, which callers and loop change under mutex_ and announce
 * through changed_. A pause is a handshake: the caller sets pause_requested, and loop answers with
 * paused between passes. The mutex is released during run_pass, so requests can arrive meanwhile.
 */
#include "media/ktv_media_worker.h"

#include "core/ktv_crash.h"
#include "core/ktv_log.h"
#include "platform/process_priority.h"

ktv_media_worker::ktv_media_worker(std::string name, int priority, std::chrono::milliseconds interval)
    : name_(std::move(name)), priority_(priority), interval_(interval) {}

ktv_media_worker::~ktv_media_worker() { stop(); }

void ktv_media_worker::start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // A stop leaves stopping behind; without this reset a restarted loop would end at once.
    state_ = t_state::running;
  }
  thread_ = std::thread([this] { loop(); });
}

void ktv_media_worker::pause_and_wait() {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable() || state_ == t_state::stopping) return;
  if (state_ == t_state::running) state_ = t_state::pause_requested;
  changed_.notify_all();
  // Released because an override of interrupt_asked may call interrupt_requested, which locks
  // mutex_ itself.
  lock.unlock();
  interrupt_asked();
  lock.lock();
  // Also ends when resume or stop replaces the request, so the thread need not be paused on
  // return.
  changed_.wait(lock, [&] { return state_ != t_state::pause_requested; });
}

void ktv_media_worker::resume() {
  std::lock_guard lock(mutex_);
  if (state_ == t_state::paused || state_ == t_state::pause_requested) state_ = t_state::running;
  changed_.notify_all();
}

void ktv_media_worker::stop() {
  {
    std::lock_guard lock(mutex_);
    state_ = t_state::stopping;
  }
  changed_.notify_all();
  interrupt_asked();
  if (thread_.joinable()) thread_.join();
}

bool ktv_media_worker::is_paused() const {
  std::lock_guard lock(mutex_);
  return state_ == t_state::paused;
}

void ktv_media_worker::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

bool ktv_media_worker::interrupt_requested() const {
  std::lock_guard lock(mutex_);
  return state_ == t_state::stopping || state_ == t_state::pause_requested;
}

void ktv_media_worker::loop() {
  install_se_translator();
  set_thread_name(name_);
  ktv::platform::lower_current_thread_priority(priority_);
  std::unique_lock lock(mutex_);
  while (state_ != t_state::stopping) {
    if (state_ == t_state::pause_requested) {
      state_ = t_state::paused;
      changed_.notify_all();
    }
    if (state_ == t_state::paused) {
      changed_.wait(lock, [&] { return state_ != t_state::paused; });
      continue;
    }
    // Cleared before unlocking, so a wake during the pass survives and ends the wait below at
    // once.
    woken_ = false;
    lock.unlock();
    const auto started = std::chrono::steady_clock::now();
    t_pass next = t_pass::poll;
    try {
      next = run_pass();
    } catch (...) {
      ktv_logger(name_).debug_caught("");
    }
    lock.lock();
    const auto woken_or_asked = [&] { return woken_ || state_ != t_state::running; };
    if (next == t_pass::idle) {
      changed_.wait(lock, woken_or_asked);
    } else if (next == t_pass::poll) {
      // With a 100 ms interval, a 30 ms pass is followed by a 70 ms wait, a 120 ms pass by none.
      changed_.wait_until(lock, started + interval_, woken_or_asked);
    }
  }
}
