#include "PAW/reducedKpointGrid.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <unordered_set>

#include "LCAO/bondAliasing.h"

namespace {

//! a point merged with its inverse weighs twice a point that is its own inverse; a reduction
//! by a symmetry besides time reversal merges three points or more into one. The margin
//! covers weights printed with few digits.
constexpr double timeReversalWeightRatio = 2.5;
//! how far the difference of two fractional k-points may lie from a difference of grid
//! points: ABINIT prints k-points with four decimals, each within half a unit of the last
constexpr double printedDifferenceTolerance = 1.1e-4;
constexpr double equalWeightTolerance = equalKpointWeightTolerance;

//! the grid N1 x N2 x N3 on which the k-points lie: the one found for exact coordinates,
//! else the one found within the printing tolerance (which, for grids of over some 60
//! divisions, a smaller denominator can meet first); none beyond maximumAliasingGridDivisions
//! points per axis
std::optional<Eigen::Vector3i> gridOf(const std::vector<Eigen::Vector3d>& points) {
  if (const std::optional<Eigen::Vector3i> exact = kpointGridOf(points)) return exact;
  return kpointGridOf(points, printedDifferenceTolerance);
}

//! the whole steps of the grid from origin to k (fractional), each wrapped into [0, n);
//! none when k lies between grid points
std::optional<Eigen::Vector3i> gridSteps(const Eigen::Vector3d& k, const Eigen::Vector3d& origin,
                                         const Eigen::Vector3i& grid) {
  Eigen::Vector3i steps;
  for (int axis = 0; axis < 3; ++axis) {
    const double exact = (k(axis) - origin(axis)) * grid(axis);
    const double nearest = std::round(exact);
    if (std::abs(exact - nearest) > grid(axis) * printedDifferenceTolerance) return std::nullopt;
    const long n = grid(axis);
    steps(axis) = static_cast<int>(((static_cast<long>(nearest) % n) + n) % n);
  }
  return steps;
}

Eigen::Vector3i wrapped(const Eigen::Vector3i& steps, const Eigen::Vector3i& grid) {
  Eigen::Vector3i w;
  for (int axis = 0; axis < 3; ++axis) w(axis) = ((steps(axis) % grid(axis)) + grid(axis)) % grid(axis);
  return w;
}

long keyOf(const Eigen::Vector3i& steps, const Eigen::Vector3i& grid) {
  return (static_cast<long>(steps(0)) * grid(1) + steps(1)) * grid(2) + steps(2);
}

//! true when the grid points (steps wrapped into the grid, distinct, the origin among them)
//! are closed under sums, and so under differences: a finite set of translations that adds
//! up to itself is a group. The group the points generate is built coset by coset and given
//! up on as soon as it leaves the set, so the work stays proportional to the set's size.
bool isSubgroup(const std::vector<Eigen::Vector3i>& points, const Eigen::Vector3i& grid) {
  std::unordered_set<long> members;
  for (const Eigen::Vector3i& p : points) members.insert(keyOf(p, grid));
  std::vector<Eigen::Vector3i> generated = {Eigen::Vector3i::Zero()};
  std::unordered_set<long> inGenerated = {keyOf(Eigen::Vector3i::Zero(), grid)};
  if (members.count(keyOf(Eigen::Vector3i::Zero(), grid)) == 0) return false;
  for (const Eigen::Vector3i& p : points) {
    if (inGenerated.count(keyOf(p, grid)) != 0) continue;
    const std::vector<Eigen::Vector3i> base = generated;
    for (Eigen::Vector3i multiple = p; inGenerated.count(keyOf(multiple, grid)) == 0;
         multiple = wrapped(multiple + p, grid)) {
      for (const Eigen::Vector3i& h : base) {
        const Eigen::Vector3i sum = wrapped(h + multiple, grid);
        const long key = keyOf(sum, grid);
        if (members.count(key) == 0) return false;
        generated.push_back(sum);
        inGenerated.insert(key);
      }
    }
  }
  return generated.size() == members.size();
}

struct WeightedKpoints {
  std::vector<Eigen::Vector3d> points;
  std::vector<double> weights;
};

//! true when the points, all of one weight (a point listed twice weighs double), differ from
//! the first by the members of a group modulo reciprocal lattice vectors: the set is a grid
//! of the reciprocal lattice, or one shifted as a whole, and samples the zone evenly
bool isEvenlyWeightedShiftedGroup(const WeightedKpoints& set) {
  const std::optional<Eigen::Vector3i> grid = gridOf(set.points);
  if (!grid) return false;
  std::map<long, double> weightOf;
  std::map<long, Eigen::Vector3i> pointOf;
  for (std::size_t k = 0; k < set.points.size(); ++k) {
    const std::optional<Eigen::Vector3i> steps = gridSteps(set.points[k], set.points.front(), *grid);
    if (!steps) return false;
    const long key = keyOf(*steps, *grid);
    weightOf[key] += set.weights[k];
    pointOf[key] = *steps;
  }
  double lightest = weightOf.begin()->second;
  double heaviest = lightest;
  for (const auto& entry : weightOf) {
    lightest = std::min(lightest, entry.second);
    heaviest = std::max(heaviest, entry.second);
  }
  if (heaviest > (1.0 + equalWeightTolerance) * lightest) return false;
  std::vector<Eigen::Vector3i> fromFirst;
  for (const auto& entry : pointOf) fromFirst.push_back(entry.second);
  return isSubgroup(fromFirst, *grid);
}

//! the set with every point whose inverse it lacks split into the point and its inverse, each
//! of half the weight: what the points stand for under time reversal. None when the points
//! and their inverses lie on no common grid.
std::optional<WeightedKpoints> unfoldedByTimeReversal(const WeightedKpoints& set) {
  std::vector<Eigen::Vector3d> withInverses = set.points;
  for (const Eigen::Vector3d& k : set.points) withInverses.push_back(-k);
  const std::optional<Eigen::Vector3i> grid = gridOf(withInverses);
  if (!grid) return std::nullopt;
  const Eigen::Vector3d& origin = set.points.front();
  std::set<long> listed;
  for (const Eigen::Vector3d& k : set.points) {
    const std::optional<Eigen::Vector3i> steps = gridSteps(k, origin, *grid);
    if (!steps) return std::nullopt;
    listed.insert(keyOf(*steps, *grid));
  }
  WeightedKpoints unfolded;
  for (std::size_t k = 0; k < set.points.size(); ++k) {
    const Eigen::Vector3d& point = set.points[k];
    const std::optional<Eigen::Vector3i> steps = gridSteps(point, origin, *grid);
    const std::optional<Eigen::Vector3i> inverseSteps = gridSteps(-point, origin, *grid);
    if (!steps || !inverseSteps) return std::nullopt;
    const long inverseKey = keyOf(*inverseSteps, *grid);
    if (inverseKey == keyOf(*steps, *grid) || listed.count(inverseKey) != 0) {
      unfolded.points.push_back(point);
      unfolded.weights.push_back(set.weights[k]);
    } else {
      unfolded.points.insert(unfolded.points.end(), {point, Eigen::Vector3d(-point)});
      unfolded.weights.insert(unfolded.weights.end(), 2, 0.5 * set.weights[k]);
    }
  }
  return unfolded;
}

}  // namespace

bool isSymmetryReducedGrid(const std::vector<Eigen::Vector3d>& kpointsFrac, const std::vector<double>& weights) {
  WeightedKpoints set;
  for (std::size_t k = 0; k < kpointsFrac.size() && k < weights.size(); ++k) {
    if (!(weights[k] > 0.0)) continue;
    set.points.push_back(kpointsFrac[k]);
    set.weights.push_back(weights[k]);
  }
  if (set.points.empty()) return false;
  if (!gridOf(set.points)) {
    const auto [lightest, heaviest] = std::minmax_element(set.weights.begin(), set.weights.end());
    return *heaviest > timeReversalWeightRatio * *lightest;
  }
  // Whole as it stands (a shifted grid need not hold the inverses of its points), or whole
  // once time reversal has given back the inverses that a halved set leaves out.
  if (isEvenlyWeightedShiftedGroup(set)) return false;
  const std::optional<WeightedKpoints> unfolded = unfoldedByTimeReversal(set);
  return !(unfolded && isEvenlyWeightedShiftedGroup(*unfolded));
}

bool isWholeKpointGrid(const std::vector<Eigen::Vector3d>& kpointsFrac) {
  if (kpointsFrac.empty()) return false;
  return isEvenlyWeightedShiftedGroup({kpointsFrac, std::vector<double>(kpointsFrac.size(), 1.0)});
}
