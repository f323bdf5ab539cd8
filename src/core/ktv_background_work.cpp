/*
 * Keeps the running jobs in a mutex-guarded list in the order they started. Constructing a
 * ktv_background_work appends its entry and destroying it removes the same entry, so the front is
 * the oldest job still running. Progress is atomic and is stored without the lock, while the
 * status text is put together under it.
 */
#include "core/ktv_background_work.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <mutex>

struct ktv_background_work::t_entry {
  std::string what;
  std::atomic<float> progress{0.0f};
};

namespace {

struct t_registry {
  std::mutex mutex;                                                  // guards entries
  std::list<std::shared_ptr<ktv_background_work::t_entry>> entries;  // oldest first
};

t_registry& registry() {
  static t_registry instance;
  return instance;
}

}  // namespace

ktv_background_work::ktv_background_work(std::string what) : entry_(std::make_shared<t_entry>()) {
  entry_->what = std::move(what);
  t_registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.entries.push_back(entry_);
}

ktv_background_work::~ktv_background_work() {
  t_registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.entries.remove(entry_);
}

void ktv_background_work::set_progress(float fraction) {
  // A NaN would pass through clamp and reach the integer conversion in background_work_text, so
  // non-finite input counts as 0.
  entry_->progress = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
}

std::string background_work_text() {
  t_registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.entries.empty()) return {};
  const ktv_background_work::t_entry& oldest = *r.entries.front();
  std::string text = oldest.what + ": " + std::to_string(static_cast<int>(oldest.progress.load() * 100)) + "%";
  if (r.entries.size() > 1) text += " (+" + std::to_string(r.entries.size() - 1) + " more)";
  return text;
}
