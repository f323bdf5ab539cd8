#pragma once
// A per-class count of live instances, mixed into a class as a base: ktv_instancecounted<T>.
//
// The construction that finds no live instance of T calls T::on_first_instance() (the class's one-time
// set-up of what all instances share: shaders, caches, a JavaScript heap); the destruction that takes
// the count from 1 to 0 calls T::on_last_instance(). T declares both as static member functions.
// Counted on the thread that creates and destroys the instances (the GUI thread for GL classes);
// nothing is locked.

template <class T>
class ktv_instancecounted {
 public:
  static int alive() { return alive_; }
  static int constructed() { return constructed_; }
  static int destroyed() { return destroyed_; }

 protected:
  ktv_instancecounted() { count_in(); }
  ktv_instancecounted(const ktv_instancecounted&) { count_in(); }
  ktv_instancecounted& operator=(const ktv_instancecounted&) = default;
  ~ktv_instancecounted() {
    ++destroyed_;
    if (--alive_ == 0) T::on_last_instance();
  }

 private:
  static void count_in() {
    ++constructed_;
    if (alive_++ == 0) T::on_first_instance();
  }

  static inline int alive_ = 0;
  static inline int constructed_ = 0;
  static inline int destroyed_ = 0;
};
