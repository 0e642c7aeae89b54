// Loewdin re-orthonormalisation of the projected bands: the part of a band the
// local basis cannot hold makes its band overlaps differ from the identity;
// C_s O_s^-1/2 is the orthonormal set closest to the projected one.

#include <Eigen/LU>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unsupported/Eigen/MatrixFunctions>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "IO/writers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"

bool bandOverlapsAreOrthonormal(const Eigen::MatrixXcd& bandOverlaps, double tolerance) {
  return bandOverlaps.cwiseAbs().isIdentity(tolerance);
}

std::string bandOverlapsFileBlock(int spin, const Eigen::Vector3d& coordinatesFrac,
                                  const Eigen::MatrixXcd& bandOverlaps) {
  const Eigen::MatrixXd moduli = bandOverlaps.cwiseAbs();
  const Eigen::MatrixXd deviations = moduli - Eigen::MatrixXd::Identity(moduli.rows(), moduli.cols());
  std::ostringstream block;
  block << "Overlap Matrix (abs) of the orthonormalized projected bands for spin " << spin + 1 << "\n"
        << " at k-point " << coordinatesFrac.transpose() << "\n"
        << "maxDeviation is: " << deviations.maxCoeff<Eigen::PropagateNaN>() << "\n"
        << moduli << "\n";
  return block.str();
}

int LCAOKpoint::orthonormalizeBands() {
  const size_t spins = _lcaoCrystal->getNumberOfSpins();
  for (size_t s = 0; s < spins; ++s) {
    const Eigen::MatrixXcd root = _bandOverlaps[s].sqrt();
    // C R^-1 without the inverse: solve R^T Y = C^T, then C = Y^T.
    const Eigen::PartialPivLU<Eigen::MatrixXcd> decomposition(root.transpose());
    const Eigen::MatrixXcd solved = decomposition.solve(_coefficientMatrix[s].transpose());
    _coefficientMatrix[s] = solved.transpose();
  }
  _calculateBandOverlaps();

  int passed = 0;
  for (size_t s = 0; s < spins; ++s) {
    if (bandOverlapsAreOrthonormal(_bandOverlaps[s], orthonormalityTolerance)) {
      ++passed;
      continue;
    }
    const std::string failure = "could not append the band overlaps to " + bandOverlapsFilename;
    bool written = false;
#pragma omp critical
    {
      std::ofstream file(appendTarget(bandOverlapsFilename), std::ios::app);
      file << bandOverlapsFileBlock(static_cast<int>(s), _coordinatesFrac, _bandOverlaps[s]);
      file.close();
      written = static_cast<bool>(file);
      // The run log is shared too; the exception waits until the lock is released.
      if (!written) printErrorLine(failure);
    }
    if (!written) throw std::runtime_error(failure);
  }

  if (checkForInsensitiveKeywordInFile(controlFilename, matrixPrintingKeyword)) {
    const std::vector<std::string> labels = basisFunctionLabels(_lcaoCrystal->getBasisFunctions());
    const std::string kpoint = _matrixFileLabel();
    for (size_t s = 0; s < spins; ++s)
      writeFormattedBasisFunctionsTimesBandsMatrixSplitted(
          bandOrthonormalizedCoefficientMatrxFilename, labels, _coefficientMatrix[s],
          "coefficient matrix for spin " + std::to_string(s + 1) + " kpoint " + kpoint);
  }
  _bandOverlaps.clear();
  return passed;
}
