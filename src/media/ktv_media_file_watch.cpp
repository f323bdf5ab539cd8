/*
 * Checks on a background thread whether a list of files still exists, and tells the caller once
 * about each one that has vanished. poll and run pass one round back and forth under mutex_: poll
 * fills round_ and sets busy_, run takes the list, tests it and sets answered_, and a later poll
 * collects answer_ and clears both flags. An answer therefore arrives in a later call than the one
 * that started its round.
 */
#include "media/ktv_media_file_watch.h"

#include "core/ktv_crash.h"

#include <sys/stat.h>

#include <set>
#include <utility>

namespace {
bool file_is_there(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

ktv_media_file_watch::ktv_media_file_watch(std::chrono::milliseconds interval, t_exists exists)
    : interval_(interval), exists_(exists ? std::move(exists) : t_exists(file_is_there)) {
  thread_ = std::thread([this] { run(); });
}

ktv_media_file_watch::~ktv_media_file_watch() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ktv_media_file_watch::run() {
  install_se_translator();
  set_thread_name("media file watch");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || (busy_ && !answered_); });
    if (stop_) return;
    std::vector<std::string> files = std::move(round_);
    round_.clear();
    // Testing runs without the lock, so poll can look at the flags and return at once while a slow
    // share holds up exists_.
    lock.unlock();
    std::vector<std::pair<std::string, bool>> answer;
    answer.reserve(files.size());
    for (std::string& f : files) {
      const bool there = exists_(f);
      answer.emplace_back(std::move(f), there);
    }
    lock.lock();
    answer_ = std::move(answer);
    answered_ = true;
  }
}

std::vector<std::string> ktv_media_file_watch::poll(const std::function<std::vector<std::string>()>& files) {
  std::vector<std::string> gone;
  std::vector<std::pair<std::string, bool>> answer;
  bool answered = false;
  {
    std::lock_guard lock(mutex_);
    if (busy_ && !answered_) return gone;  // the thread is in a round
    if (busy_) {
      answer = std::move(answer_);
      answer_.clear();
      busy_ = answered_ = false;
      answered = true;
    }
  }
  if (answered) {
    std::set<std::string> handed;
    for (const auto& [path, there] : answer) {
      handed.insert(path);
      // A new path starts as false, so a file missing in its first round is reported; the rounds
      // gone, gone, there, gone report it in the first and the fourth.
      bool& reported = reported_[path];
      if (there) {
        reported = false;
      } else if (!reported) {
        reported = true;
        gone.push_back(path);
      }
    }
    for (auto it = reported_.begin(); it != reported_.end();)
      it = handed.count(it->first) ? std::next(it) : reported_.erase(it);
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - last_round_ < interval_) return gone;
  last_round_ = now;
  std::vector<std::string> next = files ? files() : std::vector<std::string>{};
  if (next.size() > kMaxFiles) next.resize(kMaxFiles);
  if (next.empty()) {
    reported_.clear();
    return gone;
  }
  {
    std::lock_guard lock(mutex_);
    round_ = std::move(next);
    busy_ = true;
    answered_ = false;
  }
  wake_.notify_all();
  return gone;
}
