#include "math/latticeReduction.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

//! most steps of the reduction; a basis of three vectors of any real cell needs far
//! fewer, so the loop ends even on a basis that rounding keeps from settling
constexpr int maximumReductionSteps = 1000;

//! the Gram-Schmidt parts of the columns of b: orthogonal holds the parts orthogonal to
//! the columns before them, mu(k, j) the share of orthogonal column j in column k
void gramSchmidt(const Eigen::Matrix3d& b, Eigen::Matrix3d& orthogonal, Eigen::Matrix3d& mu) {
  mu.setIdentity();
  for (int k = 0; k < 3; ++k) {
    orthogonal.col(k) = b.col(k);
    for (int j = 0; j < k; ++j) {
      mu(k, j) = b.col(k).dot(orthogonal.col(j)) / orthogonal.col(j).squaredNorm();
      orthogonal.col(k) -= mu(k, j) * orthogonal.col(j);
    }
  }
}

}  // namespace

Eigen::Matrix3d reducedLatticeBasis(const Eigen::Matrix3d& basis) {
  // The change of basis is kept in whole numbers and the reduced vectors are formed from
  // it afresh, so that they are exact combinations rather than sums of rounded steps.
  Eigen::Matrix3d change = Eigen::Matrix3d::Identity();
  Eigen::Matrix3d reduced = basis;
  Eigen::Matrix3d orthogonal, mu;
  int k = 1;
  for (int step = 0; k < 3 && step < maximumReductionSteps; ++step) {
    for (int j = k - 1; j >= 0; --j) {
      gramSchmidt(reduced, orthogonal, mu);
      const double whole = std::round(mu(k, j));
      if (whole == 0.0) continue;
      change.col(k) -= whole * change.col(j);
      reduced = basis * change;
    }
    gramSchmidt(reduced, orthogonal, mu);
    if (orthogonal.col(k).squaredNorm() >=
        (lovaszFactor - mu(k, k - 1) * mu(k, k - 1)) * orthogonal.col(k - 1).squaredNorm()) {
      ++k;
    } else {
      change.col(k).swap(change.col(k - 1));
      reduced = basis * change;
      k = std::max(k - 1, 1);
    }
  }
  return reduced;
}

ReducedLattice::ReducedLattice(const Eigen::Matrix3d& basis)
    : _basis(reducedLatticeBasis(basis)), _inverse(_basis.inverse()) {}

Eigen::Vector3d ReducedLattice::shortestVectorOfCoset(const Eigen::Vector3d& vector) const {
  // Into the reduced cell first: what is left is at most half the basis vectors long.
  const Eigen::Vector3d whole = (_inverse * vector).array().round().matrix();
  const Eigen::Vector3d start = vector - _basis * whole;
  // A shorter vector start - L has |L| < 2 |start|, and the coordinate m_k of L is
  // B_k . L with B_k the reciprocal vector, so |m_k| <= 2 |start| |B_k|: exact in any
  // cell, and a handful of steps in a reduced one.
  long bound[3];
  for (int k = 0; k < 3; ++k) bound[k] = static_cast<long>(std::ceil(2.0 * start.norm() * _inverse.row(k).norm()));
  Eigen::Vector3d shortest = start;
  double shortestNorm = start.norm();
  for (long m3 = -bound[2]; m3 <= bound[2]; ++m3) {
    for (long m2 = -bound[1]; m2 <= bound[1]; ++m2) {
      for (long m1 = -bound[0]; m1 <= bound[0]; ++m1) {
        const Eigen::Vector3d candidate =
            start - _basis * Eigen::Vector3d(static_cast<double>(m1), static_cast<double>(m2), static_cast<double>(m3));
        const double norm = candidate.norm();
        if (norm < shortestNorm) {
          shortest = candidate;
          shortestNorm = norm;
        }
      }
    }
  }
  return shortest;
}

double ReducedLattice::shortestVectorLength() const {
  // A vector shorter than the first basis vector b has coordinates |m_k| <= |b| |B_k|.
  const double longest = _basis.col(0).norm();
  long bound[3];
  for (int k = 0; k < 3; ++k) bound[k] = static_cast<long>(std::ceil(longest * _inverse.row(k).norm()));
  double shortest = longest;
  for (long m3 = -bound[2]; m3 <= bound[2]; ++m3) {
    for (long m2 = -bound[1]; m2 <= bound[1]; ++m2) {
      for (long m1 = -bound[0]; m1 <= bound[0]; ++m1) {
        if (m1 == 0 && m2 == 0 && m3 == 0) continue;
        const Eigen::Vector3d m(static_cast<double>(m1), static_cast<double>(m2), static_cast<double>(m3));
        shortest = std::min(shortest, (_basis * m).norm());
      }
    }
  }
  return shortest;
}

double shortestDistanceBetweenSites(const Eigen::Matrix3d& lattice, const std::vector<Eigen::Vector3d>& sites,
                                    double stopBelow) {
  if (sites.empty()) return std::numeric_limits<double>::infinity();
  const ReducedLattice reduced(lattice);
  double shortest = reduced.shortestVectorLength();
  for (std::size_t i = 0; i < sites.size() && !(shortest < stopBelow); ++i) {
    for (std::size_t j = i + 1; j < sites.size() && !(shortest < stopBelow); ++j) {
      shortest = std::min(shortest, reduced.shortestVectorOfCoset(lattice * (sites[j] - sites[i])).norm());
    }
  }
  return shortest;
}
