// The symmetry a structure shows: the number of its rotations against the point groups of
// known crystals, and the stars of k-points on a full grid against the orbits the cubic
// group gives in Cartesian coordinates.

#include "common/crystalSymmetry.h"

#include "common/Crystal.h"
#include "support/cubicGroup.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Structure {
  Eigen::Matrix3d lattice;  //!< vectors as columns, Angstrom
  std::vector<Eigen::Vector3d> positions;
  std::vector<int> kinds;
};

Eigen::Matrix3d columns(const Eigen::Vector3d& a1, const Eigen::Vector3d& a2, const Eigen::Vector3d& a3) {
  Eigen::Matrix3d m;
  m << a1, a2, a3;
  return m;
}

//! the primitive fcc cell of cubic edge a
Eigen::Matrix3d fccCell(double a) {
  return 0.5 * a * columns({0, 1, 1}, {1, 0, 1}, {1, 1, 0});
}

//! diamond (kinds 0, 0) or zincblende (kinds 0, 1) in the primitive fcc cell
Structure diamond(int secondKind = 0) {
  return {fccCell(5.43), {Eigen::Vector3d::Zero(), Eigen::Vector3d::Constant(0.25)}, {0, secondKind}};
}

Structure bccIron() {
  return {0.5 * 2.87 * columns({-1, 1, 1}, {1, -1, 1}, {1, 1, -1}), {Eigen::Vector3d::Zero()}, {0}};
}

Structure hcp() {
  const double a = 2.51, c = 4.07;
  return {columns({a, 0, 0}, {-0.5 * a, 0.5 * std::sqrt(3.0) * a, 0}, {0, 0, c}),
          {Eigen::Vector3d(1.0 / 3, 2.0 / 3, 0.25), Eigen::Vector3d(2.0 / 3, 1.0 / 3, 0.75)},
          {0, 0}};
}

//! diamond in its cubic cell, repeated n times along each axis (8 n^3 atoms)
Structure diamondSupercell(int n) {
  const std::vector<Eigen::Vector3d> basis = {{0, 0, 0},         {0, 0.5, 0.5},     {0.5, 0, 0.5},
                                              {0.5, 0.5, 0},     {0.25, 0.25, 0.25}, {0.25, 0.75, 0.75},
                                              {0.75, 0.25, 0.75}, {0.75, 0.75, 0.25}};
  Structure s{5.43 * n * Eigen::Matrix3d::Identity(), {}, {}};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        for (const Eigen::Vector3d& b : basis) {
          s.positions.push_back((b + Eigen::Vector3d(i, j, k)) / n);
          s.kinds.push_back(0);
        }
  return s;
}

struct CountCase {
  std::string what;
  std::function<Structure()> structure;
  size_t operations;
};

class SymmetryOperationCount : public ::testing::TestWithParam<CountCase> {};

}  // namespace

TEST_P(SymmetryOperationCount, IsTheOrderOfTheCrystalsPointGroup) {
  const Structure s = GetParam().structure();
  const std::vector<SymmetryOperation> operations = crystalSymmetryOperations(s.lattice, s.positions, s.kinds);
  EXPECT_EQ(operations.size(), GetParam().operations);
  ASSERT_FALSE(operations.empty());
  EXPECT_EQ(operations.front().rotation, Eigen::Matrix3i::Identity());
  // each one is a rotation of the Cartesian space and takes every atom onto one of its kind
  const Eigen::Matrix3d inverse = s.lattice.inverse();
  for (const SymmetryOperation& operation : operations) {
    const Eigen::Matrix3d r = s.lattice * operation.rotation.cast<double>() * inverse;
    EXPECT_TRUE((r.transpose() * r).isApprox(Eigen::Matrix3d::Identity(), 1e-4)) << operation.rotation;
    for (size_t i = 0; i < s.positions.size(); ++i) {
      const Eigen::Vector3d image = operation.rotation.cast<double>() * s.positions[i] + operation.translation;
      bool found = false;
      for (size_t j = 0; j < s.positions.size() && !found; ++j) {
        Eigen::Vector3d apart = image - s.positions[j];
        apart = apart.array() - apart.array().round();
        found = s.kinds[i] == s.kinds[j] && apart.cwiseAbs().maxCoeff() <= 1e-5;
      }
      EXPECT_TRUE(found) << "atom " << i << " under\n" << operation.rotation;
    }
  }
  // the rotations are distinct and form a group
  std::set<std::vector<int>> rotations;
  for (const SymmetryOperation& operation : operations)
    rotations.insert(std::vector<int>(operation.rotation.data(), operation.rotation.data() + 9));
  EXPECT_EQ(rotations.size(), operations.size());
  for (const SymmetryOperation& x : operations)
    for (const SymmetryOperation& y : operations) {
      const Eigen::Matrix3i product = x.rotation * y.rotation;
      EXPECT_EQ(rotations.count(std::vector<int>(product.data(), product.data() + 9)), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    KnownCrystals, SymmetryOperationCount,
    ::testing::Values(
        CountCase{"DiamondSilicon", [] { return diamond(); }, 48},
        CountCase{"BccIron", bccIron, 48},
        CountCase{"Hcp", hcp, 24},
        // two elements on the diamond sites: inversion exchanges them, so half the group is left
        CountCase{"Zincblende", [] { return diamond(1); }, 24},
        CountCase{"RockSalt",
                  [] {
                    return Structure{fccCell(5.64), {Eigen::Vector3d::Zero(), Eigen::Vector3d::Constant(0.5)}, {0, 1}};
                  },
                  48},
        CountCase{"SimpleCubicLatticeWithoutAtoms", [] { return Structure{3.0 * Eigen::Matrix3d::Identity(), {}, {}}; },
                  48},
        // stretched along the cubic c axis, diamond keeps the group of a tetragonal prism, 4/mmm
        CountCase{"TetragonallyStrainedDiamond",
                  [] {
                    Structure s = diamondSupercell(1);
                    s.lattice(2, 2) *= 1.02;
                    return s;
                  },
                  16},
        // one atom moved by 1e-3 of the cell: only the rotations about the line through both
        // atoms are left, 3m
        CountCase{"DistortedDiamond",
                  [] {
                    Structure s = diamond();
                    s.positions[1] += Eigen::Vector3d::Constant(1e-3);
                    return s;
                  },
                  12},
        // moved by 2e-6 of the cell, within what the DFT programs take as symmetric
        CountCase{"DiamondWithinThePositionTolerance",
                  [] {
                    Structure s = diamond();
                    s.positions[1] += Eigen::Vector3d(2e-6, -2e-6, 1e-6);
                    return s;
                  },
                  48},
        // the origin shifted, the atoms listed the other way round and wrapped by a lattice vector
        CountCase{"DiamondShiftedAndPermuted",
                  [] {
                    Structure s = diamond();
                    const Eigen::Vector3d shift(0.1, 0.27, -0.33);
                    s.positions = {Eigen::Vector3d::Constant(0.25) + shift + Eigen::Vector3d(1, 0, -1), shift};
                    return s;
                  },
                  48},
        // the same lattice vectors in another order and sign: the group is the crystal's
        CountCase{"DiamondInAnotherSettingOfItsCell",
                  [] {
                    Structure s = diamond();
                    s.lattice = columns(s.lattice.col(1), -s.lattice.col(0), s.lattice.col(2) + s.lattice.col(0));
                    const Eigen::Vector3d second =
                        columns({0, 1, 0}, {-1, 0, 0}, {1, 0, 1}).inverse() * Eigen::Vector3d::Constant(0.25);
                    s.positions = {Eigen::Vector3d::Zero(), second};
                    return s;
                  },
                  48},
        // the 216-atom cell: its 26 inner translations are no rotations of their own
        CountCase{"DiamondSupercellOf216Atoms", [] { return diamondSupercell(3); }, 48}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.what; });

namespace {

//! the n x n x n grid (fractional, from Gamma)
std::vector<Eigen::Vector3d> fullGrid(int n) {
  std::vector<Eigen::Vector3d> grid;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) grid.emplace_back(Eigen::Vector3d(i, j, k) / n);
  return grid;
}

//! star sizes, sorted
std::vector<size_t> starSizes(const std::vector<size_t>& stars) {
  std::map<size_t, size_t> count;
  for (const size_t s : stars) ++count[s];
  std::vector<size_t> sizes;
  for (const auto& entry : count) sizes.push_back(entry.second);
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

}  // namespace

// The 4 x 4 x 4 grid of the fcc reciprocal lattice from Gamma falls into the stars of
// Gamma (1), X (3), L (4), two of six, one of eight, one of twelve and one of 24 points;
// which point lies in which star follows from the cubic group acting on Cartesian vectors.
TEST(KpointStars, OfTheFullFccGridAreTheOrbitsOfTheCubicGroup) {
  const Structure s = diamond();
  const std::vector<Eigen::Vector3d> grid = fullGrid(4);
  const std::vector<size_t> stars =
      kpointStars(grid, crystalSymmetryOperations(s.lattice, s.positions, s.kinds), true);
  ASSERT_EQ(stars.size(), grid.size());
  EXPECT_EQ(starSizes(stars), (std::vector<size_t>{1, 3, 4, 6, 6, 8, 12, 24}));
  // reciprocal vectors as columns (a_i . b_j = delta_ij)
  const Eigen::Matrix3d reciprocal = s.lattice.inverse().transpose();
  for (size_t p = 0; p < grid.size(); ++p)
    for (size_t q = 0; q < grid.size(); ++q) {
      bool related = false;
      for (const Eigen::Matrix3d& g : cubicGroup()) {
        Eigen::Vector3d apart = reciprocal.inverse() * g * reciprocal * grid[p] - grid[q];
        apart = apart.array() - apart.array().round();
        related = related || apart.cwiseAbs().maxCoeff() < 1e-9;
      }
      EXPECT_EQ(stars[p] == stars[q], related) << "k-points " << p << " and " << q;
    }
}

// Without inversion, zincblende relates k and -k only through time reversal.
TEST(KpointStars, TimeReversalJoinsWhatACrystalWithoutInversionLeavesApart) {
  const Structure s = diamond(1);
  const std::vector<Eigen::Vector3d> grid = fullGrid(4);
  const std::vector<SymmetryOperation> operations = crystalSymmetryOperations(s.lattice, s.positions, s.kinds);
  EXPECT_EQ(starSizes(kpointStars(grid, operations, true)), (std::vector<size_t>{1, 3, 4, 6, 6, 8, 12, 24}));
  const std::vector<size_t> alone = kpointStars(grid, operations, false);
  EXPECT_GT(starSizes(alone).size(), 8u);
  // (1/4, 1/4, 1/4), an L-direction point, and its inverse
  EXPECT_NE(alone[1 * 16 + 1 * 4 + 1], alone[3 * 16 + 3 * 4 + 3]);
}

// vasprun.xml prints k-points with eight decimals: 1/3 as 0.33333333, 2/3 as 0.66666667. A
// point 1e-7 away from an image of another is no image of it.
TEST(KpointStars, PointsPrintedWithEightDecimalsFindTheirImages) {
  const Structure s = hcp();
  const std::vector<Eigen::Vector3d> printed = {{0.33333333, 0.33333333, 0.0}, {0.66666667, 0.66666667, 0.0},
                                                {-0.33333333, 0.66666667, 0.0}, {0.25, 0.0, 0.0}, {0.0, 0.25, 0.0},
                                                {0.0, 0.2500001, 0.0}};
  const std::vector<size_t> stars =
      kpointStars(printed, crystalSymmetryOperations(s.lattice, s.positions, s.kinds), true);
  EXPECT_EQ(stars, (std::vector<size_t>{0, 0, 0, 3, 3, 5}));
}

TEST(SymmetryOperations, NeedAKindForEveryAtom) {
  const Structure s = diamond();
  EXPECT_THROW(crystalSymmetryOperations(s.lattice, s.positions, {0}), std::invalid_argument);
}

namespace {

//! a cubic cell of edge 3.6 A with atoms of one element on the fcc sites; those at (1/2, 0, 1/2)
//! and (0, 1/2, 1/2) hold a data set of their own where dataSets says so
class CubicCellOfFourAtoms : public Crystal {
 public:
  explicit CubicCellOfFourAtoms(bool twoDataSets) {
    _unitCell = boost::make_shared<UnitCell>();
    _unitCell->setLatticeReal(3.6 * Eigen::Matrix3d::Identity());
    const std::vector<Eigen::Vector3d> sites = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
    for (size_t a = 0; a < sites.size(); ++a) {
      addAtom(boost::make_shared<Atom>(static_cast<int>(a), "cu", sites[a], _unitCell));
      const bool other = twoDataSets && a >= 2;
      _dataSetValencesOfAtoms.emplace_back(other ? "Cu.semicore.xml" : "Cu.xml", std::set<std::string>{"4s", "3d"});
    }
  }
};

}  // namespace

// One data set on every site: the fcc crystal, whose rotations take the X point (0, 0, 1/2) of
// the cubic cell onto (1/2, 0, 0) and (0, 1/2, 0). Two data sets single out the z axis, as the
// calculation did, and leave that point a star of its own.
TEST(KpointStars, OfACrystalKeepAtomsOfOtherDataSetsApart) {
  const std::vector<Eigen::Vector3d> points = {{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}};
  EXPECT_EQ(kpointStarsOf(CubicCellOfFourAtoms(false), points), (std::vector<size_t>{0, 0, 0}));
  EXPECT_EQ(kpointStarsOf(CubicCellOfFourAtoms(true), points), (std::vector<size_t>{0, 0, 2}));
}

namespace {

//! the 2 x 2 x 2 grid shifted by half a step, with the images of its points under the rotations
//! of the operations added, each point once (fractional coordinates wrapped into [0, 1))
std::vector<Eigen::Vector3d> shiftedGridWithImages(const std::vector<SymmetryOperation>& operations) {
  std::vector<Eigen::Vector3d> points;
  const auto listed = [&](const Eigen::Vector3d& k) {
    return std::any_of(points.begin(), points.end(), [&](const Eigen::Vector3d& p) {
      Eigen::Vector3d apart = p - k;
      apart = apart.array() - apart.array().round();
      return apart.cwiseAbs().maxCoeff() < 1e-9;
    });
  };
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < 2; ++l) {
        const Eigen::Vector3d k = (Eigen::Vector3d(i, j, l).array() + 0.5) / 2.0;
        for (const SymmetryOperation& operation : operations) {
          Eigen::Vector3d image = operation.rotation.transpose().cast<double>() * k;
          image = image.array() - image.array().floor();
          if (!listed(image)) points.push_back(image);
        }
      }
  return points;
}

}  // namespace

// pw.x's nosym_evc: a shifted grid of the hcp lattice with the images of its points under the
// hexagonal rotations, all of one weight, is no grid, but no point of it stands for another. With
// one point left out, or one weight changed by a per cent, the set is no longer symmetric; nor is
// the shifted grid alone, whose rotated points are missing.
TEST(SymmetricKpointSets, AreThoseEveryRotationMapsOntoThemselvesWeightsAndAll) {
  const Structure s = hcp();
  const std::vector<SymmetryOperation> operations = crystalSymmetryOperations(s.lattice, s.positions, s.kinds);
  const std::vector<Eigen::Vector3d> images = shiftedGridWithImages(operations);
  ASSERT_GT(images.size(), 8u);
  const std::vector<double> equal(images.size(), 1.0 / static_cast<double>(images.size()));
  EXPECT_TRUE(isSymmetricKpointSet(images, equal, operations, 1e-3));

  std::vector<Eigen::Vector3d> oneLess(images.begin() + 1, images.end());
  EXPECT_FALSE(isSymmetricKpointSet(oneLess, std::vector<double>(oneLess.size(), 1.0), operations, 1e-3));
  std::vector<double> changed = equal;
  changed[0] *= 1.01;
  EXPECT_FALSE(isSymmetricKpointSet(images, changed, operations, 1e-3));

  const std::vector<Eigen::Vector3d> gridAlone = shiftedGridWithImages({SymmetryOperation{}});
  ASSERT_EQ(gridAlone.size(), 8u);
  EXPECT_FALSE(isSymmetricKpointSet(gridAlone, std::vector<double>(8, 1.0), operations, 1e-3));
}

// The 4 x 4 x 4 fcc grid: whole, or halved by time reversal (a point of its inverse's pair
// weighing twice one that is its own inverse), every rotation maps it onto itself; reduced by
// the point group to one point per star, weighted by the star's size, it is not symmetric.
TEST(SymmetricKpointSets, HoldTheHalfGridOfTimeReversalButNotTheReducedOne) {
  const Structure s = diamond();
  const std::vector<SymmetryOperation> operations = crystalSymmetryOperations(s.lattice, s.positions, s.kinds);
  const std::vector<Eigen::Vector3d> grid = fullGrid(4);
  EXPECT_TRUE(isSymmetricKpointSet(grid, std::vector<double>(grid.size(), 1.0), operations, 1e-3));

  std::vector<Eigen::Vector3d> half;
  std::vector<double> halfWeights;
  const auto steps = [](const Eigen::Vector3d& k) {
    Eigen::Vector3i n;
    for (int axis = 0; axis < 3; ++axis) n(axis) = static_cast<int>(std::lround(4.0 * k(axis))) & 3;
    return n;
  };
  std::set<std::vector<int>> taken;
  for (const Eigen::Vector3d& k : grid) {
    const Eigen::Vector3i n = steps(k);
    const Eigen::Vector3i inverse = steps(-k);
    if (taken.count({inverse(0), inverse(1), inverse(2)}) != 0) continue;
    taken.insert({n(0), n(1), n(2)});
    half.push_back(k);
    halfWeights.push_back(n == inverse ? 1.0 : 2.0);
  }
  ASSERT_LT(half.size(), grid.size());
  EXPECT_TRUE(isSymmetricKpointSet(half, halfWeights, operations, 1e-3));

  const std::vector<size_t> stars = kpointStars(grid, operations, true);
  std::vector<Eigen::Vector3d> reduced;
  std::vector<double> reducedWeights;
  for (size_t k = 0; k < grid.size(); ++k) {
    if (stars[k] != k) continue;
    reduced.push_back(grid[k]);
    reducedWeights.push_back(static_cast<double>(std::count(stars.begin(), stars.end(), k)));
  }
  ASSERT_EQ(reduced.size(), 8u);
  EXPECT_FALSE(isSymmetricKpointSet(reduced, reducedWeights, operations, 1e-3));
}
