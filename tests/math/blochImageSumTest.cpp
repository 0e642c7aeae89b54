// The Bloch sum of one site's function at a point, against a brute-force sum over a far
// larger box of translations, in common and in strongly oblique cells, at points
// inside and far outside the home cell.

#include "math/blochImageSum.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <vector>

#include "math/latticeCells.h"

TEST(BlochImageSum, TakesEveryImageWithinTheCutOffInAnyCellAndAtAnyPoint) {
  const double radius = 9.0;
  const auto term = [](const Eigen::Vector3d& v, double length) {
    return std::complex<double>(std::exp(-0.3 * length) * (1.0 + v(0)), 0.0);
  };
  const Eigen::Vector3d k(0.13, -0.31, 0.27);
  const std::vector<Eigen::Vector3d> points = {Eigen::Vector3d(0.2, 0.7, 0.4), Eigen::Vector3d(7.3, -6.1, 0.4),
                                               Eigen::Vector3d(-0.5, 0.5, 12.25)};
  for (const latticecells::Cell& cell : latticecells::cells()) {
    for (const Eigen::Vector3d& d : points) {
      std::complex<double> truth = 0.0;
      const int searched = 45;
      for (int a = -searched; a <= searched; ++a)
        for (int b = -searched; b <= searched; ++b)
          for (int c = -searched; c <= searched; ++c) {
            const Eigen::Vector3d t(a, b, c);
            const Eigen::Vector3d v = cell.lattice * (d - t);
            if (v.norm() < radius) truth += term(v, v.norm()) * std::polar(1.0, twoPi * k.dot(t));
          }
      ASSERT_GT(std::abs(truth), 1e-3) << cell.name;
      const std::complex<double> sum = blochImageSum(cell.lattice, d, radius, k, false, term);
      EXPECT_LT(std::abs(sum - truth), 1e-12 * std::abs(truth)) << cell.name << ", d = " << d.transpose();
    }
  }
}
