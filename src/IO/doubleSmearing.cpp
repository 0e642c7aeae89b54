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

// ABINIT's rule: the trapezoidal sum of q(s) = delta(s) F((x - s) / r) with step h = 1/600 over
// |s| <= 10, 12001 nodes.
//  - Smearings of accuracy's kind: q is analytic in |Im s| < pi r. Within |Im s| <= a =
//    min(0.9 pi r, pi / 2), |1 + e^z| >= sin(0.1 pi) for |Im z| <= 0.9 pi (its least over
//    Re z is |sin(Im z)|), so |F| <= 1 / sin(0.1 pi) < 3.24, and the integral of |delta| stays
//    below 170 (above): the rule on the whole line errs by at most 2 * 170 * 3.24 /
//    (exp(2 pi a / h) - 1). Beyond |s| = 10 |delta| is below 1e-40. Where r is small that bound
//    grows; the rule also errs by at most h / 2 times the variation of q, at most that of
//    delta plus sup |delta| <= 1.5 times it, and the variation of delta = P(s) exp(-s^2) / sqrt(pi)
//    is at most the sum of |c_k| Gamma((k + 1) / 2) / sqrt(pi) over the coefficients c_k of
//    P' - 2 s P: 1.13 (Gaussian), 3.95 (Methfessel-Paxton 1), 6 + 7 / sqrt(pi) < 10 (cold,
//    |a| <= 1). So at most h / 2 * 15.
//  - Uniform: q = F((x - s) / r) on [-1/2, 1/2], whose ends are nodes. On each cell the rule
//    errs by the integral of (s - s0)(s1 - s) / 2 q''(s), so by at most h^2 / 8 times the
//    integral of |q''|, which is the variation of F' = -w over the box divided by r, at most
//    (1/2) / r: h^2 / (16 r). It also errs by at most h / 2 times the variation of q, at most 1.
//  - The sum of 12001 terms whose magnitudes add up to less than 2 carries a round-off below
//    12001 * 2 * 2^-53 < 2.7e-12.
namespace {
//! the step of ABINIT's rule, in widths of its smearing (tsmear)
const double abinitStep = 1.0 / 600.0;
//! the bounds derived above: the integral of |delta| along a line of the strip |Im| <= pi / 2,
//! |F| in |Im z| <= 0.9 pi, the variation of delta(s) F((x - s) / r), and the round-off of the sum
const double deltaIntegralInStrip = 170.0;
const double fermiDiracInStrip = 3.24;
const double integrandVariation = 15.0;
const double abinitSumRoundOff = 2.7e-12;
}  // namespace

double abinitRuleError(bool uniformSmearing, double ratio) {
  const double h = abinitStep;
  if (uniformSmearing) return std::min(h * h / (16.0 * ratio), h / 2.0) + abinitSumRoundOff;
  const double pi = 3.14159265358979323846;
  const double strip = std::min(0.9 * pi * ratio, 0.5 * pi);
  const double analytic = 2.0 * deltaIntegralInStrip * fermiDiracInStrip / std::expm1(2.0 * pi * strip / h);
  return std::min(analytic, integrandVariation * h / 2.0) + abinitSumRoundOff;
}

double uniformOccupation(double ratio, double x) {
  // The integral of F(u / r) from x - 1/2 to x + 1/2; its antiderivative is -r log(1 + e^(-u / r)).
  return ratio * (softplus(-(x - 0.5) / ratio) - softplus(-(x + 0.5) / ratio));
}

double uniformDelta(double ratio, double x) {
  return fermiDiracOccupation((x - 0.5) / ratio) - fermiDiracOccupation((x + 0.5) / ratio);
}

}  // namespace doubleSmearing
