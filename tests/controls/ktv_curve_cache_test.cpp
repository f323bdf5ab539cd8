// The curve result cache: exact keys (0 and -0 alike), the bound, and clear.

#include "controls/ktv_curve_cache.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(curve_cache, answers_exact_keys_stays_bounded_and_forgets_on_clear) {
  ktv_curve_cache<float> c(1000);
  EXPECT_EQ(c.capacity(), 1024u);
  EXPECT_EQ(c.peek(0.5), nullptr) << "nothing before the first entry";

  struct row {
    double put, ask;
    bool found;
  };
  const row rows[] = {{0.25, 0.25, true}, {0.25, 0.25000000000000006, false}, {0.0, -0.0, true}, {-0.0, 0.0, true}};
  for (const row& r : rows) {
    c.clear();
    c.put(r.put, 7.0f);
    const float* hit = c.peek(r.ask);
    EXPECT_EQ(hit != nullptr, r.found) << r.put << " asked " << r.ask;
    if (hit) EXPECT_EQ(*hit, 7.0f);
    EXPECT_EQ(c.size(), 1u);
  }

  c.clear();
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(c.peek(0.0), nullptr) << "a cleared entry does not answer";
  // Many distinct keys: the size never passes the bound, and the newest key always answers.
  for (int i = 0; i < 5000; ++i) {
    const double x = i / 5000.0;
    c.put(x, static_cast<float>(i));
    ASSERT_NE(c.peek(x), nullptr);
    EXPECT_EQ(*c.peek(x), static_cast<float>(i));
  }
  EXPECT_LE(c.size(), c.capacity());
  size_t answering = 0;
  for (int i = 0; i < 5000; ++i)
    if (const float* v = c.peek(i / 5000.0)) {
      EXPECT_EQ(*v, static_cast<float>(i)) << "a slot answers only for its own key";
      ++answering;
    }
  EXPECT_EQ(answering, c.size());
}

}  // namespace
