#pragma once
// Integer powers for the inner loops of radial transforms and overlaps:
// small exponents are explicit products, which the compiler keeps inline.

#include <cmath>
#include <complex>

//! base^exp; explicit products for exp up to 9, the general power above
inline double optPosIntPow(double base, unsigned exp) {
  const double x = base;
  switch (exp) {
    case 0: return 1.0;
    case 1: return x;
    case 2: return x * x;
    case 3: return x * (x * x);
    case 4: return (x * x) * (x * x);
    case 5: return (x * (x * x)) * (x * x);
    case 6: return (x * (x * x)) * (x * (x * x));
    case 7: {
      const double x3 = (x * x) * x;
      return (x * x3) * x3;
    }
    case 8: {
      const double x2 = x * x;
      const double x4 = x2 * x2;
      return x4 * x4;
    }
    case 9: {
      const double x2 = x * x;
      const double x4 = x2 * x2;
      return (x * x4) * x4;
    }
    default: return std::pow(base, exp);
  }
}

//! base^(exp + 1/2)
inline double optPosIntPlusHalfPow(double base, unsigned exp) { return std::sqrt(base) * optPosIntPow(base, exp); }

//! base^exp for any integer exp; 1/base^(-exp) for a negative one
inline double optIntPow(double base, int exp) {
  if (exp >= 0) return optPosIntPow(base, static_cast<unsigned>(exp));
  // -exp computed in unsigned arithmetic, so the most negative int stays defined
  return 1.0 / optPosIntPow(base, 0u - static_cast<unsigned>(exp));
}

//! (-1)^exp: +1 for even exp, -1 for odd exp, negative exponents alike
inline double minusOnePow(int exp) { return (exp % 2 == 0) ? 1.0 : -1.0; }

//! (-i)^exp: 1, -i, -1, +i for exp mod 4 = 0, 1, 2, 3; -i has real part -0.0 and -1 imaginary part -0.0
inline std::complex<double> complexMinusIPow(unsigned exp) {
  switch (exp % 4) {
    case 0: return {1.0, 0.0};
    case 1: return {-0.0, -1.0};
    case 2: return {-1.0, -0.0};
    default: return {0.0, 1.0};
  }
}
