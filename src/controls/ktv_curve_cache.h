#pragma once
// The result cache of a value curve, keyed by the exact x asked for. It holds at most a fixed
// number of entries: every x has one slot, chosen by a hash of its bits, and a new x whose slot
// is taken replaces the older one. A lookup is one slot read and nothing is allocated after the
// first entry, so a curve fed a value that moves every frame costs the same in every frame. clear
// forgets every entry at once (the slots of earlier generations no longer answer).
// 0 and -0 are the same key. Not thread-safe: one owner thread.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

template <class Value>
class ktv_curve_cache {
 public:
  // capacity is rounded up to a power of two.
  explicit ktv_curve_cache(size_t capacity) {
    while ((size_t{1} << shift_bits_) < capacity && shift_bits_ < 30) ++shift_bits_;
  }

  // The entry of x, or null.
  const Value* peek(double x) const {
    if (slots_.empty()) return nullptr;
    const slot& s = slots_[index_of(x)];
    return s.generation == generation_ && s.key == x ? &s.value : nullptr;
  }

  void put(double x, const Value& v) {
    if (slots_.empty()) slots_.resize(capacity());
    if (x == 0) x = 0;  // -0 is stored as 0
    slot& s = slots_[index_of(x)];
    if (s.generation != generation_) ++size_;
    s = {x, generation_, v};
  }

  void clear() {
    if (size_ == 0) return;
    size_ = 0;
    if (++generation_ == 0) {
      // After 2^32 clears the generations start again: no old slot may answer.
      for (slot& s : slots_) s.generation = 0;
      generation_ = 1;
    }
  }

  size_t size() const { return size_; }
  size_t capacity() const { return size_t{1} << shift_bits_; }

 private:
  struct slot {
    double key = 0;
    uint32_t generation = 0;  // 0: never used
    Value value{};
  };

  size_t index_of(double x) const {
    const uint64_t bits = x == 0 ? 0 : std::bit_cast<uint64_t>(x);
    return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - shift_bits_));
  }

  unsigned shift_bits_ = 1;
  uint32_t generation_ = 1;
  size_t size_ = 0;
  std::vector<slot> slots_;
};
