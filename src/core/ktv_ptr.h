#pragma once
// Reference-counted and tracked weak pointers.
//
// Every widget carries a ktv_ptrbase. The widget registry holds the one strong reference of each live
// widget; every ktv_wptr registers its own address in the target's block, and when the last strong
// reference goes the block empties every registered weak pointer at once. A holder then finds an
// empty pointer instead of a dangling one.
//
// ktv_singleton_ref<T> is the scoped, counted handle on a lazily created program-wide service (the
// configuration store, the heap manager): the first acquire creates the instance, the last release
// deletes it.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

template <class T>
class ktv_wptr;

// The reference block. Not copyable: it belongs to its object.
class ktv_ptrbase {
 public:
  ktv_ptrbase() { weak_.reserve(kLinearLimit); }
  ktv_ptrbase(const ktv_ptrbase&) : ktv_ptrbase() {}
  ktv_ptrbase& operator=(const ktv_ptrbase&) { return *this; }

  void add_strong() {
    std::lock_guard lock(mutex_);
    ++strong_;
  }

  // Ends one strong reference; at 0 every registered weak pointer becomes empty.
  void release_strong();

  int32_t strong_count() const {
    std::lock_guard lock(mutex_);
    return strong_;
  }

  // Number of weak pointers registered here (for diagnostics and tests).
  size_t weak_count() const {
    std::lock_guard lock(mutex_);
    return weak_.size();
  }
  // Snapshot of the registered addresses in their stored order (tests check the ordering rule).
  std::vector<const void*> weak_addresses() const {
    std::lock_guard lock(mutex_);
    return {weak_.begin(), weak_.end()};
  }

 private:
  template <class T>
  friend class ktv_wptr;

  // Up to this many entries the array is scanned linearly and kept unsorted; above it is sorted.
  static constexpr size_t kLinearLimit = 8;

  struct weak_slot {
    void** target;  // the target field of a registered ktv_wptr
  };

  // Caller holds mutex_.
  void attach(void** slot);
  void detach(void** slot);

  mutable std::mutex mutex_;  // guards strong_ and weak_
  int32_t strong_ = 0;
  std::vector<void**> weak_;
};

inline void ktv_ptrbase::release_strong() {
  std::lock_guard lock(mutex_);
  --strong_;
  if (strong_ == 0) {
    for (void** slot : weak_) *slot = nullptr;
  }
}

inline void ktv_ptrbase::attach(void** slot) {
  bool present;
  if (weak_.size() > kLinearLimit) {
    auto it = std::lower_bound(weak_.begin(), weak_.end(), slot);
    present = it != weak_.end() && *it == slot;
  } else {
    present = std::find(weak_.begin(), weak_.end(), slot) != weak_.end();
  }
  if (!present) weak_.push_back(slot);
  if (weak_.size() > kLinearLimit) std::sort(weak_.begin(), weak_.end());
}

inline void ktv_ptrbase::detach(void** slot) {
  auto it = std::find(weak_.begin(), weak_.end(), slot);
  if (it != weak_.end()) weak_.erase(it);
}

// The reference block of a target: its ktv_ptrbase base. An interface that is no ktv_ptrbase itself
// gives its implementation's block through an overload of its own, found by argument lookup.
template <class T>
ktv_ptrbase* ktv_ptrbase_of(T* target) {
  return static_cast<ktv_ptrbase*>(target);
}

// A tracked weak pointer: two pointers, copied by value. T must derive from ktv_ptrbase (possibly
// through a virtual base) or expose it through ktv_ptrbase_of(T*).
template <class T>
class ktv_wptr {
 public:
  ktv_wptr() = default;

  // From a plain pointer: the target must be strongly held at this moment.
  ktv_wptr(T* target) {  // NOLINT(google-explicit-constructor): used like a pointer
    if (!target) return;
    ktv_ptrbase* block = ktv_ptrbase_of(target);
    std::lock_guard lock(block->mutex_);
    if (block->strong_ <= 0) throw std::runtime_error("No strong pointer yet");
    target_ = target;
    block_ = block;
    block_->attach(slot());
  }

  ktv_wptr(const ktv_wptr& other) : target_(other.target_), block_(other.block_) { register_copy(); }

  // A pointer to a base class from a pointer to a derived one.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ktv_wptr(const ktv_wptr<U>& other) : target_(other.raw()), block_(other.block()) {
    register_copy();
  }

  ktv_wptr& operator=(const ktv_wptr& other) {
    if (this == &other) return *this;
    if (target_ == other.target_ && block_ == other.block_) return *this;  // same target: one entry
    reset();
    target_ = other.target_;
    block_ = other.block_;
    register_copy();
    return *this;
  }

  ~ktv_wptr() { reset(); }

  void reset() noexcept {
    if (target_ && block_) {
      std::lock_guard lock(block_->mutex_);
      block_->detach(slot());
      target_ = nullptr;
    }
  }

  T* get() const {
    T* t = target_;
    if (!t) throw std::runtime_error("Null pointer");
    return t;
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }

  // The target without the empty check (null when empty).
  T* raw() const { return target_; }
  ktv_ptrbase* block() const { return block_; }
  explicit operator bool() const { return target_ != nullptr; }
  bool empty() const { return target_ == nullptr; }

  friend bool operator<(const ktv_wptr& a, const ktv_wptr& b) { return a.target_ < b.target_; }
  friend bool operator==(const ktv_wptr& a, const ktv_wptr& b) { return a.target_ == b.target_; }
  friend bool operator==(const ktv_wptr& a, const T* b) { return a.target_ == b; }

 private:
  void** slot() { return reinterpret_cast<void**>(&target_); }

  void register_copy() {
    if (target_ && block_) {
      std::lock_guard lock(block_->mutex_);
      // The target may have lost its last strong reference since the source was read.
      if (block_->strong_ <= 0) {
        target_ = nullptr;
        return;
      }
      block_->attach(slot());
    }
  }

  T* target_ = nullptr;
  ktv_ptrbase* block_ = nullptr;
};

// Asks a ktv_singleton_ref for the instance only when it exists already.
struct ktv_if_exists_t {};
inline constexpr ktv_if_exists_t ktv_if_exists{};

// Scoped, counted handle on a lazily created program-wide instance of T.
template <class T>
class ktv_singleton_ref {
 public:
  ktv_singleton_ref() : instance_(acquire()) {}
  // A reference on the current instance, or an empty handle (and no reference) when there is none:
  // for threads that use a service while someone else holds it but must never create it.
  explicit ktv_singleton_ref(ktv_if_exists_t) : instance_(acquire_if_exists()) {}
  ~ktv_singleton_ref() {
    if (instance_) release();
  }
  ktv_singleton_ref(const ktv_singleton_ref&) = delete;
  ktv_singleton_ref& operator=(const ktv_singleton_ref&) = delete;

  T* operator->() const { return instance_; }
  T& operator*() const { return *instance_; }
  T* get() const { return instance_; }
  explicit operator bool() const { return instance_ != nullptr; }

  static T* acquire() {
    std::lock_guard lock(state().mutex);
    if (!state().instance) state().instance = new T();
    ++state().count;
    return state().instance;
  }

  // The current instance with one more reference, or null without creating one.
  static T* acquire_if_exists() {
    std::lock_guard lock(state().mutex);
    if (!state().instance) return nullptr;
    ++state().count;
    return state().instance;
  }

  static void release() {
    T* doomed = nullptr;
    {
      std::lock_guard lock(state().mutex);
      if (state().count == 1) {
        doomed = state().instance;
        state().instance = nullptr;
        state().count = 0;
        // Deleted inside the lock so that a concurrent acquire waits for the old instance to go.
        delete doomed;
      } else if (state().count > 1) {
        --state().count;
      }
    }
  }

  static uint16_t count() {
    std::lock_guard lock(state().mutex);
    return state().count;
  }
  // The current instance or null, without taking a reference.
  static T* peek() {
    std::lock_guard lock(state().mutex);
    return state().instance;
  }

 private:
  struct shared_state {
    std::recursive_mutex mutex;  // guards instance and count; recursive: T's constructor may acquire others
    T* instance = nullptr;
    uint16_t count = 0;
  };
  static shared_state& state() {
    static shared_state s;
    return s;
  }

  T* instance_;
};
