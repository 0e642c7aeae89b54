#pragma once
// Adaptive quadrature on a finite interval: the interval with the largest
// error estimate is bisected until the summed error meets the requested
// accuracy, the intervals run out or round-off makes further splitting
// pointless. No extrapolation; the answer is always the sum reached so far.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "math/quadrature/error_estimator.h"
#include "math/quadrature/interval.h"
#include "math/quadrature/interval_list.h"
#include "math/quadrature/kronrod_gauss.h"
#include "math/quadrature/quadrature_error.h"

namespace adaptiveConstants {
//! relative agreement of a bisection with its parent that counts as stagnation
constexpr double stagnationRelativeChange = 1e-5;
//! share of the parent's error that the halves must keep to count as stagnation
constexpr double stagnationErrorShare = 0.99;
//! stagnating bisections after which round-off is declared
constexpr int maxStagnatingBisections = 6;
//! intervals held before growing errors are counted
constexpr std::size_t intervalsBeforeGrowthCount = 10;
//! bisections with a growing error after which round-off is declared
constexpr int maxGrowingBisections = 20;
//! an interval is too small to split once (|m| + 100 DBL_MIN)(1 + 10 epsilon) reaches its ends
constexpr double tinyIntervalOffset = 100.0 * std::numeric_limits<double>::min();
constexpr double tinyIntervalFactor = 1.0 + 10.0 * std::numeric_limits<double>::epsilon();
}  // namespace adaptiveConstants

//! adaptive bisection driver over a Gauss-Kronrod kernel
template <class Kernel = kronrod_gauss>
class adaptive {
 public:
  //! a driver aiming at max(absoluteAccuracy, relativeAccuracy |I|) with at most maxIntervals intervals
  adaptive(double relativeAccuracy, double absoluteAccuracy, std::size_t maxIntervals)
      : m_relative_accuracy(relativeAccuracy),
        m_absolute_accuracy(absoluteAccuracy),
        m_max_intervals(std::max<std::size_t>(maxIntervals, 1)) {}

  //! integral of f over [a, b] into result, the summed error estimate into errorSum;
  //! returns how the refinement ended (the result is usable whatever the code)
  template <class Function>
  quadrature_error integrate(Function& f, double a, double b, double& result, double& errorSum) const;

  //! the kernel applied to every interval
  const Kernel& kernel() const { return m_kernel; }

  //! requested relative accuracy
  double m_relative_accuracy;
  //! requested absolute accuracy, same unit as the integral
  double m_absolute_accuracy;
  //! capacity of the interval list
  std::size_t m_max_intervals;

 private:
  //! accuracy bound for an integral estimate
  double _errorBound(double area) const {
    return std::max(m_absolute_accuracy, m_relative_accuracy * std::fabs(area));
  }

  //! the rule applied to every interval
  Kernel m_kernel;
};

template <class Kernel>
template <class Function>
quadrature_error adaptive<Kernel>::integrate(Function& f, double a, double b, double& result,
                                             double& errorSum) const {
  using namespace adaptiveConstants;
  interval_list list(m_max_intervals);

  error_estimator whole;
  const double wholeResult = m_kernel(f, a, b, whole);
  list.start(interval{a, b, wholeResult, whole.abserr, whole.abserr, {}});
  double errbnd = _errorBound(wholeResult);
  result = wholeResult;
  errorSum = whole.abserr;
  if (whole.m_roundoff && whole.abserr > errbnd) return roundoff_detected;
  if ((whole.abserr <= errbnd && whole.m_residual_roundoff) || whole.abserr == 0.0) return quadrature_ok;

  quadrature_error code = quadrature_ok;
  double area = wholeResult;
  double errsum = whole.abserr;
  int iroff1 = 0;
  int iroff2 = 0;
  while (list.size() < m_max_intervals && code == quadrature_ok && !(errsum < errbnd)) {
    const interval parent = list[0];
    const double m = (parent.a + parent.b) * 0.5;
    error_estimator left;
    error_estimator right;
    const double r1 = m_kernel(f, parent.a, m, left);
    const double r2 = m_kernel(f, m, parent.b, right);
    const double area12 = r1 + r2;
    const double erro12 = left.abserr + right.abserr;
    errsum = (erro12 - parent.e) + errsum;
    area = (area12 - parent.r) + area;

    // Round-off is only suspected while both halves' errors are capped at
    // their resasc, i.e. the rule sees the integrand as unresolved noise.
    if (!left.m_residual_roundoff && !right.m_residual_roundoff) {
      if (std::fabs(parent.r - area12) <= stagnationRelativeChange * std::fabs(area12) &&
          erro12 >= stagnationErrorShare * parent.e)
        ++iroff1;
      if (list.size() > intervalsBeforeGrowthCount && erro12 > parent.e) ++iroff2;
    }

    errbnd = _errorBound(area);
    if (!(errsum < errbnd)) {
      if (iroff1 >= maxStagnatingBisections || iroff2 >= maxGrowingBisections) code = roundoff_detected;
      if ((std::fabs(m) + tinyIntervalOffset) * tinyIntervalFactor >=
          std::max(std::fabs(parent.a), std::fabs(parent.b)))
        code = bad_integrand_behaviour;
    }

    list.replaceFirstByHalves(interval{parent.a, m, r1, left.abserr, left.abserr, {}},
                              interval{m, parent.b, r2, right.abserr, right.abserr, {}});
  }
  result = list.sumOfEstimates();
  errorSum = errsum;
  return code;
}
