// Rounding of real grid coordinates to integer indices.

#include "math/vectorRound.h"

#include <gtest/gtest.h>

namespace {

// Halves must move away from zero and anything short of a half must fall back, so
// 0.4999999999999999 gives 0, while 2.5 gives 3 and -2.5 gives -3.
TEST(VectorRound, HalvesRoundAwayFromZero) {
  struct Case {
    Eigen::Vector3d in;
    Eigen::Vector3i out;
  };
  const Case cases[] = {
      {{0.5, -0.5, 1.49}, {1, -1, 1}},
      {{2.5, -2.5, -1.51}, {3, -3, -2}},
      {{0.0, -0.0, 0.4999999999999999}, {0, 0, 0}},
      {{1e6 + 0.5, -7.2, 99.9}, {1000001, -7, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(vectorRound3dTo3i(c.in), c.out) << c.in.transpose();
}

}  // namespace
