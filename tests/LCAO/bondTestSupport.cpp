// The generalised eigenproblem behind the synthetic k-points, compiled once for all tests
// that use it.

#include "LCAO/bondTestSupport.h"

#include <Eigen/Dense>

namespace bondtest {

void solveKpoint(BondKpoint& kpoint, const Eigen::MatrixXcd& h, const Eigen::MatrixXcd& s,
                 const Eigen::VectorXd& occupations) {
  const Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXcd> solver(h, s);
  kpoint.setEigenvalues({solver.eigenvalues()});
  kpoint.setOccupationNumbers({occupations});
  kpoint.setCoefficients({solver.eigenvectors()});
  kpoint.setOverlapMatrix(s);
  kpoint.setFockians({h});
  kpoint.calculateDensityMatrix();
}

}  // namespace bondtest
