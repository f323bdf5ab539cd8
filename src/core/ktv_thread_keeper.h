#pragma once
// Threads whose owner has ended while they were held in a call that cannot be cut off (a host name
// look-up: the system's resolver takes no cancellation and waits out its own time-outs). The owner
// hands such a thread over here instead of waiting for it, so its own end never hangs on the
// network. A thread handed over may only touch what it shares with its late owner through a shared
// pointer, and must not log or call back any more.
//
// The keeper joins every thread that has ended when the next one is handed over, and the rest at the
// program's end (the exit handlers), waiting for them all at most kThreadKeeperExitWait; a
// thread still in its call then ends with the process.

#include <chrono>
#include <functional>
#include <thread>

namespace ktv {

inline constexpr std::chrono::milliseconds kThreadKeeperExitWait{2000};

// ended answers, from any thread, whether the thread's body has returned (so that a join returns at
// once); it is asked under the keeper's lock and must not wait itself.
void keep_thread_until_exit(std::thread thread, std::function<bool()> ended);
// A thread that may be handed over calls this as the last step of its body, once what its ended
// test reads says so (under its own locks or not): it wakes the keeper's wait at the program's end,
// which otherwise waits out its whole time. Any thread, any time; it never waits itself.
void tell_thread_keeper_ended();
// The threads handed over and not joined yet.
size_t kept_thread_count();

}  // namespace ktv
