#pragma once
// The cubic point group as Cartesian matrices: an independent truth against which the
// symmetry the program finds in cubic crystals is held.

#include <Eigen/Dense>

#include <algorithm>
#include <vector>

//! the 48 signed permutations of the Cartesian axes: the cubic group Oh
inline std::vector<Eigen::Matrix3d> cubicGroup() {
  std::vector<Eigen::Matrix3d> group;
  std::vector<int> order = {0, 1, 2};
  do {
    for (int signs = 0; signs < 8; ++signs) {
      Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
      for (int row = 0; row < 3; ++row) m(row, order[static_cast<size_t>(row)]) = (signs >> row) & 1 ? -1.0 : 1.0;
      group.push_back(m);
    }
  } while (std::next_permutation(order.begin(), order.end()));
  return group;
}
