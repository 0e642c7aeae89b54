// The energy grid every curve is laid on, and the difference quotient that
// turns a running integral into a density.

#include "common/energyCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(EnergyGrid, EndsAreExactAndInteriorPointsCountFromTheEndOfLargerMagnitude) {
  struct window {
    double Emin, Emax;
    Eigen::Index N;
  };
  const std::vector<window> windows = {
      {-20.0123, 5.37, 801},  // |Emax| < |Emin|: counted down from Emax
      {-3.1, 17.9, 421},      // counted up from Emin
      {4.0, 9.0, 11},
      {-7.25, 7.25, 2},
  };
  for (const window& w : windows) {
    const Eigen::ArrayXd grid = energyGrid(w.Emin, w.Emax, w.N);
    ASSERT_EQ(grid.size(), w.N);
    EXPECT_EQ(grid(0), w.Emin);
    EXPECT_EQ(grid(w.N - 1), w.Emax);
    const double step = (w.Emax - w.Emin) / static_cast<double>(w.N - 1);
    const bool fromTop = std::abs(w.Emax) < std::abs(w.Emin);
    for (Eigen::Index i = 1; i + 1 < w.N; ++i) {
      const double expected = fromTop ? w.Emax - static_cast<double>(w.N - 1 - i) * step
                                      : w.Emin + static_cast<double>(i) * step;
      ASSERT_EQ(grid(i), expected) << "window [" << w.Emin << ", " << w.Emax << "] point " << i;
    }
  }
}

TEST(EnergyGrid, OnePointGridIsTheUpperEnd) {
  const Eigen::ArrayXd grid = energyGrid(-3.0, 4.5, 1);
  ASSERT_EQ(grid.size(), 1);
  EXPECT_EQ(grid(0), 4.5);
}

// For F(E) = E^2 the backward difference quotient is exactly E_i + E_(i-1), the
// derivative at the middle of the interval.
TEST(RunningIntegralDifferentiation, GivesTheDerivativeAtTheIntervalMiddleOfAQuadratic) {
  const double Emin = -2.0;
  const double Emax = 3.0;
  const Eigen::Index N = 51;
  const Eigen::ArrayXd grid = energyGrid(Emin, Emax, N);
  curve values = curve::Zero(N, 2);
  values(0, 0) = 123.0;
  values.col(1) = grid.square();
  differentiateRunningIntegral(Emin, Emax, &values);
  EXPECT_EQ(values(0, 0), 123.0);
  for (Eigen::Index i = 1; i < N; ++i) EXPECT_NEAR(values(i, 0), grid(i) + grid(i - 1), 1e-12) << i;
  EXPECT_TRUE((values.col(1) == grid.square()).all());
}

TEST(RunningIntegralDifferentiation, LeavesGridsWithoutIntervalsUnchanged) {
  for (Eigen::Index N : {0, 1}) {
    curve values = curve::Constant(N, 2, 4.0);
    differentiateRunningIntegral(-1.0, 1.0, &values);
    EXPECT_TRUE((values == 4.0).all()) << N;
  }
}
