// The eigenproblem behind the synthetic Hamilton k-points, compiled once for all tests
// that use it.

#include "LCAO/hamiltonTestSupport.h"

#include <Eigen/Dense>

namespace hamiltontest {

void diagonalise(const Eigen::MatrixXcd& h, Eigen::MatrixXcd* vectors, Eigen::VectorXd* values) {
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(h);
  *vectors = eigen.eigenvectors();
  *values = eigen.eigenvalues();
}

}  // namespace hamiltontest
