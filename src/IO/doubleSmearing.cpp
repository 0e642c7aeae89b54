#include "IO/doubleSmearing.h"

#include <algorithm>
#include <cmath>

// Error bounds. For a function q analytic in the strip |Im z| < a with
// M = sup over |v| < a of the integral of |q(u + i v)| du, the trapezoidal rule of step h on
// the whole line misses the integral of q by at most 2 M / (exp(2 pi a / h) - 1). Both forms
// below are taken in the strip a = pi / 2 with h = 0.2, where this is 2 M exp(-49.3),
// 7.4e-22 M.
//
// In the strip |v| <= pi / 2, with z = u + i v:
//  - |cosh(z / 2)|^2 = sinh^2(u / 2) + cos^2(v / 2) >= sinh^2(u / 2) + 1/2, so
//    |w(z)| <= 1 / (2 cosh u) <= 1/2, and the integral of |w| over u is at most pi / 2;
//  - |1 + e^z| >= 1 + e^u cos v >= 1, so |F(z)| <= 1;
//  - |exp(-z^2)| = exp(v^2 - u^2) <= 11.8 exp(-u^2), and |erfc(z)| / 2 <= 1 + |v| exp(v^2) / sqrt(pi)
//    <= 11.5 (erf along the real axis to u, at most 1, then up to u + i v);
//  - the smearings named by accuracy have g = erfc(z) / 2 - z e / (2 sqrt(pi)) - a (z^2 - 1/2) e /
//    (2 sqrt(pi)), e = exp(-z^2), |a| <= 1 (Gaussian: no polynomial terms), so |g| <= 11.5 +
//    3.33 (2.0 + 3.34) < 30, and delta = (3/2 - z^2)(1 - a z) e / sqrt(pi), so |delta| <= 6.65
//    (3.97 + u^2)(2.58 + |u|) exp(-u^2) < 80 and its integral over u is below 170.
//
// Form 1, ratio r <= 1, in t: g(x - r t) and delta(x - r t) stay in the strip above, so M is at
// most 30 pi / 2 (occupation) and 80 pi / 2 (delta), and the rule errs by less than 1e-19. The
// sum stops at |t| = 45: beyond it w is below exp(-44.8) at every node, and the nodes beyond
// add less than 2 exp(-44.8) times the greatest |g| or |delta| on the real line (below 1.1
// and 7), under 1e-18.
// Form 2, ratio r > 1, in s: F((x - s) / r) and w((x - s) / r) / r lie in |Im| <= pi / (2 r)
// < pi / 2, so M is at most 170 (occupation) and 80 (delta), and the rule errs by less than
// 1e-19. The sum stops at |s| = 10: beyond it |delta| < 1e-40 at every node, and the nodes
// beyond add less than that.
// The sums of at most 451 terms whose magnitudes add up to less than 7 then carry a round-off
// below 451 * 7 * 2^-53, 3.5e-13 at worst and 1e-15 in practice; accuracy allows 1e-13 for the
// sums of magnitude about 1 that occupations are.
namespace doubleSmearing {
namespace {
const double step = 0.2;
//! where the sums of form 1 (in t) and form 2 (in s) stop
const double kernelReach = 45.0;
const double smearingReach = 10.0;

//! the delta of Fermi-Dirac of width 1, written so that no exponential overflows
double fermiDiracDelta(double t) {
  const double e = std::exp(-std::abs(t));
  return e / ((1.0 + e) * (1.0 + e));
}

double fermiDiracOccupation(double z) { return z > 0.0 ? std::exp(-z) / (1.0 + std::exp(-z)) : 1.0 / (1.0 + std::exp(z)); }

//! the trapezoidal sum of q over the nodes k * step, |k * step| <= reach
template <class Integrand>
double trapezoidalSum(const Integrand& q, double reach) {
  const int nodes = static_cast<int>(reach / step);
  double sum = q(0.0);
  for (int k = 1; k <= nodes; ++k) sum += q(k * step) + q(-k * step);
  return step * sum;
}

//! log(1 + e^y) without overflow
double softplus(double y) { return std::max(y, 0.0) + std::log1p(std::exp(-std::abs(y))); }
}  // namespace

double occupation(const Smearing& smearing, double ratio, double x) {
  if (ratio <= 1.0) {
    return trapezoidalSum([&](double t) { return fermiDiracDelta(t) * smearing.occupation(x - ratio * t); }, kernelReach);
  }
  return trapezoidalSum([&](double s) { return smearing.delta(s) * fermiDiracOccupation((x - s) / ratio); },
                        smearingReach);
}

double delta(const Smearing& smearing, double ratio, double x) {
  if (ratio <= 1.0) {
    return trapezoidalSum([&](double t) { return fermiDiracDelta(t) * smearing.delta(x - ratio * t); }, kernelReach);
  }
  return trapezoidalSum([&](double s) { return smearing.delta(s) * fermiDiracDelta((x - s) / ratio) / ratio; },
                        smearingReach);
}

double uniformOccupation(double ratio, double x) {
  // The integral of F(u / r) from x - 1/2 to x + 1/2; its antiderivative is -r log(1 + e^(-u / r)).
  return ratio * (softplus(-(x - 0.5) / ratio) - softplus(-(x + 0.5) / ratio));
}

double uniformDelta(double ratio, double x) {
  return fermiDiracOccupation((x - 0.5) / ratio) - fermiDiracOccupation((x + 0.5) / ratio);
}

}  // namespace doubleSmearing
