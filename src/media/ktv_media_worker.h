#pragma once
// A background thread of the media cache (the cache loader, the compression thread): it runs one pass
// of work after another, below normal priority, and can be paused, resumed and stopped from the GUI
// thread. Between passes it waits on a condition variable for the pass interval, a pause, a resume
// or the end; a pass in progress finishes before the thread pauses or ends, and long passes look at
// interrupt_requested to leave early.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class ktv_media_worker {
 public:
  // priority on the toolkit's 0..100 scale (50 normal); interval between the starts of passes.
  ktv_media_worker(std::string name, int priority, std::chrono::milliseconds interval);
  virtual ~ktv_media_worker();
  ktv_media_worker(const ktv_media_worker&) = delete;
  ktv_media_worker& operator=(const ktv_media_worker&) = delete;

  void start();
  // Asks the thread to pause and waits until it is paused (its pass finished).
  void pause_and_wait();
  void resume();
  // Asks the thread to end and waits for it. Derived classes call it first in their destructor.
  void stop();
  bool is_paused() const;

 protected:
  // True while a pause or the end is asked for and the thread has not paused yet: a long pass
  // leaves early, so that pause_and_wait and stop never wait for a whole pass.
  bool interrupt_requested() const;
  // One pass of work, on the worker thread. Exceptions are caught and the next pass follows.
  virtual void run_pass() = 0;

 private:
  enum class t_state { running, pause_requested, paused, stopping };
  void loop();

  const std::string name_;
  const int priority_;
  const std::chrono::milliseconds interval_;
  mutable std::mutex mutex_;  // guards state_
  std::condition_variable changed_;
  t_state state_ = t_state::running;
  std::thread thread_;
};
