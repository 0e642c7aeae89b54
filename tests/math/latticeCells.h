#pragma once
// Cells of the lattice-box tests: the common crystal systems and strongly skewed but
// equivalent descriptions of one fcc lattice, in which a box from the lengths of the
// lattice vectors alone misses pairs well within a radius.

#include <Eigen/Core>
#include <Eigen/LU>

#include <cmath>
#include <string>
#include <vector>

namespace latticecells {

//! a lattice with its vectors as columns, Angstrom
struct Cell {
  std::string name;
  Eigen::Matrix3d lattice;
};

//! a change of lattice vectors, a'_j = sum_i M(i, j) a_i, of determinant 1
struct Skew {
  std::string name;
  Eigen::Matrix3i change;
};

//! the primitive fcc cell of cubic lattice constant a
inline Eigen::Matrix3d fccLattice(double a) {
  Eigen::Matrix3d lattice;
  lattice << 0.0, 0.5, 0.5,  //
      0.5, 0.0, 0.5,         //
      0.5, 0.5, 0.0;
  return a * lattice;
}

//! three unimodular descriptions of one lattice, each more oblique than the last
inline std::vector<Skew> skews() {
  Eigen::Matrix3i first, second, third;
  // a2' = a2 + a1, a3' = a3 + 2 a1 - a2
  first << 1, 1, 2,  //
      0, 1, -1,      //
      0, 0, 1;
  // a2' = a2 + 2 a1, a3' = a3 + 3 a1 - 2 a2
  second << 1, 2, 3,  //
      0, 1, -2,       //
      0, 0, 1;
  // a2' = a2 + 2 a1, a3' = a3 + a1 + 3 a2
  third << 1, 2, 1,  //
      0, 1, 3,       //
      0, 0, 1;
  return {{"a2+a1, a3+2a1-a2", first}, {"a2+2a1, a3+3a1-2a2", second}, {"a2+2a1, a3+a1+3a2", third}};
}

//! the fractional positions in the cell of the skew, moved into it by whole lattice vectors
inline std::vector<Eigen::Vector3d> rewrapped(const Skew& skew, const std::vector<Eigen::Vector3d>& positions) {
  const Eigen::Matrix3d toNewCell = skew.change.cast<double>().inverse();
  std::vector<Eigen::Vector3d> moved;
  for (const Eigen::Vector3d& f : positions) {
    const Eigen::Vector3d inNewCell = toNewCell * f;
    moved.push_back(inNewCell - inNewCell.array().floor().matrix());
  }
  return moved;
}

//! cubic, fcc, hexagonal, rhombohedral (alpha = 33.6 degrees) and the skewed fcc descriptions
inline std::vector<Cell> cells() {
  const double alpha = 33.6 * 3.141592653589793 / 180.0, length = 5.11;
  const double c = std::cos(alpha), s = std::sin(alpha);
  Eigen::Matrix3d rhombohedral;
  rhombohedral.col(0) = Eigen::Vector3d(1.0, 0.0, 0.0);
  rhombohedral.col(1) = Eigen::Vector3d(c, s, 0.0);
  const double y = (c - c * c) / s;
  rhombohedral.col(2) = Eigen::Vector3d(c, y, std::sqrt(1.0 - c * c - y * y));
  Eigen::Matrix3d hexagonal;
  hexagonal << 3.2, -1.6, 0.0,  //
      0.0, 1.6 * std::sqrt(3.0), 0.0,  //
      0.0, 0.0, 5.2;
  std::vector<Cell> all = {{"cubic", 3.1 * Eigen::Matrix3d::Identity()},
                           {"fcc", fccLattice(5.43)},
                           {"hexagonal", hexagonal},
                           {"rhombohedral 33.6 degrees", length * rhombohedral}};
  for (const Skew& skew : skews()) all.push_back({"fcc " + skew.name, fccLattice(5.43) * skew.change.cast<double>()});
  return all;
}

}  // namespace latticecells
