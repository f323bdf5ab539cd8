#pragma once
// Reports about outside senders, limited per sender and kind: the first report of each second goes
// to the log, the rest are counted and the count is added to the next report that goes out. A flood
// of bad packets therefore costs one log line per sender and second. Any thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class ktv_report_limiter {
 public:
  // Logs the text (an error, else a notice) unless a report of this sender and kind went out within
  // the last second; then it is only counted.
  void report(const std::string& sender, const std::string& kind, const std::string& text, bool error);

 private:
  struct t_entry {
    std::chrono::steady_clock::time_point since {};
    uint64_t suppressed = 0;
  };
  static constexpr size_t kMaxEntries = 1024;
  std::mutex lock_;
  std::map<std::pair<std::string, std::string>, t_entry> entries_;
};
