// The reduced basis describes the same lattice with nearly orthogonal vectors, and the
// nearest-vector search finds the same shortest vector wherever the point lies: checked
// against the determinant, the orthogonality defect the reduction guarantees, and the
// shortest vector of a nearby copy of the point found by enumeration.

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <string>
#include <vector>

#include "math/latticeCells.h"
#include "math/latticeReduction.h"

namespace {

//! the cells of the lattice tests, their supercells of long thin k-point grids, and an
//! fcc cell described by vectors thousands of lattice constants long
std::vector<latticecells::Cell> reductionCells() {
  std::vector<latticecells::Cell> all = latticecells::cells();
  const std::vector<latticecells::Cell> base = all;
  for (const latticecells::Cell& cell : base) {
    all.push_back({cell.name + " x 240 1 1", cell.lattice * Eigen::Vector3d(240, 1, 1).asDiagonal()});
    all.push_back({cell.name + " x 1 7 240", cell.lattice * Eigen::Vector3d(1, 7, 240).asDiagonal()});
  }
  Eigen::Matrix3i far;  // determinant 1
  far << 1, 1000, 999,  //
      0, 1, 1,          //
      0, 1, 2;
  all.push_back({"fcc a2+1000a1, a3+999a1+a2+2a3", latticecells::fccLattice(5.43) * far.cast<double>()});
  return all;
}

//! the shortest of vector - L over the lattice vectors L = basis m with |m_k| <= reach
double enumeratedShortest(const Eigen::Vector3d& vector, const Eigen::Matrix3d& basis, int reach) {
  double shortest = vector.norm();
  for (int m1 = -reach; m1 <= reach; ++m1)
    for (int m2 = -reach; m2 <= reach; ++m2)
      for (int m3 = -reach; m3 <= reach; ++m3)
        shortest = std::min(shortest, (vector - basis * Eigen::Vector3d(m1, m2, m3)).norm());
  return shortest;
}

}  // namespace

TEST(LatticeReduction, ReducedBasisSpansTheSameLatticeWithinTheGuaranteedOrthogonalityDefect) {
  // Lenstra-Lenstra-Lovasz: prod |b_i| <= (1 / (delta - 1/4))^(n (n - 1) / 4) |det| in n = 3 dimensions
  const double guaranteedDefect = std::pow(1.0 / (lovaszFactor - 0.25), 1.5);
  for (const latticecells::Cell& cell : reductionCells()) {
    const Eigen::Matrix3d reduced = reducedLatticeBasis(cell.lattice);
    const Eigen::Matrix3d change = cell.lattice.inverse() * reduced;
    EXPECT_LT((change - change.array().round().matrix()).cwiseAbs().maxCoeff(), 1e-6) << cell.name;
    EXPECT_NEAR(std::abs(change.determinant()), 1.0, 1e-6) << cell.name;
    const double defect = reduced.colwise().norm().prod() / std::abs(cell.lattice.determinant());
    EXPECT_LE(defect, guaranteedDefect) << cell.name;
  }
}

TEST(LatticeReduction, ShortestVectorOfACosetIsThatOfItsNearbyCopyHoweverFarThePointLies) {
  // whole lattice steps by which the near point is moved far out
  const std::vector<Eigen::Vector3d> farSteps = {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1e5, 1e5, 1e5),
                                                 Eigen::Vector3d(-1e6, 3, 1e6), Eigen::Vector3d(7, -1e5, 0)};
  const std::vector<Eigen::Vector3d> nearPoints = {Eigen::Vector3d(0.1, 0.2, 0.3), Eigen::Vector3d(0.5, 0.5, 0.5),
                                                   Eigen::Vector3d(-0.45, 0.3, 0.9), Eigen::Vector3d(1, 0, 0)};
  for (const latticecells::Cell& cell : latticecells::cells()) {
    const ReducedLattice lattice(cell.lattice);
    for (const Eigen::Vector3d& fraction : nearPoints) {
      // the enumeration reaches 60 steps, far beyond the oblique cells' short vectors
      const Eigen::Vector3d nearPoint = cell.lattice * fraction;
      const double truth = enumeratedShortest(nearPoint, cell.lattice, 60);
      for (const Eigen::Vector3d& step : farSteps) {
        const Eigen::Vector3d farPoint = nearPoint + cell.lattice * step;
        const Eigen::Vector3d shortest = lattice.shortestVectorOfCoset(farPoint);
        EXPECT_NEAR(shortest.norm(), truth, 1e-7) << cell.name << " at " << fraction.transpose() << " + "
                                                  << step.transpose();
        // the result is itself a member of the coset
        const Eigen::Vector3d steps = cell.lattice.inverse() * (farPoint - shortest);
        EXPECT_LT((steps - steps.array().round().matrix()).cwiseAbs().maxCoeff(), 1e-6) << cell.name;
      }
    }
  }
}

TEST(LatticeReduction, ShortestDistanceBetweenSitesIsTheNearestNeighbourDistanceInEveryDescriptionOfTheCell) {
  const double a = 5.43;
  const std::vector<Eigen::Vector3d> diamond = {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0.25, 0.25, 0.25)};
  const std::vector<Eigen::Vector3d> oneSite = {Eigen::Vector3d(0.3, 0.1, 0.7)};
  EXPECT_NEAR(shortestDistanceBetweenSites(latticecells::fccLattice(a), diamond), a * std::sqrt(3.0) / 4.0, 1e-12);
  // one site: its nearest image, a / sqrt(2) in fcc
  EXPECT_NEAR(shortestDistanceBetweenSites(latticecells::fccLattice(a), oneSite), a / std::sqrt(2.0), 1e-12);
  for (const latticecells::Skew& skew : latticecells::skews()) {
    const Eigen::Matrix3d lattice = latticecells::fccLattice(a) * skew.change.cast<double>();
    EXPECT_NEAR(shortestDistanceBetweenSites(lattice, latticecells::rewrapped(skew, diamond)),
                a * std::sqrt(3.0) / 4.0, 1e-9)
        << skew.name;
    EXPECT_NEAR(shortestDistanceBetweenSites(lattice, latticecells::rewrapped(skew, oneSite)), a / std::sqrt(2.0),
                1e-9)
        << skew.name;
  }
  EXPECT_TRUE(std::isinf(shortestDistanceBetweenSites(latticecells::fccLattice(a), {})));
}
