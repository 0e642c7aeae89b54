/*
 * Weights each Hamilton entry by the band's coefficient pair and keeps the real part.
 */
#include "LCAO/kspaceCohp.h"

#include <stdexcept>

Eigen::MatrixXd kspaceCohpMatrix(const Eigen::MatrixXcd& hamiltonian, const Eigen::Ref<const Eigen::VectorXcd>& band) {
  if (hamiltonian.rows() != band.size() || hamiltonian.cols() != band.size())
    throw std::logic_error("k-space COHP: the Hamilton matrix does not match the band's coefficients");
  // Outer product: weights(mu, nu) = conj(c(mu)) c(nu), N x N.
  const Eigen::MatrixXcd weights = band.conjugate() * band.transpose();
  return (hamiltonian.array() * weights.array()).real().matrix();
}
