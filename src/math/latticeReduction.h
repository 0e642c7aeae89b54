#pragma once
// Short, nearly orthogonal vectors for a lattice, and the shortest vector of a coset
// of it. In a reduced basis every point of the lattice's fundamental cell is a small
// combination of the basis vectors, so the search for the lattice vector nearest to a
// point, however far out, visits a few dozen candidates, where a search in the original
// (possibly very oblique, or very long) vectors grows with the point's distance.

#include <Eigen/Core>

#include <vector>

//! a basis of the lattice spanned by the columns of basis (linearly independent, finite),
//! reduced after Lenstra, Lenstra and Lovasz: the same lattice, its vectors as columns,
//! each an integral combination of the given ones
Eigen::Matrix3d reducedLatticeBasis(const Eigen::Matrix3d& basis);

//! a lattice held in a reduced basis, for many nearest-vector searches
class ReducedLattice {
 public:
  //! the lattice spanned by the columns of basis (linearly independent, finite)
  explicit ReducedLattice(const Eigen::Matrix3d& basis);

  //! the shortest of the vectors vector - L, L running over the lattice; among equally
  //! short ones (to rounding) the first found. The work does not depend on how far
  //! vector lies from the origin.
  Eigen::Vector3d shortestVectorOfCoset(const Eigen::Vector3d& vector) const;

  //! the length of the lattice's shortest vector other than 0
  double shortestVectorLength() const;

  //! the reduced basis, vectors as columns
  const Eigen::Matrix3d& basis() const { return _basis; }

 private:
  //! the reduced basis, vectors as columns
  Eigen::Matrix3d _basis;
  //! its inverse: row k is the reciprocal vector of column k (without 2 pi)
  Eigen::Matrix3d _inverse;
};

//! the shortest distance between two sites of the crystal whose lattice vectors are the
//! columns of lattice and whose sites lie at the fractional coordinates sites, two
//! images of one site included; infinity without sites. The search stops at the first
//! distance below stopBelow, which it returns.
double shortestDistanceBetweenSites(const Eigen::Matrix3d& lattice, const std::vector<Eigen::Vector3d>& sites,
                                    double stopBelow = 0.0);

//! the Lovasz condition's factor of the reduction: a basis vector's part orthogonal to
//! the ones before it keeps at least this share of the previous one's (squared)
constexpr double lovaszFactor = 0.99;
