// The 21-point kernel against exact integrals of polynomials and the known
// structure of the Gauss-Kronrod rule.

#include "math/quadrature/kronrod_gauss.h"

#include <gtest/gtest.h>

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/special_functions/legendre.hpp>
#include <cmath>

namespace {

// Counts the evaluations of a wrapped function.
template <class F>
struct Counted {
  // Holds its own copy of the function. counted() deduces F, so lambdas can be wrapped.
  F f;
  int calls = 0;
  double operator()(double x) {
    ++calls;
    return f(x);
  }
};
template <class F>
Counted<F> counted(F f) {
  return Counted<F>{f};
}

TEST(KronrodGauss, AbscissaeDescendToTheCentreWithGaussNodesAtOddPositions) {
  const kronrod_gauss rule;
  // Only the 11 nonnegative abscissae are stored, falling from below 1 to the centre at index 10.
  // The tests below mirror them to ±x.
  const auto& x = rule.kronrodAbscissae();
  EXPECT_EQ(x[10], 0.0);
  for (int j = 1; j < 11; ++j) EXPECT_LT(x[j], x[j - 1]);
  EXPECT_LT(x[0], 1.0);
  // The ten Gauss-Legendre nodes are the zeros of P_10.
  for (int j = 1; j < 10; j += 2) EXPECT_NEAR(boost::math::legendre_p(10, x[j]), 0.0, 1e-14) << j;
  for (int j = 0; j < 10; j += 2) EXPECT_GT(std::fabs(boost::math::legendre_p(10, x[j])), 1e-3) << j;
  EXPECT_DOUBLE_EQ(rule.kronrodWeights()[10], 0.1494455540029169);
}

TEST(KronrodGauss, WeightsOfBothRulesSumToTheLengthOfTheInterval) {
  const kronrod_gauss rule;
  double kronrod = rule.kronrodWeights()[10];
  // The ten off-centre weights count twice, for +x and -x, and the centre weight once. Both sums
  // must equal the integral of 1 over [-1, 1], which is 2.
  for (int j = 0; j < 10; ++j) kronrod += 2.0 * rule.kronrodWeights()[j];
  double gauss = 0.0;
  // The Gauss rule has no centre node, so each of its five weights is doubled.
  for (double w : rule.gaussWeights()) gauss += 2.0 * w;
  EXPECT_NEAR(kronrod, 2.0, 1e-15);
  EXPECT_NEAR(gauss, 2.0, 1e-15);
}

TEST(KronrodGauss, KronrodRuleIntegratesEveryMonomialUpToDegree31Exactly) {
  const kronrod_gauss rule;
  const double a = 0.5;
  const double b = 2.0;
  // 31 = 3n + 1 for n = 10 Gauss nodes. The exact values are positive on [0.5, 2], so a relative
  // tolerance works.
  for (int k = 0; k <= 31; ++k) {
    auto f = [k](double x) { return std::pow(x, k); };
    error_estimator estimate;
    const double result = rule(f, a, b, estimate);
    const double exact = (std::pow(b, k + 1) - std::pow(a, k + 1)) / (k + 1);
    EXPECT_NEAR(result, exact, 1e-14 * exact) << "degree " << k;
  }
}

TEST(KronrodGauss, KronrodRuleMissesTheIntegralOfDegree32) {
  // P_32 integrates to zero on [-1, 1]; a 21-point rule exact beyond
  // degree 31 would have to reproduce that.
  const kronrod_gauss rule;
  auto p32 = [](double x) { return boost::math::legendre_p(32, x); };
  error_estimator estimate;
  EXPECT_GT(std::fabs(rule(p32, -1.0, 1.0, estimate)), 1e-6);
}

TEST(KronrodGauss, EmbeddedGaussRuleIntegratesEveryMonomialUpToDegree19Exactly) {
  const kronrod_gauss rule;
  const auto& x = rule.kronrodAbscissae();
  const auto& wg = rule.gaussWeights();
  for (int k = 0; k <= 21; ++k) {
    double gauss = 0.0;
    // Each of the five positive Gauss nodes is paired with its mirror. Ten Gauss points are exact
    // up to degree 19. Odd degrees cancel to exactly 0 in this symmetric sum, so only degree 20 is
    // expected to miss.
    for (int i = 0; i < 5; ++i) gauss += wg[i] * (std::pow(-x[2 * i + 1], k) + std::pow(x[2 * i + 1], k));
    const double exact = (k % 2 == 0) ? 2.0 / (k + 1) : 0.0;
    if (k <= 19) {
      EXPECT_NEAR(gauss, exact, 1e-15) << "degree " << k;
    } else if (k % 2 == 0) {
      EXPECT_GT(std::fabs(gauss - exact), 1e-8) << "degree " << k;
    }
  }
}

TEST(KronrodGauss, ErrorEstimateStaysAtRoundoffWhileBothRulesAreExact) {
  // P_18 + P_19 has degree 19: Kronrod and Gauss agree, so only the round-off
  // floor 50 eps resabs remains.
  const kronrod_gauss rule;
  auto f = [](double x) { return boost::math::legendre_p(18, x) + boost::math::legendre_p(19, x); };
  error_estimator estimate;
  const double result = rule(f, -1.0, 1.0, estimate);
  EXPECT_NEAR(result, 0.0, 1e-15);
  // The result is compared exactly with the floor, so it may not come from anything other than 50
  // times machine epsilon times resabs. Both round-off flags must be set.
  EXPECT_DOUBLE_EQ(estimate.abserr, 50.0 * 2.220446049250313e-16 * estimate.resabs);
  EXPECT_TRUE(estimate.m_roundoff);
  EXPECT_TRUE(estimate.m_residual_roundoff);
}

TEST(KronrodGauss, ErrorEstimateIsCappedAtResascWhenTheGaussRuleFails) {
  // Degree 20 is beyond the Gauss rule: the difference of the two rules is
  // large, and the sharpened estimate saturates at resasc.
  const kronrod_gauss rule;
  auto f = [](double x) { return boost::math::legendre_p(20, x); };
  error_estimator estimate;
  const double result = rule(f, -1.0, 1.0, estimate);
  EXPECT_NEAR(result, 0.0, 1e-14);
  // The estimate must be exactly resasc, with neither round-off flag set.
  EXPECT_EQ(estimate.abserr, estimate.resasc);
  EXPECT_FALSE(estimate.m_residual_roundoff);
  EXPECT_FALSE(estimate.m_roundoff);
}

TEST(KronrodGauss, ErrorEstimateBoundsTheTrueErrorOfSmoothIntegrands) {
  const kronrod_gauss rule;
  struct Case {
    double (*f)(double);
    double a, b, exact;
  };
  // The cases include an integrand with an infinite derivative at 0, where the bound must still
  // hold.
  const Case cases[] = {
      {[](double x) { return std::exp(x); }, 0.0, 1.0, std::exp(1.0) - 1.0},
      {[](double x) { return std::sin(x); }, 0.0, 10.0, 1.0 - std::cos(10.0)},
      {[](double x) { return 1.0 / (1.0 + x * x); }, -5.0, 5.0, 2.0 * std::atan(5.0)},
      {[](double x) { return std::sqrt(x); }, 0.0, 1.0, 2.0 / 3.0},
  };
  for (const Case& c : cases) {
    error_estimator estimate;
    const double result = rule(c.f, c.a, c.b, estimate);
    EXPECT_LE(std::fabs(result - c.exact), estimate.abserr) << c.exact;
    // resasc may not exceed resabs, beyond a slack of 1e-15.
    EXPECT_LE(estimate.resasc, estimate.resabs + 1e-15);
  }
}

TEST(KronrodGauss, OneApplicationEvaluatesTheIntegrand21TimesInsideTheInterval) {
  const kronrod_gauss rule;
  double lowest = 1e300;
  double highest = -1e300;
  // The lambda captures lowest and highest by reference, so the copy inside the wrapper still
  // updates these locals.
  auto f = counted([&](double x) {
    lowest = std::min(lowest, x);
    highest = std::max(highest, x);
    return 1.0 / std::sqrt(x);  // infinite at the lower end, which is never evaluated
  });
  error_estimator estimate;
  const double result = rule(f, 0.0, 1.0, estimate);
  // Exactly 21 samples. A finite result together with these bounds shows that neither endpoint is
  // sampled.
  EXPECT_EQ(f.calls, kronrod_gauss::numberOfPoints);
  EXPECT_GT(lowest, 0.0);
  EXPECT_LT(highest, 1.0);
  EXPECT_TRUE(std::isfinite(result));
}

TEST(KronrodGauss, ZeroIntegrandHasZeroError) {
  const kronrod_gauss rule;
  auto zero = [](double) { return 0.0; };
  error_estimator estimate;
  // Every output must be exactly zero, not merely small.
  EXPECT_EQ(rule(zero, 1.0, 3.0, estimate), 0.0);
  EXPECT_EQ(estimate.abserr, 0.0);
  EXPECT_EQ(estimate.resabs, 0.0);
  EXPECT_EQ(estimate.resasc, 0.0);
}

TEST(KronrodGauss, ReversedIntervalChangesTheSignButNotTheErrors) {
  const kronrod_gauss rule;
  auto f = [](double x) { return std::exp(-x) * std::cos(3.0 * x); };
  error_estimator forward;
  error_estimator backward;
  const double up = rule(f, 0.0, 4.0, forward);
  const double down = rule(f, 4.0, 0.0, backward);
  // Reversing the limits flips only the sign of the result; the error estimate is the same both
  // ways.
  EXPECT_DOUBLE_EQ(up, -down);
  EXPECT_DOUBLE_EQ(forward.abserr, backward.abserr);
  EXPECT_GE(forward.resabs, 0.0);
}

}  // namespace
