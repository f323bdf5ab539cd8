#pragma once
// Compares a rectangle with its four expected coordinates: as floats, or within a tolerance.

#include "core/ktv_values.h"

#include <gtest/gtest.h>

namespace ktv::test {

inline void expect_box(const t_bbox& b, float x1, float y1, float x2, float y2, float tolerance = 0) {
  if (tolerance > 0) {
    EXPECT_NEAR(b.x1, x1, tolerance);
    EXPECT_NEAR(b.y1, y1, tolerance);
    EXPECT_NEAR(b.x2, x2, tolerance);
    EXPECT_NEAR(b.y2, y2, tolerance);
  } else {
    EXPECT_FLOAT_EQ(b.x1, x1);
    EXPECT_FLOAT_EQ(b.y1, y1);
    EXPECT_FLOAT_EQ(b.x2, x2);
    EXPECT_FLOAT_EQ(b.y2, y2);
  }
}

}  // namespace ktv::test
