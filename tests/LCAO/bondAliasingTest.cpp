// Which bonds a k-point grid folds onto shorter ones, checked against brute-force
// enumerations of the supercell lattice and of grids, in ordinary and strongly oblique cells.

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "LCAO/bondAliasing.h"

namespace {

constexpr double pi = 3.14159265358979323846;

Eigen::Matrix3d columns(const Eigen::Vector3d& a1, const Eigen::Vector3d& a2, const Eigen::Vector3d& a3) {
  Eigen::Matrix3d lattice;
  lattice << a1, a2, a3;
  return lattice;
}

Eigen::Matrix3d fcc(double a) {
  return columns(Eigen::Vector3d(0, 0.5, 0.5) * a, Eigen::Vector3d(0.5, 0, 0.5) * a, Eigen::Vector3d(0.5, 0.5, 0) * a);
}

//! a rhombohedral cell of edge a and angle alpha (degrees)
Eigen::Matrix3d rhombohedral(double a, double alphaDegrees) {
  // three vectors at equal angles around the z axis: a_i . a_j = a^2 cos(alpha)
  const double c = std::cos(alphaDegrees * pi / 180.0);
  const double radial = std::sqrt(2.0 * (1.0 - c) / 3.0);
  const double height = std::sqrt((1.0 + 2.0 * c) / 3.0);
  Eigen::Matrix3d lattice;
  for (int i = 0; i < 3; ++i) {
    const double phi = 2.0 * pi * i / 3.0;
    lattice.col(i) = a * Eigen::Vector3d(radial * std::cos(phi), radial * std::sin(phi), height);
  }
  return lattice;
}

//! the same lattice described by the integer rows of change (determinant 1): a_i' = sum_j change_ij a_j
Eigen::Matrix3d redescribed(const Eigen::Matrix3d& lattice, const Eigen::Matrix3i& change) {
  return lattice * change.cast<double>().transpose();
}

struct LatticeCase {
  const char* name;
  Eigen::Matrix3d lattice;
  //! largest lattice coordinate the brute-force enumerations visit: in the oblique
  //! descriptions short vectors have large coordinates
  int reach;
};

std::vector<LatticeCase> latticeCases() {
  Eigen::Matrix3i skew1, skew2, skew3;
  skew1 << 1, 0, 0, 1, 1, 0, 2, -1, 1;
  skew2 << 1, 0, 0, 2, 1, 0, 3, -2, 1;
  skew3 << 1, 0, 0, 2, 1, 0, 1, 3, 1;
  return {
      {"cubic", 4.0 * Eigen::Matrix3d::Identity(), 12},
      {"fcc", fcc(5.43), 12},
      {"hexagonal",
       columns(Eigen::Vector3d(3.2, 0, 0), Eigen::Vector3d(-1.6, 1.6 * std::sqrt(3.0), 0), Eigen::Vector3d(0, 0, 5.2)),
       12},
      {"rhombohedral33.6", rhombohedral(5.1, 33.6), 24},
      {"fccSkewed1", redescribed(fcc(5.43), skew1), 36},
      {"fccSkewed2", redescribed(fcc(5.43), skew2), 48},
      {"fccSkewed3", redescribed(fcc(5.43), skew3), 48},
  };
}

//! every vector of the lattice spanned by the columns of supercell shorter than radius,
//! found among all integer coordinates up to reach in magnitude
std::vector<Eigen::Vector3d> shortVectorsOf(const Eigen::Matrix3d& supercell, double radius, int reach) {
  std::vector<Eigen::Vector3d> vectors;
  for (int m1 = -reach; m1 <= reach; ++m1)
    for (int m2 = -reach; m2 <= reach; ++m2)
      for (int m3 = -reach; m3 <= reach; ++m3) {
        const Eigen::Vector3d v = supercell * Eigen::Vector3d(m1, m2, m3);
        if (v.norm() < radius) vectors.push_back(v);
      }
  return vectors;
}

//! the length of the shortest of vector - L over the given lattice vectors (the origin among them)
double shortestImageAmong(const Eigen::Vector3d& vector, const std::vector<Eigen::Vector3d>& latticeVectors) {
  double shortest = vector.norm();
  for (const Eigen::Vector3d& l : latticeVectors) shortest = std::min(shortest, (vector - l).norm());
  return shortest;
}

//! true when reach covers every vector shorter than radius of the lattice supercell: a
//! guard of the enumeration's own box (coordinate k of a vector is at most its length over
//! the distance between the lattice planes k)
bool reachCovers(const Eigen::Matrix3d& supercell, double radius, int reach) {
  const Eigen::Matrix3d planes = supercell.inverse().transpose();
  for (int k = 0; k < 3; ++k)
    if (radius * planes.col(k).norm() > reach) return false;
  return true;
}

//! vectors of the lattice plus a random offset, up to radius long
std::vector<Eigen::Vector3d> bondVectorsWithin(const Eigen::Matrix3d& lattice, double radius, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const Eigen::Vector3d offset(unit(generator), unit(generator), unit(generator));
  std::vector<Eigen::Vector3d> vectors;
  const int reach = 12;
  for (int t1 = -reach; t1 <= reach; ++t1)
    for (int t2 = -reach; t2 <= reach; ++t2)
      for (int t3 = -reach; t3 <= reach; ++t3) {
        const Eigen::Vector3d v = lattice * (Eigen::Vector3d(t1, t2, t3) + offset);
        if (v.norm() <= radius) vectors.push_back(v);
      }
  return vectors;
}

TEST(BondAliasing, OutsideTheWignerSeitzCellExactlyWhenASupercellVectorIsNearerThanTheOrigin) {
  const std::vector<Eigen::Vector3i> grids = {Eigen::Vector3i(1, 1, 1), Eigen::Vector3i(2, 2, 2),
                                              Eigen::Vector3i(3, 3, 3), Eigen::Vector3i(2, 3, 1),
                                              Eigen::Vector3i(24, 1, 1), Eigen::Vector3i(1, 5, 16)};
  // whole supercell steps that move a bond far out, as "cell 1e5 1e5 1e5" does: the far
  // bond shows the image of its nearby copy
  const std::vector<Eigen::Vector3d> farSteps = {Eigen::Vector3d(1e5, 1e5, 1e5), Eigen::Vector3d(-1e6, 2, 1e6),
                                                 Eigen::Vector3d(0, -3e5, 1)};
  for (const LatticeCase& c : latticeCases()) {
    for (const Eigen::Vector3i& grid : grids) {
      const Eigen::Matrix3d supercell = c.lattice * grid.cast<double>().asDiagonal();
      // a nearer image v - L has |L| < 2 |v| <= 18 A
      ASSERT_TRUE(reachCovers(supercell, 18.0, c.reach)) << c.name;
      const std::vector<Eigen::Vector3d> latticeVectors = shortVectorsOf(supercell, 18.0, c.reach);
      int inside = 0, outside = 0;
      for (unsigned seed : {1u, 2u}) {
        for (const Eigen::Vector3d& v : bondVectorsWithin(c.lattice, 9.0, seed)) {
          const double truth = shortestImageAmong(v, latticeVectors);
          EXPECT_NEAR(shortestLatticeImage(v, supercell).norm(), truth, 1e-9) << c.name << " " << grid.transpose();
          for (const Eigen::Vector3d& step : farSteps) {
            const Eigen::Vector3d far = v + supercell * step;
            EXPECT_NEAR(shortestLatticeImage(far, supercell).norm(), truth, 1e-7)
                << c.name << " grid " << grid.transpose() << " step " << step.transpose();
            EXPECT_TRUE(isOutsideWignerSeitzCell(far, supercell)) << c.name;
          }
          if (truth < v.norm() && truth > v.norm() - 1e-4) continue;  // too near the boundary to test
          const bool isOutside = truth < v.norm();
          EXPECT_EQ(isOutsideWignerSeitzCell(v, supercell), isOutside)
              << c.name << " grid " << grid.transpose() << " vector " << v.transpose();
          (isOutside ? outside : inside) += 1;
        }
      }
      EXPECT_GT(inside, 0) << c.name;
      if (grid.prod() < 8) {
        EXPECT_GT(outside, 0) << c.name;  // 9 A reaches beyond the small blocks
      }
    }
  }
}

TEST(BondAliasing, VectorsOnTheCellBoundaryAndLatticeVectorsAreClassifiedExactly) {
  const Eigen::Matrix3d lattice = fcc(5.43);
  const Eigen::Matrix3d supercell = 2.0 * lattice;
  // half a supercell vector: as near to L as to the origin, so on the boundary (inside)
  EXPECT_FALSE(isOutsideWignerSeitzCell(lattice.col(0), supercell));
  EXPECT_FALSE(isOutsideWignerSeitzCell(Eigen::Vector3d(5.43, 0, 0), supercell));
  // a supercell vector itself is an image of the origin
  EXPECT_TRUE(isOutsideWignerSeitzCell(supercell.col(1), supercell));
  EXPECT_NEAR(shortestLatticeImage(supercell.col(1) + supercell.col(2), supercell).norm(), 0.0, 1e-12);
  EXPECT_FALSE(isOutsideWignerSeitzCell(Eigen::Vector3d::Zero(), supercell));
}

struct GridCase {
  const char* name;
  std::vector<Eigen::Vector3d> kpoints;
  std::optional<Eigen::Vector3i> grid;
};

//! the full unshifted (or shifted by half a spacing) grid n1 x n2 x n3, coordinates in [-0.5, 0.5)
std::vector<Eigen::Vector3d> fullGrid(int n1, int n2, int n3, bool shifted = false) {
  std::vector<Eigen::Vector3d> points;
  const double s = shifted ? 0.5 : 0.0;
  for (int i = 0; i < n1; ++i)
    for (int j = 0; j < n2; ++j)
      for (int k = 0; k < n3; ++k) {
        Eigen::Vector3d p((i + s) / n1, (j + s) / n2, (k + s) / n3);
        for (int a = 0; a < 3; ++a)
          if (p(a) >= 0.5) p(a) -= 1.0;
        points.push_back(p);
      }
  return points;
}

TEST(BondAliasing, TheGridOfTheKpointsIsTheLeastCommonDenominatorOfTheirDifferences) {
  std::vector<Eigen::Vector3d> halfZone;
  for (const Eigen::Vector3d& p : fullGrid(4, 4, 4))
    if (p(0) > 0 || (p(0) == 0 && (p(1) > 0 || (p(1) == 0 && p(2) >= 0)))) halfZone.push_back(p);
  std::vector<Eigen::Vector3d> printed;  // thirds as a DFT program prints them
  for (const Eigen::Vector3d& p : fullGrid(3, 3, 3)) printed.push_back((p * 1e8).array().round().matrix() / 1e8);
  std::mt19937 generator(7);
  std::uniform_real_distribution<double> unit(-0.5, 0.5);
  std::vector<Eigen::Vector3d> scattered;
  for (int i = 0; i < 5; ++i) scattered.emplace_back(unit(generator), unit(generator), unit(generator));

  const std::vector<GridCase> cases = {
      {"gamma", {Eigen::Vector3d::Zero()}, Eigen::Vector3i(1, 1, 1)},
      {"full2", fullGrid(2, 2, 2), Eigen::Vector3i(2, 2, 2)},
      {"full3printed", printed, Eigen::Vector3i(3, 3, 3)},
      {"anisotropic", fullGrid(4, 2, 1), Eigen::Vector3i(4, 2, 1)},
      {"shifted4", fullGrid(4, 4, 4, true), Eigen::Vector3i(4, 4, 4)},
      {"halfZone4", halfZone, Eigen::Vector3i(4, 4, 4)},
      {"scattered", scattered, std::nullopt},
      {"none", {}, std::nullopt},
  };
  for (const GridCase& c : cases) {
    const std::optional<Eigen::Vector3i> grid = kpointGridOf(c.kpoints);
    ASSERT_EQ(grid.has_value(), c.grid.has_value()) << c.name;
    if (grid) {
      EXPECT_EQ(*grid, *c.grid) << c.name;
    }
  }
}

TEST(BondAliasing, TheSuggestedGridIsTheSmallestThatHoldsEveryBondInItsWignerSeitzCell) {
  for (const LatticeCase& c : latticeCases()) {
    for (double radius : {6.0, 8.5}) {
      const std::vector<Eigen::Vector3d> bonds = bondVectorsWithin(c.lattice, radius, 3);
      const Eigen::Vector3i start(2, 2, 2);
      const Eigen::Vector3i grid = gridResolvingBonds(bonds, c.lattice, start);
      auto resolves = [&](const Eigen::Vector3i& g) {
        const Eigen::Matrix3d supercell = c.lattice * g.cast<double>().asDiagonal();
        const int reach = (c.reach + 1) / 2;  // the supercells are at least twice the cell
        EXPECT_TRUE(reachCovers(supercell, 2.0 * radius, reach)) << c.name;
        const std::vector<Eigen::Vector3d> latticeVectors = shortVectorsOf(supercell, 2.0 * radius, reach);
        for (const Eigen::Vector3d& v : bonds)
          if (shortestImageAmong(v, latticeVectors) < v.norm() - 1e-6) return false;
        return true;
      };
      EXPECT_TRUE((grid.array() >= start.array()).all()) << c.name;
      EXPECT_TRUE(resolves(grid)) << c.name << " " << grid.transpose();
      // no grid of fewer k-points, none coarser than the start, resolves them
      for (int n1 = start(0); n1 <= grid.prod(); ++n1)
        for (int n2 = start(1); n1 * n2 <= grid.prod(); ++n2)
          for (int n3 = start(2); n1 * n2 * n3 < grid.prod(); ++n3)
            EXPECT_FALSE(resolves(Eigen::Vector3i(n1, n2, n3))) << c.name << " " << n1 << n2 << n3;
    }
  }
}

}  // namespace
