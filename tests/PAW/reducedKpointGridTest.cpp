// A reduced grid told from the k-points and weights alone, checked on grids enumerated point
// by point: full Monkhorst-Pack grids, their halves under time reversal and their reductions
// by a rotation, each made here by brute force from the grid's points and orbits.

#include "PAW/reducedKpointGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Sets that are no diagonal grid, each made point by point from its definition: shifted
// copies of grids, grids of a supercell of any shape, their halves under time reversal, and
// sets that sample the zone unevenly.
namespace {

//! the points (i + s1) / n1, (j + s2) / n2, (k + s3) / n3 of a grid shifted by s steps, weight 1
WeightedPoints shiftedGrid(const Eigen::Vector3i& n, const Eigen::Vector3d& s) {
  WeightedPoints set;
  for (int i = 0; i < n(0); ++i) {
    for (int j = 0; j < n(1); ++j) {
      for (int k = 0; k < n(2); ++k) {
        set.points.push_back((Eigen::Vector3d(i, j, k) + s).cwiseQuotient(n.cast<double>()));
        set.weights.push_back(1.0);
      }
    }
  }
  return set;
}

WeightedPoints unionOf(const std::vector<WeightedPoints>& parts) {
  WeightedPoints set;
  for (const WeightedPoints& part : parts) {
    set.points.insert(set.points.end(), part.points.begin(), part.points.end());
    set.weights.insert(set.weights.end(), part.weights.begin(), part.weights.end());
  }
  return set;
}

//! the k-points in [0, 1)^3 at which every vector of the supercell (columns of supercell, in
//! units of the cell's lattice vectors) has a whole phase: k . A_j whole for every column A_j.
//! Found by trying every point of the grid of |det| divisions, so they count |det|.
WeightedPoints supercellGrid(const Eigen::Matrix3i& supercell) {
  const int det = std::abs(static_cast<int>(std::lround(supercell.cast<double>().determinant())));
  WeightedPoints set;
  for (int i = 0; i < det; ++i) {
    for (int j = 0; j < det; ++j) {
      for (int k = 0; k < det; ++k) {
        const Eigen::Vector3i phases = supercell.transpose() * Eigen::Vector3i(i, j, k);
        if (phases(0) % det == 0 && phases(1) % det == 0 && phases(2) % det == 0) {
          set.points.push_back(Eigen::Vector3d(i, j, k) / det);
          set.weights.push_back(1.0);
        }
      }
    }
  }
  return set;
}

bool sameModuloLattice(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  const Eigen::Vector3d d = a - b;
  return ((d.array() - d.array().round()).abs() < 1e-9).all();
}

//! one point of every pair of opposite points, of twice the weight; a point that is its own
//! inverse keeps its weight
WeightedPoints halfUnderTimeReversal(const WeightedPoints& full) {
  WeightedPoints half;
  for (std::size_t k = 0; k < full.points.size(); ++k) {
    const Eigen::Vector3d& point = full.points[k];
    bool inverseKept = false;
    for (const Eigen::Vector3d& kept : half.points) inverseKept = inverseKept || sameModuloLattice(kept, -point);
    if (inverseKept) continue;
    half.points.push_back(point);
    half.weights.push_back(sameModuloLattice(point, -point) ? full.weights[k] : 2.0 * full.weights[k]);
  }
  return half;
}

WeightedPoints withWeights(WeightedPoints set, const std::function<double(std::size_t, double)>& weight) {
  for (std::size_t k = 0; k < set.weights.size(); ++k) set.weights[k] = weight(k, set.weights[k]);
  return set;
}

//! the points as ABINIT prints them, with four decimals
WeightedPoints withFourDecimals(WeightedPoints set) {
  for (Eigen::Vector3d& point : set.points) point = (point * 1e4).array().round() / 1e4;
  return set;
}

WeightedPoints without(WeightedPoints set, std::size_t index) {
  set.points.erase(set.points.begin() + static_cast<long>(index));
  set.weights.erase(set.weights.begin() + static_cast<long>(index));
  return set;
}

//! the 3 x 3 x 3 grid and its copy shifted by a sixth along every axis: the 54 points of a
//! 6 x 6 x 6 grid of a cell a third as large, seen from the large cubic cell
WeightedPoints gridAndSixthShiftedCopy() {
  return unionOf({shiftedGrid({3, 3, 3}, Eigen::Vector3d::Zero()),
                  shiftedGrid({3, 3, 3}, Eigen::Vector3d::Constant(0.5))});
}

//! a grid of n^3 points with the four shifts that keep an fcc crystal's sampling symmetric
WeightedPoints fourShiftFccGrid(int n) {
  return unionOf({shiftedGrid(Eigen::Vector3i::Constant(n), Eigen::Vector3d(0.5, 0.5, 0.5)),
                  shiftedGrid(Eigen::Vector3i::Constant(n), Eigen::Vector3d(0.5, 0.0, 0.0)),
                  shiftedGrid(Eigen::Vector3i::Constant(n), Eigen::Vector3d(0.0, 0.5, 0.0)),
                  shiftedGrid(Eigen::Vector3i::Constant(n), Eigen::Vector3d(0.0, 0.0, 0.5))});
}

Eigen::Matrix3i matrix(std::initializer_list<int> rowWise) {
  Eigen::Matrix3i m;
  auto value = rowWise.begin();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m(r, c) = *value++;
  return m;
}

//! equal steps from the point a to the point b, both included
WeightedPoints path(const Eigen::Vector3d& a, const Eigen::Vector3d& b, int steps) {
  WeightedPoints set;
  for (int s = 0; s <= steps; ++s) {
    set.points.push_back(a + (b - a) * s / steps);
    set.weights.push_back(1.0);
  }
  return set;
}

struct SetCase {
  std::string name;
  WeightedPoints set;
  bool uneven;
};

class SetsOfAnyShape : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetsOfAnyShape, AnEvenlyWeightedShiftedGroupCoversTheZoneAndNothingElseDoes) {
  const SetCase& c = GetParam();
  EXPECT_EQ(isSymmetryReducedGrid(c.set.points, c.set.weights), c.uneven) << c.set.points.size() << " points";
  // neither the order of the points, nor the origin of the reciprocal lattice vectors
  // they are given modulo, nor the scale of the weights is part of the answer
  std::vector<Eigen::Vector3d> moved(c.set.points.rbegin(), c.set.points.rend());
  for (std::size_t k = 0; k < moved.size(); ++k) moved[k] += Eigen::Vector3d(k % 3 == 0 ? 1.0 : 0.0, -2.0, k % 2);
  std::vector<double> scaled(c.set.weights.rbegin(), c.set.weights.rend());
  for (double& w : scaled) w /= 54.0;
  EXPECT_EQ(isSymmetryReducedGrid(moved, scaled), c.uneven);
}

INSTANTIATE_TEST_SUITE_P(
    ReducedKpointGrid, SetsOfAnyShape,
    ::testing::Values(
        SetCase{"GridAndItsCopyShiftedByASixth", gridAndSixthShiftedCopy(), false},
        SetCase{"GridAndItsCopyShiftedByASixthHalvedByTimeReversal", halfUnderTimeReversal(gridAndSixthShiftedCopy()),
                false},
        SetCase{"GridAndItsCopyShiftedByASixthWeightsOfFiveDigits",
                withWeights(halfUnderTimeReversal(gridAndSixthShiftedCopy()),
                            [](std::size_t, double w) { return std::round(w / 54.0 * 1e5) / 1e5; }),
                false},
        SetCase{"GridAndItsCopyShiftedByASixthWithFourDecimals", withFourDecimals(gridAndSixthShiftedCopy()), false},
        SetCase{"FineShiftedGrid", shiftedGrid({200, 1, 1}, Eigen::Vector3d(0.5, 0.0, 0.0)), false},
        SetCase{"FourShiftFcc2", fourShiftFccGrid(2), false},
        SetCase{"FourShiftFcc4HalvedByTimeReversal", halfUnderTimeReversal(fourShiftFccGrid(4)), false},
        SetCase{"BodyCentredSupercell", supercellGrid(matrix({-2, 2, 2, 2, -2, 2, 2, 2, -2})), false},
        SetCase{"SkewSupercellHalvedByTimeReversal",
                halfUnderTimeReversal(supercellGrid(matrix({3, 1, 0, 0, 2, 1, 1, 0, 2}))), false},
        SetCase{"GammaAndTheCornerOfTheZone",
                unionOf({shiftedGrid({1, 1, 1}, Eigen::Vector3d::Zero()),
                         shiftedGrid({1, 1, 1}, Eigen::Vector3d::Constant(0.5))}),
                false},
        // a grid shifted by a fifth of a step holds none of its inverses, and needs none
        SetCase{"GridShiftedOffItsInverses", shiftedGrid({3, 3, 3}, Eigen::Vector3d(0.2, 0.0, 0.0)), false},
        SetCase{"PathFromGamma", path(Eigen::Vector3d::Zero(), Eigen::Vector3d(0.5, 0.0, 0.5), 5), true},
        SetCase{"PathAlongAZoneFace", path(Eigen::Vector3d(0.5, 0.0, 0.0), Eigen::Vector3d(0.5, 0.5, 0.0), 4), true},
        SetCase{"GridAndACopyShiftedByAQuarterStep",
                unionOf({shiftedGrid({3, 3, 3}, Eigen::Vector3d::Zero()),
                         shiftedGrid({3, 3, 3}, Eigen::Vector3d(0.25, 0.0, 0.0))}),
                true},
        SetCase{"GridAndItsCopyShiftedByASixthLessOnePoint", without(gridAndSixthShiftedCopy(), 30), true},
        SetCase{"GridAndItsCopyShiftedByASixthLessOnePointWithFourDecimals",
                withFourDecimals(without(gridAndSixthShiftedCopy(), 30)), true},
        SetCase{"FineGridLessOnePoint", without(shiftedGrid({200, 1, 1}, Eigen::Vector3d::Zero()), 67), true},
        SetCase{"SevenfoldGridLessOnePointWithFourDecimals",
                withFourDecimals(without(shiftedGrid({7, 7, 1}, Eigen::Vector3d::Zero()), 11)), true},
        SetCase{"FourShiftFccLessOneShift",
                unionOf({shiftedGrid({2, 2, 2}, Eigen::Vector3d(0.5, 0.5, 0.5)),
                         shiftedGrid({2, 2, 2}, Eigen::Vector3d(0.5, 0.0, 0.0)),
                         shiftedGrid({2, 2, 2}, Eigen::Vector3d(0.0, 0.5, 0.0))}),
                true},
        SetCase{"GridAndItsCopyShiftedByASixthOneWeightDoubled",
                withWeights(gridAndSixthShiftedCopy(), [](std::size_t k, double w) { return k == 7 ? 2.0 * w : w; }),
                true},
        SetCase{"SupercellGridWithUnequalWeights",
                withWeights(supercellGrid(matrix({-2, 2, 2, 2, -2, 2, 2, 2, -2})),
                            [](std::size_t k, double w) { return k % 2 == 0 ? 2.0 * w : w; }),
                true}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return info.param.name; });

TEST(ReducedKpointGrid, TheSetsAreWhatTheyAreMadeToBe) {
  // 54 distinct points, the fcc four-shift grid of 2^3 holds 32, a supercell grid |det| points
  EXPECT_EQ(gridAndSixthShiftedCopy().points.size(), 54u);
  EXPECT_EQ(fourShiftFccGrid(2).points.size(), 32u);
  EXPECT_EQ(supercellGrid(matrix({-2, 2, 2, 2, -2, 2, 2, 2, -2})).points.size(), 32u);
  EXPECT_EQ(supercellGrid(matrix({3, 1, 0, 0, 2, 1, 1, 0, 2})).points.size(), 13u);
  // a time-reversal half holds Gamma and half of the 53 others... of the 54, Gamma and the
  // zone corner (1/2, 1/2, 1/2) are their own inverses
  EXPECT_EQ(halfUnderTimeReversal(gridAndSixthShiftedCopy()).points.size(), 28u);
}

}  // namespace

TEST(ReducedKpointGrid, AWholeGridIsEveryPointOfOneGridOnceAndNothingBeside) {
  const auto points = [](const Eigen::Vector3i& n, const Eigen::Vector3i& shift) {
    return reduced(n, shift, none).points;
  };
  // whole grids of any shape, shifted or not, in any order, printed with four decimals
  EXPECT_TRUE(isWholeKpointGrid(points({3, 3, 3}, {0, 0, 0})));
  EXPECT_TRUE(isWholeKpointGrid(points({2, 2, 2}, {1, 1, 1})));
  EXPECT_TRUE(isWholeKpointGrid(points({4, 2, 1}, {1, 0, 0})));
  std::vector<Eigen::Vector3d> reversed = points({3, 3, 3}, {0, 0, 0});
  std::reverse(reversed.begin(), reversed.end());
  for (Eigen::Vector3d& k : reversed) k = (k * 1e4).array().round().matrix() / 1e4;
  EXPECT_TRUE(isWholeKpointGrid(reversed));
  // a grid with a band path beside it, a point listed twice, a point missing, half a grid
  // under time reversal, and a grid reduced by symmetry are none
  std::vector<Eigen::Vector3d> withPath = points({2, 2, 2}, {1, 1, 1});
  for (double x : {0.0, 0.25, 0.5}) withPath.emplace_back(x, 0.0, x);
  EXPECT_FALSE(isWholeKpointGrid(withPath));
  std::vector<Eigen::Vector3d> twice = points({3, 3, 3}, {0, 0, 0});
  twice.push_back(twice.front());
  EXPECT_FALSE(isWholeKpointGrid(twice));
  std::vector<Eigen::Vector3d> missing = points({3, 3, 3}, {0, 0, 0});
  missing.pop_back();
  EXPECT_FALSE(isWholeKpointGrid(missing));
  EXPECT_FALSE(isWholeKpointGrid(reduced({3, 3, 3}, {0, 0, 0}, {identity, inverse}).points));
  EXPECT_FALSE(isWholeKpointGrid(reduced({4, 4, 1}, {0, 0, 0}, {identity, quarterTurn, halfTurn, threeQuarterTurn}).points));
  EXPECT_FALSE(isWholeKpointGrid({}));
}
