#pragma once
// Closed-form upper bounds of the overlaps that a cut-off radius leaves out of S(k).
//
// The spillings are taken with the overlaps S~ = S - dS summed over the centre pairs within
// the radius. dS holds every pair beyond it, lattice images included; these bounds give
// max_mu sum_nu |dS(k)_mu,nu|, which bounds the spectral norm of the Hermitian dS(k) at every
// k, and so how much more of a band the cut basis can appear to hold than the exact one.

#include <Eigen/Core>
#include <vector>

#include "LCAO/BungeSTO.h"

//! |<chi_a|chi_b>| <= sum_t e^(-rate_t R) sum_j coefficients_t(j) R^j for two basis functions whose
//! centres lie R (Angstrom) apart, for every R >= from; the terms are those of one exponent each
struct OverlapEnvelope {
  double from = 0.0;
  std::vector<double> rates;
  std::vector<Eigen::VectorXd> coefficients;
  //! the bound at R (R >= from)
  double valueAt(double R) const;
  //! adds another envelope's terms (same from), times factor
  void add(const OverlapEnvelope& other, double factor);
};

//! the envelope of the overlap of a and b at distances from `from` on
OverlapEnvelope overlapEnvelope(const BungeSTO& a, const BungeSTO& b, double from);

//! max over the functions mu of sum over nu and the lattice translations T of |S_mu,nu(T)| over
//! the pairs whose centres lie farther apart than radius (Angstrom); lattice has the lattice
//! vectors as columns (Angstrom)
double leftOutOverlapRowSumBound(const Eigen::Matrix3d& lattice, const std::vector<BungeSTOPtr>& functions,
                                 double radius);
