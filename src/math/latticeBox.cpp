#include "math/latticeBox.h"

#include <Eigen/LU>
#include <algorithm>
#include <cmath>

namespace {

//! a distance computed as at most the radius may exceed it by rounding: the box is widened
//! by this fraction of the radius, which can only add translations that the caller drops
constexpr double roundingMargin = 1e-9;

}  // namespace

double LatticeBox::count() const {
  double translations = 1.0;
  for (int i = 0; i < 3; ++i) translations *= std::max(0.0, upper(i) - lower(i) + 1.0);
  return translations;
}

LatticeBox latticeBoxWithin(const Eigen::Matrix3d& lattice, double radius, const Eigen::Vector3d& lowOffset,
                            const Eigen::Vector3d& highOffset) {
  // component i of t + d is b_i . A (t + d), so |t_i + d_i| <= |b_i| |A (t + d)| <= |b_i| radius
  const Eigen::Matrix3d reciprocalRows = lattice.inverse();
  LatticeBox box;
  for (int i = 0; i < 3; ++i) {
    const double reach = radius * (1.0 + roundingMargin) * reciprocalRows.row(i).norm();
    box.lower(i) = std::ceil(-reach - highOffset(i));
    box.upper(i) = std::floor(reach - lowOffset(i));
  }
  return box;
}

LatticeBox latticeBoxWithin(const Eigen::Matrix3d& lattice, double radius, const Eigen::Vector3d& offset) {
  return latticeBoxWithin(lattice, radius, offset, offset);
}
