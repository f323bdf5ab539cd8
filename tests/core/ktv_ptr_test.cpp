/*
 * Exercises weak pointers that register themselves with the object they point to, and a handle
 * that shares one counted instance of a service. An object takes registrations only after
 * add_strong, and release_strong of the last strong reference goes through the registered pointers
 * and empties them. The object's own storage is left alone by that release, so the tests keep it
 * on the stack or in a unique_ptr. The singleton handle builds its instance on the first acquire
 * and deletes it with the last release.
 */
#include "core/ktv_ptr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct thing : ktv_ptrbase {
  int value = 7;
};
// Objects reached through a virtual base, as widgets are.
struct shape : virtual ktv_ptrbase {
  virtual ~shape() = default;
};
struct circle : shape {};

TEST(ktv_wptr, empty_pointer_is_empty_and_throws_on_use) {
  ktv_wptr<thing> p(nullptr);
  EXPECT_TRUE(p.empty());
  ktv_wptr<thing> copy(p);
  EXPECT_TRUE(copy.empty());
  EXPECT_THROW(
      {
        try {
          copy.get();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Null pointer");
          // Rethrown because EXPECT_THROW has to see the exception leave the block; the inner
          // catch is there only to compare the text.
          throw;
        }
      },
      std::runtime_error);
}

TEST(ktv_wptr, needs_a_strong_owner) {
  thing t;
  try {
    ktv_wptr<thing> p(&t);
    FAIL() << "made a weak pointer to an unowned object";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No strong pointer yet");
  }
  t.add_strong();
  ktv_wptr<thing> p(&t);
  EXPECT_EQ(p->value, 7);
  t.release_strong();
}

TEST(ktv_wptr, release_of_last_strong_reference_empties_every_weak_pointer) {
  auto t = std::make_unique<thing>();
  t->add_strong();
  std::vector<ktv_wptr<thing>> pointers;
  // The vector grows without a reserve, so pointers already registered change their address on the
  // way to 20. The object's list has to follow them, or the release below would miss some.
  for (int i = 0; i < 20; ++i) pointers.emplace_back(t.get());
  ktv_wptr<thing> assigned;
  assigned = pointers[3];
  t->release_strong();
  for (const auto& p : pointers) EXPECT_TRUE(p.empty());
  EXPECT_TRUE(assigned.empty());
  // The block goes; the emptied pointers must not touch it again when they are destroyed.
  t.reset();
  pointers.clear();
}

TEST(ktv_wptr, registration_order_linear_then_sorted) {
  thing t;
  t.add_strong();
  // Each weak pointer gets its own heap block, so its address stays the same when the vector grows
  // or erases. The addresses are what the object's list is compared by.
  std::vector<std::unique_ptr<ktv_wptr<thing>>> pointers;
  for (int i = 0; i < 8; ++i) pointers.push_back(std::make_unique<ktv_wptr<thing>>(&t));
  std::vector<const void*> creation;
  for (auto& p : pointers) creation.push_back(p.get());
  EXPECT_EQ(t.weak_addresses(), creation) << "up to 8 entries keep their creation order";

  // The ninth entry is the one that turns the list from creation order to address order.
  pointers.push_back(std::make_unique<ktv_wptr<thing>>(&t));
  auto addresses = t.weak_addresses();
  EXPECT_EQ(addresses.size(), 9u);
  EXPECT_TRUE(std::is_sorted(addresses.begin(), addresses.end()));
  // Back at 8 entries the list is still sorted; it does not return to creation order.
  pointers.erase(pointers.begin() + 4);
  addresses = t.weak_addresses();
  EXPECT_EQ(addresses.size(), 8u);
  EXPECT_TRUE(std::is_sorted(addresses.begin(), addresses.end())) << "removal keeps the order";
  t.release_strong();
}

TEST(ktv_wptr, self_and_same_target_assignment_keep_one_entry) {
  thing t;
  t.add_strong();
  ktv_wptr<thing> a(&t);
  ktv_wptr<thing> b(&t);
  a = a;
  // Both already point to t, so the count stays at one entry for a and one for b.
  a = b;
  EXPECT_EQ(t.weak_count(), 2u);
  a.reset();
  EXPECT_EQ(t.weak_count(), 1u);
  t.release_strong();
}

TEST(ktv_wptr, works_through_a_virtual_base_and_converts_to_base) {
  circle c;
  c.add_strong();
  ktv_wptr<circle> derived(&c);
  ktv_wptr<shape> base(derived);
  EXPECT_EQ(base.raw(), static_cast<shape*>(&c));
  // Both pointers register with the single ktv_ptrbase that the virtual base gives the circle, so
  // one release empties the two of them.
  EXPECT_EQ(c.weak_count(), 2u);
  c.release_strong();
  EXPECT_TRUE(base.empty());
  EXPECT_TRUE(derived.empty());
}

TEST(ktv_wptr, copies_from_many_threads) {
  thing t;
  t.add_strong();
  ktv_wptr<thing> origin(&t);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 2000; ++k) {
        // Each round registers a copy and unregisters it at the end of the loop body, 16000 times
        // over 8 threads, all on the same object's list.
        ktv_wptr<thing> copy(origin);
        ASSERT_EQ(copy->value, 7);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Only origin is left once the copies are gone. The threads are joined first, so none still uses
  // t when it is released.
  EXPECT_EQ(t.weak_count(), 1u);
  t.release_strong();
}

struct counted_service {
  static inline int constructed = 0;
  static inline int destroyed = 0;
  counted_service() { ++constructed; }
  ~counted_service() { ++destroyed; }
};

TEST(ktv_singleton_ref, nested_handles_share_one_instance_and_last_release_deletes) {
  // The counters are static and outlive a test run, so they start from 0 here.
  counted_service::constructed = counted_service::destroyed = 0;
  {
    ktv_singleton_ref<counted_service> outer;
    {
      ktv_singleton_ref<counted_service> inner;
      EXPECT_EQ(inner.get(), outer.get());
      EXPECT_EQ(ktv_singleton_ref<counted_service>::count(), 2);
    }
    EXPECT_EQ(counted_service::destroyed, 0);
  }
  EXPECT_EQ(counted_service::constructed, 1);
  EXPECT_EQ(counted_service::destroyed, 1);
  EXPECT_EQ(ktv_singleton_ref<counted_service>::peek(), nullptr);
  ktv_singleton_ref<counted_service>::release();  // with the count at 0: nothing happens
  EXPECT_EQ(counted_service::destroyed, 1);
  { ktv_singleton_ref<counted_service> again; }
  EXPECT_EQ(counted_service::constructed, 2) << "the next acquire makes a new instance";
}

}  // namespace
