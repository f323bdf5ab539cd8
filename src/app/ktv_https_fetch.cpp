/*
 * Makes libcurl GET requests and runs background work on threads that are joined before the
 * process ends. Both blocking calls lead to fetch(), which sets up a curl handle, passes the
 * answer through collect_body() to a sink and turns curl's outcome into a result. A background
 * request runs the same path inside a thread listed in t_https_work, with a second cancel flag
 * that check_cancel() polls next to the caller's. The thread list is shared state behind a mutex;
 * the data of one transfer lives on the stack of its fetch() call.
 */
#include "app/ktv_https_fetch.h"

#include <curl/curl.h>

#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "app/ktv_update_check.h"
#include "core/ktv_crash.h"

namespace {

constexpr long kMaxRedirects = 3;

// State of one transfer, handed to curl as the write callback's user pointer. The two flags record
// why collect_body() stopped, because curl reports the same write error for both reasons.
struct t_body_sink {
  const ktv_https_sink* sink = nullptr;
  size_t limit = 0;
  size_t received = 0;
  bool too_long = false;
  bool refused = false;  // the sink ended the transfer
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<t_body_sink*>(user);
  const size_t bytes = size * count;
  // Tested before the sink is called, so the sink never gets a byte beyond the limit. With a limit
  // of 1048576 and 1048000 bytes received, a piece of 1000 makes 1049000 and is refused whole; a
  // body of exactly 1048576 passes.
  if (body->received + bytes > body->limit) {
    body->too_long = true;
    return 0;  // ends the transfer with a write error
  }
  body->received += bytes;
  if (!(*body->sink)(std::string_view(data, bytes))) {
    body->refused = true;
    return 0;
  }
  return bytes;
}

// The caller's cancel flag and, for work in the background, the work's own.
struct t_cancel_flags {
  const std::atomic<bool>* caller = nullptr;
  const std::atomic<bool>* work = nullptr;
};

// A nonzero return makes curl_easy_perform() end with CURLE_ABORTED_BY_CALLBACK, which fetch()
// reports as "cancelled". Either flag may be null.
int check_cancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* flags = static_cast<const t_cancel_flags*>(user);
  return (flags->caller && flags->caller->load()) || (flags->work && flags->work->load()) ? 1 : 0;
}

// The threads of the HTTPS work in the background. Never destroyed (work may be stopped while the
// process runs its exit handlers); the object below stops what is left at the exit.
class t_https_work {
 public:
  static t_https_work& instance() {
    static auto* work = new t_https_work;
    return *work;
  }

  void run(const char* thread_name, std::function<void()> body, std::function<void()> cancel) {
    const std::lock_guard lock(mutex_);
    join_ended();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    t_entry& entry = entries_.emplace_back();
    entry.cancel = std::move(cancel);
    entry.ended = ended;
    // The name is copied because the caller's pointer need not outlive this call. The ended flag
    // is set last, so join_ended() joins only threads that have finished their body and does not
    // hold the mutex for a running transfer.
    entry.thread = std::thread([name = std::string(thread_name), body = std::move(body), ended] {
      install_se_translator();
      set_thread_name(name.c_str());
      body();
      ended->store(true);
    });
  }

  // The entries are moved out under the lock, then cancelled and joined without it, so a body that
  // calls run() meanwhile does not deadlock. All cancels go out before the first join, so the
  // threads wind down side by side. It must not be called from a work's own body, as that thread
  // would join itself.
  void stop() {
    std::list<t_entry> stopping;
    {
      const std::lock_guard lock(mutex_);
      stopping.splice(stopping.end(), entries_);
    }
    for (t_entry& entry : stopping)
      if (entry.cancel) entry.cancel();
    for (t_entry& entry : stopping) entry.thread.join();
  }

 private:
  struct t_entry {
    std::thread thread;
    std::function<void()> cancel;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  void join_ended() {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->ended->load()) {
        it->thread.join();
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;  // guards entries_
  std::list<t_entry> entries_;
};

struct t_https_work_exit {
  ~t_https_work_exit() { t_https_work::instance().stop(); }
} g_https_work_exit;

// curl_global_init is not safe while another thread uses the library: done once, first.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state already defaults to failed, so only the error text is set.
ktv_https_result failed(std::string error) {
  ktv_https_result result;
  result.error = std::move(error);
  return result;
}

ktv_https_result fetch(const std::string& url, const ktv_https_options& options, const ktv_https_sink& sink,
                       const std::atomic<bool>* work_cancel) {
  init_curl_once();
  CURL* curl = curl_easy_init();
  if (!curl) return failed("the HTTPS library could not start a request");

  t_body_sink body;
  body.sink = &sink;
  body.limit = options.max_body_bytes;
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
  if (options.stall_seconds > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
  }
  // Curl keeps only the address of this object, as it does for body and error_text; they must stay
  // alive while the handle uses them.
  t_cancel_flags cancel{options.cancel, work_cancel};
  if (cancel.caller || cancel.work) {
    // Curl calls the progress function only when NOPROGRESS is switched off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_cancel);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancel);
  }
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // timeouts without signals: callers are worker threads
  // Refuses an answer whose announced size is too large before its body is read; collect_body()
  // counts the bytes when no size was announced.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);  // an HTTP error status is a failed request
  curl_easy_setopt(curl, CURLOPT_USERAGENT, (std::string("KTV/") + ktv_program_version).c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);

  // The specific causes are tested before the general code check, which would otherwise report a
  // long or refused answer as a plain write error.
  if (body.too_long || code == CURLE_FILESIZE_EXCEEDED) {
    return failed("the answer is longer than " + std::to_string(options.max_body_bytes) + " bytes");
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) return failed("cancelled");
  if (body.refused) return failed("the answer could not be stored");
  if (code != CURLE_OK) return failed(error_text[0] ? error_text : curl_easy_strerror(code));
  ktv_https_result result;
  result.state = ktv_https_result::t_state::completed;
  return result;
}

ktv_https_result fetch_whole(const std::string& url, const ktv_https_options& options,
                             const std::atomic<bool>* work_cancel) {
  std::string text;
  ktv_https_result result = fetch(
      url, options,
      [&text](std::string_view piece) {
        text.append(piece);
        return true;
      },
      work_cancel);
  // A failed transfer leaves the body empty; the partial text is dropped.
  if (result.state == ktv_https_result::t_state::completed) result.body = std::move(text);
  return result;
}

}  // namespace

ktv_https_result ktv_https_fetch(const std::string& url, const ktv_https_options& options, const ktv_https_sink& sink) {
  return fetch(url, options, sink, nullptr);
}

ktv_https_result ktv_https_fetch(const std::string& url, const ktv_https_options& options) {
  return fetch_whole(url, options, nullptr);
}

// The options are copied, but options.cancel is still the caller's pointer: its flag must live
// until the request has ended. The request's own flag is shared by the body and the cancel
// function.
void ktv_start_https_request(const std::string& url, const ktv_https_options& options,
                             std::function<void(ktv_https_result)> done) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  ktv_run_https_work(
      "https_request",
      [url, options, cancelled, done = std::move(done)] {
        ktv_https_result result;
        try {
          // An exception here becomes a failed result, so done is still called, once, after the
          // try block.
          result = fetch_whole(url, options, cancelled.get());
        } catch (const std::exception& e) {
          result = failed(e.what());
        }
        done(std::move(result));
      },
      [cancelled] { cancelled->store(true); });
}

// An empty cancel is accepted; stopping then waits until the body ends by itself.
void ktv_run_https_work(const char* thread_name, std::function<void()> body, std::function<void()> cancel) {
  t_https_work::instance().run(thread_name, std::move(body), std::move(cancel));
}

void ktv_stop_https_work() { t_https_work::instance().stop(); }
