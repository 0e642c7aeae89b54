#pragma once
// The band-resolved k-space COHP: how the energy of one band at one k-point is
// shared among the pairs of basis functions. For an orthonormal band c of a
// Hermitian H with H c = eps c the entries add up to eps.

#include <Eigen/Core>

//! M(mu, nu) = Re( H(mu, nu) c(nu) conj(c(mu)) ), N x N, eV; symmetric when H is Hermitian.
//! hamiltonian is N x N (eV), band the N coefficients of the band on the basis functions
Eigen::MatrixXd kspaceCohpMatrix(const Eigen::MatrixXcd& hamiltonian, const Eigen::Ref<const Eigen::VectorXcd>& band);
