/*
 * Decides, per pair of sender and kind, whether a report is logged now or added to a count. report
 * and flush share the entries_ map under lock_; both collect their lines in a local list and log
 * them after the lock is released, so other threads don't wait for the log.
 */
#include "core/ktv_report_limiter.h"

#include "core/ktv_log.h"

#include <vector>

void ktv_report_limiter::log(const std::string& text, bool error) {
  if (error) {
    KTV_ERROR(text);
  } else {
    KTV_INFO(text);
  }
}

std::string ktv_report_limiter::summary(const t_key& key, const t_entry& e) {
  return e.text + " (and " + std::to_string(e.suppressed) + " more like it about " + key.first + ")";
}

void ktv_report_limiter::report(const std::string& sender, const std::string& kind, const std::string& text, bool error,
                                uint64_t count) {
  if (count == 0) return;
  const auto now = clock::now();
  std::vector<std::pair<std::string, bool>> lines;
  {
    std::lock_guard lock(lock_);
    t_key key(sender, kind);
    // Senders with forged addresses could grow the table without end: the counts go out first.
    if (entries_.size() >= kMaxEntries && !entries_.count(key)) {
      for (const auto& [k, e] : entries_) {
        if (e.suppressed > 0) lines.emplace_back(summary(k, e), e.error);
      }
      entries_.clear();
    }
    auto it = entries_.find(key);
    if (it != entries_.end() && now - it->second.last < kQuiet) {
      t_entry& e = it->second;
      // Each counted report extends the burst: reports at 0, 0.6 and 1.2 s are one burst, which is
      // over at 2.2 s.
      e.last = now;
      e.suppressed += count;
      e.text = text;
      e.error = error;
    } else {
      // A new burst; the count of the one before goes out first.
      if (it != entries_.end() && it->second.suppressed > 0)
        lines.emplace_back(summary(key, it->second), it->second.error);
      // The first report is the line logged here, so a count of 5 leaves 4 as suppressed. The key
      // can be moved because summary has already used it.
      entries_[std::move(key)] = t_entry{now, now, count - 1, text, error};
      lines.emplace_back(text, error);
    }
  }
  for (const auto& [line, is_error] : lines) log(line, is_error);
}

void ktv_report_limiter::flush(clock::time_point now) {
  std::vector<std::pair<std::string, bool>> lines;
  {
    std::lock_guard lock(lock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      t_entry& e = it->second;
      const bool over = now - e.last >= kQuiet;
      if (e.suppressed > 0 && (over || now - e.logged >= kSummaryInterval)) {
        lines.emplace_back(summary(it->first, e), e.error);
        e.suppressed = 0;
        e.logged = now;
      }
      // A burst that is over with nothing counted is dropped without a line; one still running
      // keeps its entry, so its next report is counted and not logged as new.
      it = over ? entries_.erase(it) : std::next(it);
    }
  }
  for (const auto& [line, is_error] : lines) log(line, is_error);
}
