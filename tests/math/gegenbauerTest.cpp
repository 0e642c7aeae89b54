// Gegenbauer polynomials against their three-term recurrence and their
// Legendre and Chebyshev special cases.

#include "math/gegenbauer.h"

#include <gtest/gtest.h>

#include <boost/math/special_functions/legendre.hpp>
#include <cmath>
#include <vector>

namespace {

// C_n^alpha(z) by n C_n = 2 z (n + alpha - 1) C_(n-1) - (n + 2 alpha - 2) C_(n-2).
double byRecurrence(int n, double alpha, double z) {
  // The recurrence starts from C_0 = 1 and C_1 = 2 alpha z.
  double previous = 1.0;
  double current = 2.0 * alpha * z;
  // Degree 0 returns here. Degree 1 skips the loop, which starts at k = 2, and returns 2 alpha z.
  if (n == 0) return previous;
  for (int k = 2; k <= n; ++k) {
    // With k = 2 this gives 2 alpha (1 + alpha) z^2 - alpha. At alpha = 1 that is 4 z^2 - 1, the
    // Chebyshev U_2.
    const double next = (2.0 * z * (k + alpha - 1.0) * current - (k + 2.0 * alpha - 2.0) * previous) / k;
    previous = current;
    current = next;
  }
  return current;
}

TEST(Gegenbauer, ClosedFormsAndSeriesFollowTheRecurrence) {
  for (int n = 0; n <= 12; ++n) {
    for (double alpha : {0.5, 1.0, 1.5, 2.5, 3.7, 6.5}) {
      // The values of z include 1.8, outside [-1, 1], where the polynomials grow quickly.
      for (double z : {-1.0, -0.63, 0.0, 0.2, 0.91, 1.0, 1.8}) {
        const double expected = byRecurrence(n, alpha, z);
        // The alternating series loses a few digits to cancellation at high degree.
        EXPECT_NEAR(gegenbauer_polynomial(n, alpha, z), expected, 1e-11 * std::max(1.0, std::fabs(expected)))
            << "n " << n << " alpha " << alpha << " z " << z;
      }
    }
  }
}

TEST(Gegenbauer, HalfIsLegendreAndOneIsChebyshevOfTheSecondKind) {
  for (int n = 0; n <= 9; ++n) {
    for (double theta : {0.1, 0.7, 1.3, 2.9}) {
      // No theta is 0 or pi, so sin(theta) in the Chebyshev check below is never zero.
      const double z = std::cos(theta);
      EXPECT_NEAR(gegenbauer_polynomial(n, 0.5, z), boost::math::legendre_p(n, z), 1e-13) << n;
      // At alpha = 1, C_n(cos theta) equals sin((n + 1) theta) / sin(theta).
      EXPECT_NEAR(gegenbauer_polynomial(n, 1.0, z), std::sin((n + 1) * theta) / std::sin(theta), 1e-12) << n;
    }
  }
}

TEST(Gegenbauer, DegreeZeroIsOneForAnyParameterAndPoint) {
  for (double alpha : {0.5, 2.0, 17.25})
    for (double z : {-3.0, 0.0, 0.4, 12.0}) EXPECT_EQ(gegenbauer_polynomial(0, alpha, z), 1.0);
}

// The degrees stop at 5, and the tolerance is relative, with a floor of 1 for small values.
TEST(Gegenbauer, SeriesAgreesWithTheClosedFormsWhereBothExist) {
  for (int n = 1; n <= 5; ++n)
    for (double alpha : {0.5, 2.5, 4.0})
      for (double z : {-0.8, 0.3, 1.2})
        EXPECT_NEAR(gegenbauer_polynomial_AbramowithStegun(n, alpha, z), gegenbauer_polynomial(n, alpha, z),
                    1e-12 * std::max(1.0, std::fabs(gegenbauer_polynomial(n, alpha, z))));
}

TEST(Gegenbauer, NegativeDegreeIsZero) {
  // Both implementations must give exactly zero for a negative degree.
  EXPECT_EQ(gegenbauer_polynomial(-1, 1.5, 0.3), 0.0);
  EXPECT_EQ(gegenbauer_polynomial_AbramowithStegun(-4, 1.5, 0.3), 0.0);
}

}  // namespace
