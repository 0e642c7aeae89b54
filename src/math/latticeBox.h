#pragma once
// The box of lattice translations that can bring two points within a given distance
// of each other. Along lattice vector a_i neighbouring lattice planes lie 1/|b_i|
// apart (b_i the reciprocal vector, a_i . b_j = delta_ij), so a vector of length at
// most r spans at most r |b_i| steps along a_i, whatever the angles of the cell; a
// box from the lengths |a_i| alone is too short in oblique cells.

#include <Eigen/Core>

//! per lattice vector, the lowest and highest whole number of steps of the box, kept as
//! doubles so that a radius far beyond the cell can be refused before any loop or int
struct LatticeBox {
  Eigen::Array3d lower;
  Eigen::Array3d upper;
  //! the translations in the box (0 when it is empty), in floating point
  double count() const;
};

//! the translations t (whole lattice steps) for which |A (t + d)| <= radius can hold for
//! some fractional offset d with lowOffset <= d <= highOffset componentwise; A has the
//! lattice vectors as columns. Every such t lies in the box; translations of the box may
//! still lie farther away, which the caller tests.
LatticeBox latticeBoxWithin(const Eigen::Matrix3d& lattice, double radius, const Eigen::Vector3d& lowOffset,
                            const Eigen::Vector3d& highOffset);

//! the same for the one offset d
LatticeBox latticeBoxWithin(const Eigen::Matrix3d& lattice, double radius, const Eigen::Vector3d& offset);
