#pragma once
// Double smearing: a smearing function of width sigma convolved with Fermi-Dirac of width kT
// (ABINIT's occopt function of width tsmear and its physical temperature tphysel). At
// x = (energy - level) / sigma and ratio r = kT / sigma the occupation is
//   f(x) = integral over t of w(t) g(x - r t),   w(t) = 1 / (4 cosh^2(t / 2)),
// g the smearing's occupation (1 far below the level, 0 far above it) and w the delta of
// Fermi-Dirac of width 1, or, the same integral with s = x - r t,
//   f(x) = integral over s of delta(s) F((x - s) / r),   F(z) = 1 / (1 + e^z).
// Both are evaluated by the trapezoidal rule on the whole line, whose error for a function
// analytic in a strip is bounded in closed form; doubleSmearing.cpp derives the bounds.
// ABINIT computes its occupations otherwise, off a table of the convolved delta (see
// ABINITSmearingTable), which departs from this convolution by far more than its accuracy where
// tphysel is small beside tsmear.

#include <functional>

namespace doubleSmearing {

//! in units of what a state holds: the greatest error of occupation() and delta() for the
//! smearings whose occupation is erfc(x) / 2 plus a polynomial of degree up to 2 times
//! exp(-x^2) (Gaussian, Methfessel-Paxton of order 1, cold smearing with |a| <= 1), round-off of
//! the sums included
constexpr double accuracy = 1e-13;

//! a smearing function of width 1 of the kind accuracy names: its occupation g(x) and its delta
//! -g'(x)
struct Smearing {
  std::function<double(double)> occupation;
  std::function<double(double)> delta;
};

//! the occupation f(x) above of the smearing convolved with Fermi-Dirac of width ratio (> 0)
double occupation(const Smearing& smearing, double ratio, double x);
//! -f'(x), the delta of the convolution, which changes sign no more often than the smearing's
//! delta: the delta of Fermi-Dirac is a Polya frequency function (its Laplace transform
//! pi s / sin(pi s) is the reciprocal of prod (1 - s^2 / k^2)), so convolving with it
//! diminishes variation
double delta(const Smearing& smearing, double ratio, double x);
//! the occupation of uniform smearing (a delta of height 1 from -1/2 to 1/2) convolved with
//! Fermi-Dirac of width ratio (> 0), in closed form
double uniformOccupation(double ratio, double x);
//! its delta, the difference of the Fermi-Dirac occupations at the box's two edges
double uniformDelta(double ratio, double x);

}  // namespace doubleSmearing
