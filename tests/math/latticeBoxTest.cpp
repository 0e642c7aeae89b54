// The box of lattice translations within a radius, against a brute-force search of a
// far larger box, in common and in strongly oblique cells.

#include "math/latticeBox.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <vector>

#include "math/latticeCells.h"

namespace {

//! lattice steps searched each way by brute force: far beyond any box of the table
constexpr int searched = 40;

//! every translation t of the large box with |A (t + d)| <= radius
std::vector<Eigen::Vector3i> bruteForceWithin(const Eigen::Matrix3d& lattice, double radius, const Eigen::Vector3d& d) {
  std::vector<Eigen::Vector3i> found;
  for (int x = -searched; x <= searched; ++x)
    for (int y = -searched; y <= searched; ++y)
      for (int z = -searched; z <= searched; ++z)
        if ((lattice * (Eigen::Vector3d(x, y, z) + d)).norm() <= radius) found.emplace_back(x, y, z);
  return found;
}

bool inBox(const LatticeBox& box, const Eigen::Vector3i& t) {
  for (int i = 0; i < 3; ++i)
    if (t(i) < box.lower(i) || t(i) > box.upper(i)) return false;
  return true;
}

}  // namespace

TEST(LatticeBox, HoldsEveryTranslationWithinTheRadiusInAnyCell) {
  const std::vector<Eigen::Vector3d> offsets = {Eigen::Vector3d::Zero(), Eigen::Vector3d(0.3, -0.7, 0.9),
                                                Eigen::Vector3d(-0.99, 0.5, 0.01), Eigen::Vector3d(1.7, -2.2, 0.4)};
  int missedByLengths = 0;
  for (const latticecells::Cell& cell : latticecells::cells()) {
    for (const double radius : {3.0, 12.0}) {
      for (const Eigen::Vector3d& d : offsets) {
        const std::vector<Eigen::Vector3i> truth = bruteForceWithin(cell.lattice, radius, d);
        ASSERT_FALSE(truth.empty()) << cell.name;
        const LatticeBox box = latticeBoxWithin(cell.lattice, radius, d);
        int largest = 0;
        for (const Eigen::Vector3i& t : truth) {
          largest = std::max(largest, t.cwiseAbs().maxCoeff());
          EXPECT_TRUE(inBox(box, t)) << cell.name << ", r = " << radius << ", d = " << d.transpose()
                                     << ": t = " << t.transpose() << " at "
                                     << (cell.lattice * (t.cast<double>() + d)).norm() << " Angstrom";
          // the box of ceil(r / |a_i|) steps, for offsets of atoms of one cell
          const Eigen::Array3d lengths = cell.lattice.colwise().norm().transpose().array();
          if (d.cwiseAbs().maxCoeff() < 1.0 &&
              (t.cast<double>().cwiseAbs().array() > (radius / lengths).ceil()).any())
            ++missedByLengths;
        }
        ASSERT_LT(largest, searched) << cell.name << ": the brute-force search is too small";
        // and no more than the planes within the radius: a box one step narrower on
        // any side would lose a translation for some offset, so only its size is bounded
        EXPECT_LE(box.count(), std::pow(2.0 * radius * cell.lattice.inverse().rowwise().norm().maxCoeff() + 2.0, 3))
            << cell.name;
      }
    }
  }
  // the table holds cells where the box from the lattice-vector lengths falls short
  EXPECT_GT(missedByLengths, 100);
}

TEST(LatticeBox, ABoxOfOffsetsHoldsTheTranslationsOfEachOffsetInIt) {
  const Eigen::Vector3d low(-0.9, -0.4, -0.75), high(0.9, 0.4, 0.75);
  const std::vector<Eigen::Vector3d> samples = {low, high, Eigen::Vector3d(-0.9, 0.4, 0.1),
                                                Eigen::Vector3d(0.35, -0.4, 0.75), Eigen::Vector3d::Zero()};
  for (const latticecells::Cell& cell : latticecells::cells()) {
    const LatticeBox box = latticeBoxWithin(cell.lattice, 7.5, low, high);
    for (const Eigen::Vector3d& d : samples) {
      for (const Eigen::Vector3i& t : bruteForceWithin(cell.lattice, 7.5, d)) {
        EXPECT_TRUE(inBox(box, t)) << cell.name << ", d = " << d.transpose() << ": t = " << t.transpose();
      }
    }
  }
}

TEST(LatticeBox, ARadiusOfZeroKeepsOnlyTheTranslationsOntoTheOffset) {
  const LatticeBox box = latticeBoxWithin(latticecells::fccLattice(5.43), 0.0, Eigen::Vector3d(0.0, -1.0, 2.0));
  EXPECT_EQ(box.count(), 1.0);
  EXPECT_EQ(box.lower(1), 1.0);
  EXPECT_EQ(box.upper(1), 1.0);
  EXPECT_EQ(box.lower(2), -2.0);
  EXPECT_EQ(latticeBoxWithin(latticecells::fccLattice(5.43), 0.0, Eigen::Vector3d(0.25, 0.5, 0.0)).count(), 0.0);
}
