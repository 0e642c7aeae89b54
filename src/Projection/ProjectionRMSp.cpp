// The RMSp report of one k-point: the moduli of the plane-wave components of every PAW
// band (pseudo part plus the transforms of the partial-wave differences weighted by the
// projector characters) against those of the band built from the LCAO coefficients.
//   W_PAW(j, n) = | c_n(j) / (kappa N_n) + sum_p A(j, p) P(p, n) |
//   W_LCAO(j, n) = | sum_mu D(j, mu) C(mu, n) | / kappa,   kappa = (2 pi)^(3/2)
// with A and D the transforms of the partial-wave differences and of the basis
// functions at k+G_j, each shifted to its atom.

#include <complex>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "PAW/PAWKpoint.h"
#include "PAW/ParallelRegionError.h"
#include "PAW/Projector.h"
#include "Projection/Projection.h"
#include "Projection/rmspReport.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"

namespace {

//! (2 pi)^(3/2), between the plane-wave coefficients and the transforms of the atomic functions
constexpr double kappa = 15.749609945722419;

//! N_G x F: column f holds transform(f, j) times conj(exp(i (k+G_j).R)) of the atom of function f
template <class Transform>
Eigen::MatrixXcd shiftedTransforms(const PAWKpoint& kpoint, int functions, Transform transform) {
  const int planeWaves = static_cast<int>(kpoint.getNumberOfGvectors());
  Eigen::MatrixXcd transforms(planeWaves, functions);
  const long pairs = static_cast<long>(functions) * planeWaves;
  ParallelRegionError error;
#pragma omp parallel for schedule(static)
  for (long pair = 0; pair < pairs; ++pair) {
    try {
      const int f = static_cast<int>(pair / planeWaves);
      const int j = static_cast<int>(pair % planeWaves);
      std::size_t atom = 0;
      const std::complex<double> value = transform(f, j, atom);
      transforms(j, f) = value * std::conj(kpoint.getExpIGPlusKDotR(atom)(j));
    } catch (...) {
      error.record();
    }
  }
  error.rethrow();
  return transforms;
}

}  // namespace

void Projection::_calculateRMSS(PAWKpoint* pawKpoint, LCAOKpoint* lcaoKpoint) {
  if (!checkForInsensitiveKeywordInFile(controlFilename, rmssKeyword)) return;
  _lcaoCrystal->calcOverlapMatrixReal();
  lcaoKpoint->calculateCoefficientMatrixFromTransferMatrix();

  const int numberOfSpins = static_cast<int>(_lcaoCrystal->getNumberOfSpins());
  const int planeWaves = static_cast<int>(pawKpoint->getNumberOfGvectors());
  const int numberOfBands = static_cast<int>(lcaoKpoint->getNumberOfBands());
  const std::vector<BungeSTOPtr>& basis = _lcaoCrystal->getBasisFunctions();
  const int numberOfBasisFunctions = static_cast<int>(basis.size());
  const std::vector<ProjectorPtr>& projectors = pawKpoint->getAllProjectors();
  const int numberOfProjectors = static_cast<int>(projectors.size());
  const std::vector<Eigen::Vector3d>& gPlusK = pawKpoint->getGPlusKRec();
  const Eigen::VectorXd& gPlusKLength = pawKpoint->getGPlusKlength();
  const std::deque<PWBand>& bands = pawKpoint->getBands();
  if (numberOfBands < 1 || planeWaves < 1 || bands.size() < static_cast<std::size_t>(numberOfBands)) return;

  std::string report;
  for (int s = 0; s < numberOfSpins; ++s) {
    // The PAW moduli: pseudo coefficients plus the augmentation of every projector.
    Eigen::MatrixXcd paw(planeWaves, numberOfBands);
    for (int n = 0; n < numberOfBands; ++n) {
      const PWBand& band = bands[static_cast<std::size_t>(n)];
      const Eigen::VectorXcd& coefficients = band.getCoefficients(s);
      if (coefficients.size() != planeWaves) {
        throw std::logic_error("RMSp: the plane-wave coefficients of band " + std::to_string(n + 1) +
                               " of k-point " + std::to_string(pawKpoint->getIndex() + 1) + " are not in memory");
      }
      paw.col(n) = coefficients / (kappa * band.getNormalizationConstant());
    }
    if (numberOfProjectors > 0) {
      const Eigen::MatrixXcd& characters = pawKpoint->getWavefunctionCharacters(s);
      if (characters.rows() != numberOfProjectors || characters.cols() < numberOfBands) {
        throw std::logic_error("RMSp: the projector characters of k-point " +
                               std::to_string(pawKpoint->getIndex() + 1) + " are not in memory");
      }
      const Eigen::MatrixXcd augmentation =
          shiftedTransforms(*pawKpoint, numberOfProjectors, [&](int p, int j, std::size_t& atom) {
            const Projector& projector = *projectors[static_cast<std::size_t>(p)];
            atom = static_cast<std::size_t>(projector.getAtom()->getIndex());
            return projector.partialwaveDifferenceFTValueAt(gPlusK[static_cast<std::size_t>(j)], gPlusKLength(j), j);
          });
      paw.noalias() += augmentation * characters.leftCols(numberOfBands);
    }
    Eigen::MatrixXd moduli = paw.cwiseAbs();
    const Eigen::VectorXd lowest = moduli.colwise().minCoeff().transpose();
    const Eigen::VectorXd highest = moduli.colwise().maxCoeff().transpose();

    // The LCAO moduli from the coefficients just computed.
    const Eigen::MatrixXcd basisTransforms =
        shiftedTransforms(*pawKpoint, numberOfBasisFunctions, [&](int mu, int j, std::size_t& atom) {
          const BungeSTO& function = *basis[static_cast<std::size_t>(mu)];
          atom = static_cast<std::size_t>(function.getAtom()->getIndex());
          return function.FTValueAt(gPlusK[static_cast<std::size_t>(j)], gPlusKLength(j), j);
        });
    moduli -= (basisTransforms * lcaoKpoint->getCoefficientMatrix(s)).cwiseAbs() / kappa;
    const Eigen::VectorXd meanSquares = moduli.colwise().squaredNorm().transpose() / static_cast<double>(planeWaves);

    report += rmspFileBlock(pawKpoint->getIndex() + 1, s + 1, rmspBlock(meanSquares, lowest, highest));
  }

  appendToResultFile(rmssFilename, report, "could not open " + rmssFilename + " for appending the RMSp report",
                     "could not write the RMSp report to " + rmssFilename);
}
