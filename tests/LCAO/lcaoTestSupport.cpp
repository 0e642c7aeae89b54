// The decompositions behind the synthetic bands, compiled once for all tests that use them.

#include "LCAO/lcaoTestSupport.h"

#include <Eigen/Dense>

namespace lcaotest {

Eigen::MatrixXcd orthonormalBands(const Eigen::MatrixXcd& overlap, Eigen::Index bands, unsigned seed) {
  const Eigen::Index n = overlap.rows();
  const Eigen::HouseholderQR<Eigen::MatrixXcd> qr(randomComplex(n, n, seed));
  const Eigen::MatrixXcd unitary = qr.householderQ() * Eigen::MatrixXcd::Identity(n, n);
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(overlap);
  return eigen.operatorInverseSqrt() * unitary.leftCols(bands);
}

}  // namespace lcaotest
