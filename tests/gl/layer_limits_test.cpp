// The layer count a track gets from the configured count and the driver's varying floats.

#include <gtest/gtest.h>

#include "gl/ktv_layer_limits.h"
#include "support/ktv_log_capture.h"

namespace {

// Four varyings are needed per layer, rounded down: 27 / 4 gives 6. A count of zero or less sets
// no cap, and the result is at least 1. The notice appears only when the result is below the
// configured count, so {1, 3} stays silent.
TEST(layer_limits, driver_varyings_cap_the_configured_count) {
  const std::string kNotice = "P002: Hardware limits the configured amount of layers, reduced number of layers to ";
  const struct {
    int configured, varyings, expected;
    bool notice;
  } cases[] = {
      {8, 32, 8, false}, {8, 64, 8, false}, {8, 24, 6, true}, {8, 27, 6, true},  {4, 15, 3, true},
      {8, 0, 8, false},  {8, -1, 8, false}, {8, 3, 1, true},  {0, 64, 1, false}, {1, 3, 1, false},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps earlier notices out of its count.
    ktv::test::log_capture log;
    EXPECT_EQ(ktv_limit_layer_count(c.configured, c.varyings), c.expected) << c.varyings;
    if (c.notice) {
      ASSERT_EQ(log.notices().size(), 1u) << c.varyings;
      EXPECT_EQ(log.notices()[0], kNotice + std::to_string(c.expected));
    } else {
      EXPECT_TRUE(log.notices().empty()) << c.varyings;
    }
  }
}

}  // namespace
