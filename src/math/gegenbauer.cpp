/*
 * Evaluates C_n^alpha(z) by summing the explicit series term by term, m running from 0 to n/2,
 * with Boost's gamma and factorial functions. Negative n gives 0.
 */
#include "math/gegenbauer.h"

#include <boost/math/special_functions/factorials.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>

double gegenbauer_polynomial_AbramowithStegun(int n, double alpha, double z) {
  if (n < 0) return 0.0;
  double sum = 0.0;
  for (int m = 0; m <= n / 2; ++m) {
    const double sign = (m % 2 == 0) ? 1.0 : -1.0;
    const double term = (sign * boost::math::tgamma(alpha + n - m)) * std::pow(2.0 * z, n - 2 * m);
    sum += term / (boost::math::factorial<double>(static_cast<unsigned>(m)) *
                   boost::math::factorial<double>(static_cast<unsigned>(n - 2 * m)));
  }
  return sum / boost::math::tgamma(alpha);
}
