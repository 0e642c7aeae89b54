#include "PAW/reducedKpointGrid.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "LCAO/bondAliasing.h"

namespace {

//! a point merged with its inverse weighs twice a point that is its own inverse; a reduction
//! by a symmetry besides time reversal merges three points or more into one. The margin
//! covers weights printed with few digits.
constexpr double timeReversalWeightRatio = 2.5;
//! how near to a grid point (in units of the grid spacing) a point must lie to count as it
constexpr double gridPointTolerance = 1e-4;

//! the index of the grid point at k (fractional) on the grid through origin; -1 when k lies
//! between grid points
long gridPointIndex(const Eigen::Vector3d& k, const Eigen::Vector3d& origin, const Eigen::Vector3i& grid) {
  long index = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const double steps = (k(axis) - origin(axis)) * grid(axis);
    const double nearest = std::round(steps);
    if (std::abs(steps - nearest) > gridPointTolerance) return -1;
    const long n = grid(axis);
    const long position = ((static_cast<long>(nearest) % n) + n) % n;
    index = index * n + position;
  }
  return index;
}

}  // namespace

bool isSymmetryReducedGrid(const std::vector<Eigen::Vector3d>& kpointsFrac, const std::vector<double>& weights) {
  std::vector<Eigen::Vector3d> weighted;
  double lightest = 0.0;
  double heaviest = 0.0;
  for (std::size_t k = 0; k < kpointsFrac.size() && k < weights.size(); ++k) {
    if (!(weights[k] > 0.0)) continue;
    lightest = weighted.empty() ? weights[k] : std::min(lightest, weights[k]);
    heaviest = std::max(heaviest, weights[k]);
    weighted.push_back(kpointsFrac[k]);
  }
  if (weighted.empty()) return false;
  const std::optional<Eigen::Vector3i> grid = kpointGridOf(weighted);
  if (!grid) return heaviest > timeReversalWeightRatio * lightest;
  // Time reversal maps k onto -k: a half grid covers the whole one with the inverses.
  std::set<long> covered;
  for (const Eigen::Vector3d& k : weighted) {
    for (const Eigen::Vector3d& point : {Eigen::Vector3d(k), Eigen::Vector3d(-k)}) {
      const long index = gridPointIndex(point, weighted.front(), *grid);
      if (index >= 0) covered.insert(index);
    }
  }
  return static_cast<long>(covered.size()) < static_cast<long>(grid->prod());
}
