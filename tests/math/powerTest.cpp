// Integer powers against the general power function and their defining signs.

#include "math/power.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Power, ExplicitProductsAgreeWithTheGeneralPowerForEveryExponent) {
  for (double base : {-2.5, -1.0, 0.0, 0.3, 1.0, 1.7, 10.0}) {
    for (unsigned exp = 0; exp <= 14; ++exp) {
      const double expected = std::pow(base, exp);
      // The tolerance is relative to the expected value, so for base 0.0 and any exponent of at
      // least 1 it is zero and the product must be exactly 0; the half-integer form is only given
      // |base|, since x^(n + 1/2) is not real for negative x.
      EXPECT_NEAR(optPosIntPow(base, exp), expected, 4e-16 * std::fabs(expected)) << base << "^" << exp;
      EXPECT_NEAR(optPosIntPlusHalfPow(std::fabs(base), exp), std::pow(std::fabs(base), exp + 0.5),
                  4e-16 * std::pow(std::fabs(base), exp + 0.5))
          << base << "^(" << exp << " + 1/2)";
    }
  }
  // Both values are exact in binary, so these are equality checks: 2^10 must come out as exactly
  // 1024, and 0^0 is taken as 1, the same convention std::pow follows.
  EXPECT_EQ(optPosIntPow(2.0, 10), 1024.0);
  EXPECT_EQ(optPosIntPow(0.0, 0), 1.0);
}

TEST(Power, NegativeExponentsGiveReciprocals) {
  EXPECT_EQ(optIntPow(2.0, -3), 0.125);
  EXPECT_EQ(optIntPow(2.0, 3), 8.0);
  EXPECT_EQ(optIntPow(-3.0, -2), 1.0 / 9.0);
  EXPECT_NEAR(optIntPow(1.1, -12), std::pow(1.1, -12), 1e-15);
}

TEST(Power, MinusOnePowFollowsTheParityOfTheExponent) {
  // std::pow(-1.0, n) is exactly +1 or -1 for integer n, so the comparison is exact across
  // negative and positive, odd and even exponents.
  for (int exp = -6; exp <= 6; ++exp) EXPECT_EQ(minusOnePow(exp), std::pow(-1.0, exp)) << exp;
  EXPECT_EQ(minusOnePow(-3), -1.0);
}

TEST(Power, ComplexMinusIPowCyclesThroughTheFourthRootsOfUnity) {
  const std::complex<double> minusI(0.0, -1.0);
  std::complex<double> product(1.0, 0.0);
  // The reference is built by multiplying by -i once per step, so twelve exponents cover three
  // full cycles of period 4. EXPECT_EQ treats -0.0 and +0.0 as equal, which is why the signs are
  // checked separately below.
  for (unsigned exp = 0; exp < 12; ++exp) {
    EXPECT_EQ(complexMinusIPow(exp), product) << exp;
    product *= minusI;
  }
  // Signed zeros: the real part of -i and the imaginary part of -1 are -0.0.
  EXPECT_TRUE(std::signbit(complexMinusIPow(1).real()));
  // (-i)^6 equals (-i)^2, which is -1.
  EXPECT_EQ(complexMinusIPow(6), std::complex<double>(-1.0, 0.0));
  EXPECT_TRUE(std::signbit(complexMinusIPow(6).imag()));
  // (-i)^3 = i and (-i)^4 = 1 must carry +0.0 in their zero parts.
  EXPECT_FALSE(std::signbit(complexMinusIPow(3).real()));
  EXPECT_FALSE(std::signbit(complexMinusIPow(4).imag()));
}

}  // namespace
