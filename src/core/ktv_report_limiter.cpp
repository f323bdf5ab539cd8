#include "core/ktv_report_limiter.h"

#include "core/ktv_log.h"

void ktv_report_limiter::report(const std::string& sender, const std::string& kind, const std::string& text,
                                bool error) {
  const auto now = std::chrono::steady_clock::now();
  uint64_t summarised = 0;
  {
    std::lock_guard lock(lock_);
    auto key = std::make_pair(sender, kind);
    // Senders with forged addresses could grow the table without end.
    if (entries_.size() > kMaxEntries && !entries_.count(key)) entries_.clear();
    t_entry& e = entries_[std::move(key)];
    if (e.since != std::chrono::steady_clock::time_point {} && now - e.since < std::chrono::seconds(1)) {
      ++e.suppressed;
      return;
    }
    summarised = e.suppressed;
    e.since = now;
    e.suppressed = 0;
  }
  std::string line = text;
  if (summarised > 0) {
    line += " (and " + std::to_string(summarised) + " more reports about " + sender + " in the last second)";
  }
  if (error) {
    KTV_ERROR(line);
  } else {
    KTV_INFO(line);
  }
}
