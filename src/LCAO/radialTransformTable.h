#pragma once
// The radial Fourier-Bessel transforms of a basis at the plane waves of one k-point.
// The functions of a basis share few radial parts (one per element, shell and basis
// set, repeated for every m and every atom of the element), so each distinct radial
// part is transformed once per plane wave instead of once per function.

#include <Eigen/Core>
#include <vector>

#include "LCAO/BungeSTO.h"

struct RadialTransformTable {
  //! column[mu]: the column of values that holds the transform of function mu
  std::vector<Eigen::Index> column;
  //! values(j, c): the radial transform of the functions of column c at wave number j
  Eigen::MatrixXcd values;
};

//! the table of functions at the wave numbers kappa (1/Angstrom): values(j, column[mu])
//! equals functions[mu]->radialFTValueAt(kappa(j)) bit for bit
RadialTransformTable radialTransformTable(const std::vector<BungeSTOPtr>& functions,
                                          const Eigen::Ref<const Eigen::VectorXd>& kappa);

//! a and b have the same l and the same primitives in the same order, and so the same
//! radial transform and the same two-centre integrals with any other function
bool haveSameRadialTransform(const BungeSTO& a, const BungeSTO& b);

//! group[mu] of every function: the position in representatives of the first function
//! with the same radial transform (haveSameRadialTransform), in order of first appearance
std::vector<Eigen::Index> radialPartGroups(const std::vector<BungeSTOPtr>& functions,
                                           std::vector<const BungeSTO*>* representatives);
