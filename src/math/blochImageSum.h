#pragma once
// The Bloch sum of a function centred at one site, taken at one point:
//   sum_t exp(2 pi i k.t) f(A (d - t)),   |A (d - t)| < cut-off,
// over the lattice translations t with every component in [-range, range]; d is the
// point minus the site (fractional), A the lattice (columns in Angstrom). Both the
// plots of the local basis and the augmentation of the plane-wave plots need it.

#include <Eigen/Core>

#include <complex>

#include "common/constants.h"

//! the sum above; term(v, length) gives f at the Cartesian vector v of the given length.
//! At Gamma the phases are 1 and are not multiplied in.
template <class Term>
std::complex<double> blochImageSum(const Eigen::Matrix3d& lattice, const Eigen::Vector3d& distanceFrac, int range,
                                   double cutOffRadius, const Eigen::Vector3d& kFrac, bool atGamma, Term term) {
  std::complex<double> sum = 0.0;
  for (int a = -range; a <= range; ++a) {
    for (int b = -range; b <= range; ++b) {
      for (int c = -range; c <= range; ++c) {
        const Eigen::Vector3d translation(a, b, c);
        const Eigen::Vector3d v = lattice * (distanceFrac - translation);
        const double length = v.norm();
        if (!(length < cutOffRadius)) continue;
        std::complex<double> value = term(v, length);
        if (!atGamma) value *= std::polar(1.0, twoPi * kFrac.dot(translation));
        sum += value;
      }
    }
  }
  return sum;
}
