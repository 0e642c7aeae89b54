// The adaptive driver against integrals known in closed form, and the ways
// its refinement can end.

#include "math/quadrature/adaptive.h"

#include <gtest/gtest.h>

#include <boost/math/special_functions/factorials.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace {

// The settings of the radial overlap quadrature.
const adaptive<kronrod_gauss> overlapDriver(1e-8, 1e-8, 100);
// The most evaluations 100 intervals allow: 21 + 99 bisections of 2 x 21.
constexpr int evaluationsAtCapacity = 21 + 99 * 42;

struct Counted {
  std::function<double(double)> f;
  int calls = 0;
  double operator()(double x) {
    ++calls;
    return f(x);
  }
};

struct Outcome {
  quadrature_error code;
  double result;
  double errorSum;
  int calls;
};

Outcome integrate(const adaptive<kronrod_gauss>& driver, std::function<double(double)> f, double a, double b) {
  Counted counted{std::move(f)};
  Outcome out{};
  out.code = driver.integrate(counted, a, b, out.result, out.errorSum);
  out.calls = counted.calls;
  return out;
}

TEST(Adaptive, KnownIntegralsAreMetWithinTheReportedError) {
  const double pi = 3.141592653589793;
  struct Case {
    std::string what;
    std::function<double(double)> f;
    double a, b, exact;
  };
  std::vector<Case> cases;
  // Radial Slater integrals r^n e^(-a r) over [0, R]: n!/a^(n+1) P(n+1, a R).
  for (int n : {0, 2, 4, 7}) {
    for (double alpha : {0.7, 2.5, 11.0}) {
      const double R = 20.0;
      cases.push_back({"r^" + std::to_string(n) + " exp(-" + std::to_string(alpha) + " r)",
                       [n, alpha](double r) { return std::pow(r, n) * std::exp(-alpha * r); }, 0.0, R,
                       boost::math::factorial<double>(n) / std::pow(alpha, n + 1) *
                           boost::math::gamma_p(n + 1.0, alpha * R)});
    }
  }
  cases.push_back({"sin over [0, pi]", [](double x) { return std::sin(x); }, 0.0, pi, 2.0});
  cases.push_back({"sin(7x) over [0, 10]", [](double x) { return std::sin(7.0 * x); }, 0.0, 10.0,
                   (1.0 - std::cos(70.0)) / 7.0});
  cases.push_back({"1/sqrt(x), singular at 0", [](double x) { return 1.0 / std::sqrt(x); }, 0.0, 1.0, 2.0});
  cases.push_back({"log(x), singular at 0", [](double x) { return std::log(x); }, 0.0, 1.0, -1.0});
  cases.push_back({"Gaussian", [](double x) { return std::exp(-x * x); }, -8.0, 8.0,
                   std::sqrt(pi) * std::erf(8.0)});
  cases.push_back({"step at 1/3", [](double x) { return x < 1.0 / 3.0 ? 0.0 : 1.0; }, 0.0, 1.0, 2.0 / 3.0});
  cases.push_back({"reversed interval", [](double x) { return x * x; }, 3.0, 0.0, -9.0});

  for (const Case& c : cases) {
    const Outcome out = integrate(overlapDriver, c.f, c.a, c.b);
    EXPECT_EQ(out.code, quadrature_ok) << c.what;
    EXPECT_LE(std::fabs(out.result - c.exact), out.errorSum) << c.what;
    EXPECT_LE(out.errorSum, std::max(1e-8, 1e-8 * std::fabs(c.exact))) << c.what;
    EXPECT_LE(out.calls, evaluationsAtCapacity) << c.what;
  }
}

TEST(Adaptive, FirstEstimateWithinTheBoundIsReturnedAfter21Evaluations) {
  const Outcome out = integrate(overlapDriver, [](double x) { return std::exp(x); }, 0.0, 1.0);
  EXPECT_EQ(out.calls, 21);
  EXPECT_EQ(out.code, quadrature_ok);
  EXPECT_NEAR(out.result, std::exp(1.0) - 1.0, 1e-15);
}

TEST(Adaptive, ZeroIntegrandGivesZeroAfter21Evaluations) {
  const Outcome out = integrate(overlapDriver, [](double) { return 0.0; }, 0.0, 5.0);
  EXPECT_EQ(out.calls, 21);
  EXPECT_EQ(out.result, 0.0);
  EXPECT_EQ(out.errorSum, 0.0);
  EXPECT_EQ(out.code, quadrature_ok);
}

TEST(Adaptive, HundredIntervalsEndTheRefinementWithTheirSummedEstimate) {
  // x^-0.9 needs far more than 100 intervals near 0; the driver stops after
  // 99 bisections without a stop code and hands back what it has.
  const Outcome out = integrate(overlapDriver, [](double x) { return std::pow(x, -0.9); }, 0.0, 1.0);
  EXPECT_EQ(out.calls, evaluationsAtCapacity);
  EXPECT_EQ(out.code, quadrature_ok);
  EXPECT_GT(out.errorSum, 1e-8);
  EXPECT_LE(std::fabs(out.result - 10.0), out.errorSum);
}

TEST(Adaptive, RoundoffInTheFirstEstimateStopsAtOnce) {
  // A relative accuracy below the round-off floor of 50 eps cannot be met.
  const adaptive<kronrod_gauss> tooStrict(1e-16, 0.0, 100);
  const Outcome out = integrate(tooStrict, [](double x) { return std::exp(x); }, 0.0, 1.0);
  EXPECT_EQ(out.code, roundoff_detected);
  EXPECT_EQ(out.calls, 21);
  EXPECT_NEAR(out.result, std::exp(1.0) - 1.0, 1e-15);
}

TEST(Adaptive, NoiseBelowTheRequestedAccuracyIsReportedAsRoundoff) {
  // 1 plus deterministic noise of size 1e-10: bisection cannot shrink the
  // error below the noise, and the stagnation counter ends the refinement.
  auto noisy = [](double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits ^= bits >> 33;
    bits *= 0xff51afd7ed558ccdULL;
    bits ^= bits >> 33;
    bits *= 0xc4ceb9fe1a85ec53ULL;
    bits ^= bits >> 33;
    return 1.0 + 1e-10 * (static_cast<double>(bits >> 11) / 9007199254740992.0 - 0.5);
  };
  const adaptive<kronrod_gauss> strict(1e-13, 0.0, 100);
  const Outcome out = integrate(strict, noisy, 0.0, 1.0);
  EXPECT_EQ(out.code, roundoff_detected);
  EXPECT_LT(out.calls, evaluationsAtCapacity);
  EXPECT_NEAR(out.result, 1.0, 1e-10);
}

TEST(Adaptive, JumpFinerThanTheNumberSpacingEndsAsBadIntegrandWithAUsableSum) {
  // Near 1e8 an interval cannot be split below ~2e-7, so the error of the
  // interval holding the jump cannot reach 1e-8.
  const double jump = 1e8 + 1.0 / 3.0;
  const Outcome out = integrate(overlapDriver, [jump](double x) { return x < jump ? 0.0 : 1.0; }, 1e8, 1e8 + 1.0);
  EXPECT_EQ(out.code, bad_integrand_behaviour);
  EXPECT_NEAR(out.result, 1e8 + 1.0 - jump, 1e-6);
}

TEST(Adaptive, ZeroCapacityIsTreatedAsOneInterval) {
  const adaptive<kronrod_gauss> single(1e-8, 1e-8, 0);
  const Outcome out = integrate(single, [](double x) { return std::pow(x, -0.5); }, 0.0, 1.0);
  EXPECT_EQ(out.calls, 21);
  EXPECT_NEAR(out.result, 2.0, 0.1);
}

}  // namespace
