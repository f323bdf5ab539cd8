#pragma once
// One bounded HTTPS GET: the one way the program fetches a file from a server (the update check's
// version file, effect packs and their lists). HTTPS only, certificates and host name verified, at
// most three redirects (HTTPS too), bounded in bytes and in time. Blocks; any thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct ktv_https_options {
  std::string ca_file;  // certificates to trust instead of the system's; empty: the system's store
  long connect_timeout_ms = 5000;
  long total_timeout_ms = 10000;  // 0: no limit on the whole transfer (the stall limit still holds)
  long stall_seconds = 0;         // > 0: a transfer that moves no byte for this long is ended
  size_t max_body_bytes = 1 << 20;
  const std::atomic<bool>* cancel = nullptr;  // when set and true, the transfer ends at once
};

struct ktv_https_result {
  enum class t_state { completed, failed };
  t_state state = t_state::failed;
  std::string body;   // completed: the whole answer (empty when a sink took it)
  std::string error;  // failed: what went wrong, for the log
};

// Takes the answer's bytes as they come; false ends the transfer as failed.
using ktv_https_sink = std::function<bool(std::string_view)>;

// The answer handed to the sink piece by piece (at most max_body_bytes in all).
ktv_https_result ktv_https_fetch(const std::string& url, const ktv_https_options& options, const ktv_https_sink& sink);
// The whole answer in the result's body.
ktv_https_result ktv_https_fetch(const std::string& url, const ktv_https_options& options);

// Runs ktv_https_fetch (the whole answer) on a thread of its own and hands its result to done on
// that thread.
void ktv_start_https_request(const std::string& url, const ktv_https_options& options,
                             std::function<void(ktv_https_result)> done);

// The program's HTTPS work in the background (requests above, effect-pack downloads): each runs body
// on a thread of its own, which is kept here until it ends (the ended ones are joined as the next
// one starts). cancel ends the body soon from any thread: a transfer under way is cut off within
// a second, as libcurl asks its progress function at least that often and looks host names up
// without blocking the transfer. Neither may throw.
void ktv_run_https_work(const char* thread_name, std::function<void()> body, std::function<void()> cancel);
// Cancels the work under way and joins every thread of it: a request's done runs (with "cancelled"
// or its result) before this returns. The main canvas calls it at the shut-down while the
// application stands; the process's exit again for what started later.
void ktv_stop_https_work();
