#pragma once
// The occupation functions of the smearings written out from their published formulas, apart
// from the program, for tests that hold the program's extremes and inversions against them.

#include <cmath>

namespace smearingWrittenOut {

//! Methfessel-Paxton of the given order: the Hermite polynomials of odd degree by their
//! recursion, the coefficients (-1)^n / (n! 4^n sqrt(pi))
inline double methfesselPaxton(int order, double x) {
  const double pi = 3.14159265358979323846;
  double sum = 0.5 * std::erfc(x);
  double a = 1.0 / std::sqrt(pi);
  for (int n = 1; n <= order; ++n) {
    a *= -1.0 / (4.0 * n);
    double h0 = 1.0, h1 = 2.0 * x;
    for (int k = 1; k < 2 * n - 1; ++k) {
      const double h2 = 2.0 * x * h1 - 2.0 * k * h0;
      h0 = h1;
      h1 = h2;
    }
    sum += a * h1 * std::exp(-x * x);
  }
  return sum;
}

//! ABINIT's occopt 4 and 5: the delta (3/2 - x^2)(1 + a x) exp(-x^2) / sqrt(pi) integrated
inline double coldWithParameter(double a, double x) {
  const double pi = 3.14159265358979323846;
  const double g = std::exp(-x * x) / (2.0 * std::sqrt(pi));
  return 0.5 * std::erfc(x) - x * g - a * (x * x - 0.5) * g;
}

}  // namespace smearingWrittenOut
