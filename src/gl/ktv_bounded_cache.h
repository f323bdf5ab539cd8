#pragma once
// A map with a fixed number of entries that drops the least recently used entry when a new one would
// exceed it, so caches of texts that change every frame (time codes, counters) keep a fixed size.
// The eviction hook frees what an entry owns (GL objects). Not thread-safe: one owner thread.

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

template <class Key, class Value>
class ktv_bounded_cache {
 public:
  using evict_hook = std::function<void(const Key&, Value&)>;

  explicit ktv_bounded_cache(size_t capacity, evict_hook on_evict = {})
      : capacity_(capacity < 1 ? 1 : capacity), on_evict_(std::move(on_evict)) {}
  ~ktv_bounded_cache() { clear(); }
  ktv_bounded_cache(const ktv_bounded_cache&) = delete;
  ktv_bounded_cache& operator=(const ktv_bounded_cache&) = delete;
  ktv_bounded_cache(ktv_bounded_cache&&) = default;
  ktv_bounded_cache& operator=(ktv_bounded_cache&&) = default;

  // The entry of key, made most recently used; a new key gets a default value, evicting the least
  // recently used entry when the cache is full.
  Value& get(const Key& key) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
    if (index_.size() >= capacity_) evict_oldest();
    order_.emplace_front(key, Value{});
    index_.emplace(key, order_.begin());
    return order_.front().second;
  }

  // The entry without changing its age; null when missing.
  const Value* peek(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }

  size_t size() const { return index_.size(); }
  size_t capacity() const { return capacity_; }

  template <class F>
  void for_each(F&& f) const {
    for (const auto& [key, value] : order_) f(key, value);
  }

  void clear() {
    if (on_evict_) {
      for (auto& [key, value] : order_) on_evict_(key, value);
    }
    order_.clear();
    index_.clear();
  }

 private:
  void evict_oldest() {
    auto& [key, value] = order_.back();
    if (on_evict_) on_evict_(key, value);
    index_.erase(key);
    order_.pop_back();
  }

  size_t capacity_;
  evict_hook on_evict_;
  std::list<std::pair<Key, Value>> order_;  // most recently used first
  std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator> index_;
};
