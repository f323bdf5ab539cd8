#pragma once
// Engine objects a test makes by itself, observed as the engine's owner observes what it makes: the
// observer (g_trackmanager, g_osc, ...) points at the object while it lives.

#include <memory>
#include <utility>

namespace ktv::test {

// Points the observer at an object the test holds otherwise, and clears it when the scope ends.
// Declared after the object, it clears the observer before the object goes.
template <class O>
class observer_scope {
 public:
  template <class T>
  observer_scope(O*& observer, T& object) : observer_(observer), object_(&object) {
    observer_ = &object;
  }
  ~observer_scope() {
    if (observer_ == object_) observer_ = nullptr;
  }
  observer_scope(const observer_scope&) = delete;
  observer_scope& operator=(const observer_scope&) = delete;

 private:
  O*& observer_;
  const O* object_;
};

// Holds one object of T at a time: make() points the observer at the new one, reset() (and the
// holder's end) deletes it and then clears the observer, or clears it first with ClearFirst, as the
// owner's shut-down step for the object does.
template <class T, class O, bool ClearFirst = false>
class observed_ptr {
 public:
  explicit observed_ptr(O*& observer) : observer_(observer) {}
  ~observed_ptr() { reset(); }
  observed_ptr(const observed_ptr&) = delete;
  observed_ptr& operator=(const observed_ptr&) = delete;

  template <class... A>
  T& make(A&&... args) {
    reset();
    object_ = std::make_unique<T>(std::forward<A>(args)...);
    observer_ = object_.get();
    return *object_;
  }
  // The observer is cleared only while it still points at the object.
  void reset() {
    if (!object_) return;
    const O* const object = object_.get();
    if (ClearFirst && observer_ == object) observer_ = nullptr;
    object_.reset();
    if (observer_ == object) observer_ = nullptr;
  }
  T* get() const { return object_.get(); }
  T* operator->() const { return object_.get(); }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return static_cast<bool>(object_); }

 private:
  O*& observer_;
  std::unique_ptr<T> object_;
};

}  // namespace ktv::test
