#pragma once
// The Bloch sum of a function centred at one site, taken at one point:
//   sum_t exp(2 pi i k.t) f(A (d - t)),   |A (d - t)| < cut-off,
// over every lattice translation t that brings the site within the cut-off of the
// point, in any cell; d is the point minus the site (fractional), A the lattice
// (columns in Angstrom). Both the plots of the local basis and the augmentation of
// the plane-wave plots need it.

#include <Eigen/Core>

#include <cmath>
#include <complex>

#include "common/constants.h"
#include "math/latticeBox.h"

//! the sum above; term(v, length) gives f at the Cartesian vector v of the given length.
//! At Gamma the phases are 1 and are not multiplied in.
template <class Term>
std::complex<double> blochImageSum(const Eigen::Matrix3d& lattice, const Eigen::Vector3d& distanceFrac,
                                   double cutOffRadius, const Eigen::Vector3d& kFrac, bool atGamma, Term term) {
  std::complex<double> sum = 0.0;
  // |A (d - t)| < r is |A (t - d)| < r
  const LatticeBox box = latticeBoxWithin(lattice, cutOffRadius, -distanceFrac);
  // a radius that is no finite length (refused before any plot) holds no image to sum
  if (!(box.count() > 0.0) || !std::isfinite(box.count())) return sum;
  const Eigen::Array3i lower = box.lower.cast<int>(), upper = box.upper.cast<int>();
  for (int a = lower(0); a <= upper(0); ++a) {
    for (int b = lower(1); b <= upper(1); ++b) {
      for (int c = lower(2); c <= upper(2); ++c) {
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
