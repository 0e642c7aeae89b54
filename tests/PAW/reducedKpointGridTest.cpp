// A reduced grid told from the k-points and weights alone, checked on grids enumerated point
// by point: full Monkhorst-Pack grids, their halves under time reversal and their reductions
// by a rotation, each made here by brute force from the grid's points and orbits.

#include "PAW/reducedKpointGrid.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

struct WeightedPoints {
  std::vector<Eigen::Vector3d> points;
  std::vector<double> weights;
};

//! the points of an n1 x n2 x n3 grid, shifted by half a spacing along the axes of shift,
//! as integer steps of half a spacing (so that inverses stay on the same integers)
std::vector<Eigen::Vector3i> gridSteps(const Eigen::Vector3i& n, const Eigen::Vector3i& shift) {
  std::vector<Eigen::Vector3i> steps;
  for (int i = 0; i < n(0); ++i) {
    for (int j = 0; j < n(1); ++j) {
      for (int k = 0; k < n(2); ++k) steps.push_back(Eigen::Vector3i(2 * i, 2 * j, 2 * k) + shift);
    }
  }
  return steps;
}

//! the same grid point for steps that differ by whole reciprocal vectors (2 n steps)
Eigen::Vector3i wrapped(const Eigen::Vector3i& steps, const Eigen::Vector3i& n) {
  Eigen::Vector3i w;
  for (int d = 0; d < 3; ++d) w(d) = ((steps(d) % (2 * n(d))) + 2 * n(d)) % (2 * n(d));
  return w;
}

//! one point per orbit of the operations (maps of steps, the identity among them), weighted
//! by the orbit's size: the grid reduced as a DFT program reduces it
WeightedPoints reduced(const Eigen::Vector3i& n, const Eigen::Vector3i& shift,
                       const std::vector<std::function<Eigen::Vector3i(const Eigen::Vector3i&)>>& operations) {
  std::map<std::array<int, 3>, int> orbitOf;
  std::vector<std::pair<Eigen::Vector3i, int>> orbits;
  for (const Eigen::Vector3i& step : gridSteps(n, shift)) {
    const Eigen::Vector3i w = wrapped(step, n);
    if (orbitOf.count({w(0), w(1), w(2)}) != 0) continue;
    std::map<std::array<int, 3>, bool> members;
    for (const auto& operation : operations) {
      const Eigen::Vector3i image = wrapped(operation(step), n);
      members[{image(0), image(1), image(2)}] = true;
    }
    for (const auto& member : members) orbitOf[member.first] = static_cast<int>(orbits.size());
    orbits.emplace_back(step, static_cast<int>(members.size()));
  }
  WeightedPoints result;
  const double total = static_cast<double>(n.prod());
  for (const auto& orbit : orbits) {
    result.points.push_back(orbit.first.cast<double>().cwiseQuotient(2.0 * n.cast<double>()));
    result.weights.push_back(orbit.second / total);
  }
  return result;
}

Eigen::Vector3i identity(const Eigen::Vector3i& k) { return k; }
Eigen::Vector3i inverse(const Eigen::Vector3i& k) { return -k; }
//! a quarter turn about the third axis of a tetragonal lattice, and its powers
Eigen::Vector3i quarterTurn(const Eigen::Vector3i& k) { return Eigen::Vector3i(-k(1), k(0), k(2)); }
Eigen::Vector3i halfTurn(const Eigen::Vector3i& k) { return quarterTurn(quarterTurn(k)); }
Eigen::Vector3i threeQuarterTurn(const Eigen::Vector3i& k) { return quarterTurn(halfTurn(k)); }

struct GridCase {
  std::string name;
  Eigen::Vector3i n;
  Eigen::Vector3i shift;
  std::vector<std::function<Eigen::Vector3i(const Eigen::Vector3i&)>> operations;
  bool reducedBeyondTimeReversal;
};

class EnumeratedGrids : public ::testing::TestWithParam<GridCase> {};

TEST_P(EnumeratedGrids, OnlyAReductionBeyondTimeReversalIsRecognised) {
  const GridCase& c = GetParam();
  const WeightedPoints grid = reduced(c.n, c.shift, c.operations);
  EXPECT_EQ(isSymmetryReducedGrid(grid.points, grid.weights), c.reducedBeyondTimeReversal)
      << grid.points.size() << " points";
  // the order of the points is no part of the answer
  std::vector<Eigen::Vector3d> reversedPoints(grid.points.rbegin(), grid.points.rend());
  std::vector<double> reversedWeights(grid.weights.rbegin(), grid.weights.rend());
  EXPECT_EQ(isSymmetryReducedGrid(reversedPoints, reversedWeights), c.reducedBeyondTimeReversal);
}

const std::vector<std::function<Eigen::Vector3i(const Eigen::Vector3i&)>> none = {identity};
const std::vector<std::function<Eigen::Vector3i(const Eigen::Vector3i&)>> timeReversal = {identity, inverse};
const std::vector<std::function<Eigen::Vector3i(const Eigen::Vector3i&)>> rotations = {identity, quarterTurn, halfTurn,
                                                                                       threeQuarterTurn};
const std::vector<std::function<Eigen::Vector3i(const Eigen::Vector3i&)>> rotationsAndTimeReversal = {
    identity, quarterTurn, halfTurn, threeQuarterTurn, inverse,
    // Each returns a vector: an Eigen expression returned instead would refer to the turned
    // point, a temporary gone before the expression is read.
    [](const Eigen::Vector3i& k) -> Eigen::Vector3i { return -quarterTurn(k); },
    [](const Eigen::Vector3i& k) -> Eigen::Vector3i { return -halfTurn(k); },
    [](const Eigen::Vector3i& k) -> Eigen::Vector3i { return -threeQuarterTurn(k); }};

INSTANTIATE_TEST_SUITE_P(
    ReducedKpointGrid, EnumeratedGrids,
    ::testing::Values(GridCase{"Full2x2x2", {2, 2, 2}, {0, 0, 0}, none, false},
                      GridCase{"Full4x4x4", {4, 4, 4}, {0, 0, 0}, none, false},
                      GridCase{"Full3x4x5Shifted", {3, 4, 5}, {1, 1, 1}, none, false},
                      GridCase{"TimeReversalHalf3x3x3", {3, 3, 3}, {0, 0, 0}, timeReversal, false},
                      GridCase{"TimeReversalHalf4x4x4", {4, 4, 4}, {0, 0, 0}, timeReversal, false},
                      GridCase{"TimeReversalHalf4x4x2Shifted", {4, 4, 2}, {1, 1, 0}, timeReversal, false},
                      GridCase{"TimeReversalHalf6x6x1", {6, 6, 1}, {0, 0, 0}, timeReversal, false},
                      GridCase{"Rotations4x4x4", {4, 4, 4}, {0, 0, 0}, rotations, true},
                      GridCase{"RotationsAndTimeReversal4x4x4", {4, 4, 4}, {0, 0, 0}, rotationsAndTimeReversal, true},
                      GridCase{"RotationsAndTimeReversal3x3x2", {3, 3, 2}, {0, 0, 0}, rotationsAndTimeReversal, true},
                      GridCase{"RotationsAndTimeReversal4x4x4Shifted", {4, 4, 4}, {1, 1, 1},
                               rotationsAndTimeReversal, true}),
    [](const ::testing::TestParamInfo<GridCase>& info) { return info.param.name; });

TEST(ReducedKpointGrid, AGridWithoutAPointThatIsItsOwnInverseIsReduced) {
  // Gamma, the only such point of a 3 x 3 x 3 grid; any other has its inverse in the list
  WeightedPoints grid = reduced({3, 3, 3}, {0, 0, 0}, none);
  grid.points.erase(grid.points.begin());
  grid.weights.erase(grid.weights.begin());
  EXPECT_TRUE(isSymmetryReducedGrid(grid.points, grid.weights));
}

TEST(ReducedKpointGrid, OffAnyGridTheWeightsDecide) {
  // points of no grid of at most 240 divisions per axis: they lie thousandths apart
  const std::vector<Eigen::Vector3d> points = {Eigen::Vector3d(0.001, 0.0, 0.0), Eigen::Vector3d(0.5, 0.0003, 0.0)};
  EXPECT_FALSE(isSymmetryReducedGrid(points, {0.5, 0.5}));
  EXPECT_FALSE(isSymmetryReducedGrid(points, {1.0 / 3.0, 2.0 / 3.0}));
  EXPECT_TRUE(isSymmetryReducedGrid(points, {0.2, 0.8}));
}

TEST(ReducedKpointGrid, PointsOfWeightZeroDoNotCount) {
  // a full 2 x 1 x 1 grid and a band-structure point beside it
  const std::vector<Eigen::Vector3d> points = {Eigen::Vector3d::Zero(), Eigen::Vector3d(0.5, 0.0, 0.0),
                                               Eigen::Vector3d(0.125, 0.0, 0.0)};
  EXPECT_FALSE(isSymmetryReducedGrid(points, {0.5, 0.5, 0.0}));
  EXPECT_FALSE(isSymmetryReducedGrid(points, {0.0, 0.0, 0.0}));
}

}  // namespace
