#pragma once
// Reports about outside senders, limited per sender and kind, by bursts: the first report of a burst
// goes to the log at once, the rest of the burst are only counted, and the count goes to the log in
// one line once the burst is over (a second without a report of that sender and kind), or once a
// minute while it lasts. A flood of bad packets therefore costs two log lines, the second saying how
// many there were. The owner calls flush regularly (once a frame, or from its thread's wait), so the
// count of a burst that has ended is not held back until the next one begins. Any thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class ktv_report_limiter {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kQuiet{1};
  static constexpr std::chrono::seconds kSummaryInterval{60};

  // Logs the text (an error, else a notice) when it begins a burst; otherwise it is only counted.
  // count reports of one kind at once: the first may begin a burst, the rest are counted.
  void report(const std::string& sender, const std::string& kind, const std::string& text, bool error,
              uint64_t count = 1);
  // Logs the count of every burst that is over, or that has gone on for kSummaryInterval since its
  // last line, and forgets the bursts that are over.
  void flush() { flush(clock::now()); }
  void flush(clock::time_point now);

 private:
  struct t_entry {
    clock::time_point last{};    // the burst's latest report
    clock::time_point logged{};  // the burst's latest line in the log
    uint64_t suppressed = 0;     // reports counted since that line
    std::string text;            // the latest of them
    bool error = false;
  };
  using t_key = std::pair<std::string, std::string>;
  static void log(const std::string& text, bool error);
  static std::string summary(const t_key& key, const t_entry& e);
  static constexpr size_t kMaxEntries = 1024;
  std::mutex lock_;
  std::map<t_key, t_entry> entries_;
};
