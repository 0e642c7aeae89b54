// Hamilton matrices in the local basis from the projected bands and their
// energies. Normally the k-point is first carried into the symmetrically
// orthogonalised basis, where S(k) is the identity; that change is permanent,
// so every later analysis works in that basis.

#include <Eigen/LU>
#include <Eigen/QR>
#include <string>

#include "IO/readers.h"
#include "IO/writers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "math/blockedDenseAlgebra.h"

void LCAOKpoint::orthogonalizeCoefficientMatrix() {
  // S(k) is Hermitian: its square root comes from its eigen-decomposition, a fraction
  // of the cost of a general matrix's and the same matrix.
  std::shared_ptr<HermitianEigenDecomposition> ahead;
  ahead.swap(_overlapDecomposition);
  const Eigen::MatrixXcd root =
      hermitianSquareRoot(ahead ? *ahead : hermitianEigenDecomposition(_overlapMatrix));
  ahead.reset();
  for (Eigen::MatrixXcd& coefficients : _coefficientMatrix) coefficients = blockedProduct(root, coefficients);
  _overlapMatrix.setIdentity();
  _overlapDecomposition.reset();

  if (checkForInsensitiveKeywordInFile(controlFilename, matrixPrintingKeyword)) {
    const std::vector<std::string> labels = basisFunctionLabels(_lcaoCrystal->getBasisFunctions());
    const std::string kpoint = _matrixFileLabel();
    for (size_t s = 0; s < _coefficientMatrix.size(); ++s)
      _appendMatrixBlock(orthogonalizedBasisCoefficientMatrxFilename,
                         basisFunctionsTimesBandsMatrixSplittedText(
                             orthogonalizedBasisCoefficientMatrxFilename, labels, _coefficientMatrix[s],
                             "coefficient matrix for spin " + std::to_string(s + 1) + " kpoint " + kpoint));
  }
}

namespace {

//! the number of columns at the right end of matrix whose entries are all exactly zero
Eigen::Index zeroColumnsAtTheEnd(const Eigen::MatrixXcd& matrix) {
  Eigen::Index count = 0;
  while (count < matrix.cols() && (matrix.col(matrix.cols() - 1 - count).array() == 0.0).all()) ++count;
  return count;
}

}  // namespace

void LCAOKpoint::calculateFockianMatrix() {
  if (!checkForInsensitiveKeywordInFile(controlFilename, forceHCCEFockianMethodKeyword))
    orthogonalizeCoefficientMatrix();

  const bool fromInverseCoefficients = checkForInsensitiveKeywordInFile(controlFilename, oldHCCEMethod);
  const bool dump = checkForInsensitiveKeywordInFile(controlFilename, matrixPrintingKeyword);
  const std::vector<std::string> labels =
      dump ? basisFunctionLabels(_lcaoCrystal->getBasisFunctions()) : std::vector<std::string>();
  const std::string kpoint = dump ? _matrixFileLabel() : std::string();

  // In the orthogonalised basis S(k) is exactly the identity, and S(k) C_s is C_s.
  const bool orthogonalBasis = _overlapMatrix.isIdentity(0.0);
  // A repeated call replaces the matrices, so that index s always holds spin s of this basis.
  _fockianMatrix.clear();
  for (size_t s = 0; s < _coefficientMatrix.size(); ++s) {
    const Eigen::MatrixXcd& c = _coefficientMatrix[s];
    const auto energies = _eigenvalues[s].asDiagonal();
    Eigen::MatrixXcd hamiltonian;
    const Eigen::Index leftOut = zeroColumnsAtTheEnd(c);
    if (fromInverseCoefficients && leftOut > 0 && leftOut < c.cols()) {
      // Bands left out at the cut are zero columns (so also after loading an archive), and
      // C_s has no inverse: the kept bands' pseudo-inverse takes its place.
      const Eigen::MatrixXcd kept = c.leftCols(c.cols() - leftOut);
      hamiltonian = kept * _eigenvalues[s].head(kept.cols()).asDiagonal() *
                    kept.completeOrthogonalDecomposition().pseudoInverse();
    } else if (fromInverseCoefficients) {
      // C E C^-1 as the conjugate transpose of X in C^H X = E C^H.
      const Eigen::PartialPivLU<Eigen::MatrixXcd> decomposition(c.adjoint());
      const Eigen::MatrixXcd rightHandSide = energies * c.adjoint();
      hamiltonian = decomposition.solve(rightHandSide).adjoint();
    } else if (orthogonalBasis) {
      hamiltonian = blockedHermitianProduct(c, _eigenvalues[s]);
    } else {
      hamiltonian = blockedHermitianProduct(blockedProduct(_overlapMatrix, c), _eigenvalues[s]);
    }
    _fockianMatrix.push_back(hamiltonian);
    if (dump)
      _appendMatrixBlock(hamiltonMatrixFilename,
                         basisFunctionsTimesBasisFunctionsMatrixSplittedText(
                             hamiltonMatrixFilename, labels, _fockianMatrix.back(),
                             "Hamiltonian matrix for spin " + std::to_string(s + 1) + " kpoint " + kpoint));
  }
}

void LCAOKpoint::freeFockianMatrix() { _fockianMatrix.clear(); }
