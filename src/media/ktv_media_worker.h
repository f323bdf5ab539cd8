#pragma once
// A background thread of the media cache (the cache loader, the compression thread): it runs one pass
// of work after another, below normal priority, and can be paused, resumed and stopped from the GUI
// thread. A pass says what follows it: the next pass at once (work is left), after the interval (it
// follows a state that tells nobody when it changes), or nothing until the thread is woken. Between
// passes it waits on a condition variable for that, wake, a pause, a resume or the end; a wake during
// a pass makes the next pass follow it at once. A pass in progress finishes before the thread pauses
// or ends, and long passes look at interrupt_requested to leave early.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class ktv_media_worker {
 public:
  // What follows a pass.
  enum class t_pass {
    more,  // work is left: the next pass at once
    poll,  // the next pass an interval after this one started (or when woken)
    idle,  // nothing to do: the next pass when woken
  };
  // priority on the toolkit's 0..100 scale (50 normal); interval between the starts of passes that
  // poll.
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
  // New work is there: the next pass runs now instead of at the end of the wait. Any thread.
  void wake();

 protected:
  // True while a pause or the end is asked for and the thread has not paused yet: a long pass
  // leaves early, so that pause_and_wait and stop never wait for a whole pass.
  bool interrupt_requested() const;
  // One pass of work, on the worker thread. Exceptions are caught and the next pass follows after
  // the interval.
  virtual t_pass run_pass() = 0;
  // A pause or the end was just asked for (on the asking thread, no lock of the worker held): a pass
  // that waits on something else than this worker wakes that wait here, so that it looks at
  // interrupt_requested.
  virtual void interrupt_asked() {}

 private:
  enum class t_state { running, pause_requested, paused, stopping };
  void loop();

  const std::string name_;
  const int priority_;
  const std::chrono::milliseconds interval_;
  mutable std::mutex mutex_;  // guards state_ and woken_
  std::condition_variable changed_;
  t_state state_ = t_state::running;
  bool woken_ = false;  // wake was called since the current pass began
  std::thread thread_;
};
