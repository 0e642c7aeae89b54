// Transfer matrices T_s(mu, n) = <chi_mu | psi_n,s> of one PAW k-point:
//   T_s(mu, n) = N_n sum_j conj(F_mu(k+G_j)) exp(i (k+G_j).R_mu) c_n,s(j)
//              + sum_p O_k(mu, p) W_s(p, n),
// the plane-wave part from the basis functions' analytic Fourier transforms, the
// augmentation part from the overlaps O_k of the basis functions with the partial-wave
// differences of the projectors on every atom (ProjectionAugmentation.cpp), weighted by
// the projector characters W_s.

#include <stdexcept>
#include <string>

#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/radialTransformTable.h"
#include "PAW/PAWKpoint.h"
#include "PAW/ParallelRegionError.h"
#include "PAW/Projector.h"
#include "Projection/Projection.h"
#include "common/SphericalHarmonic.h"
#include "math/numericalIntegration.h"

namespace {
//! below this many operations a loop runs on the calling thread: waking the thread team
//! would cost more than it saves. The results do not depend on it.
constexpr long minimumOperationsForThreads = 100000;
//! the cost of one basis-function transform at a plane wave counted in such operations
constexpr long operationsPerTransformEvaluation = 50;
}  // namespace

double Projection::_overlapBetweenBungeSTOandProjector(BungeSTO* basisFunction, ProjectorPtr projector) {
  if (basisFunction->getAtom() != projector->getAtom() || basisFunction->getL() != projector->getL() ||
      basisFunction->getM() != projector->getM()) {
    return 0.0;
  }
  try {
    return basisFunction->getOverlapWithProjectorFromCache(projector);
  } catch (const std::runtime_error&) {
    // A miss: computed here; two threads may both compute it, and both store the same value.
  }
  const double overlap = integrateQAGS(projector, basisFunction);
  basisFunction->setOverlapWithProjectorToCache(projector, overlap);
  return overlap;
}

std::deque<Eigen::MatrixXcd> Projection::_calculateTransferMatrix(PAWKpoint* kpoint) {
  const std::vector<BungeSTOPtr>& basis = _lcaoCrystal->getBasisFunctions();
  const std::size_t numberOfSpins = _lcaoCrystal->getNumberOfSpins();
  const Eigen::Index numberOfBands = static_cast<Eigen::Index>(_lcaoCrystal->getNumberOfBands());
  const Eigen::Index numberOfBasisFunctions = static_cast<Eigen::Index>(basis.size());
  const Eigen::Index numberOfPlanewaves = static_cast<Eigen::Index>(kpoint->getNumberOfGvectors());
  const std::vector<Eigen::Vector3d>& gPlusK = kpoint->getGPlusKRec();
  const Eigen::VectorXd& gPlusKLength = kpoint->getGPlusKlength();
  const std::deque<PWBand>& bands = kpoint->getBands();

  // Phi(j, mu) = F_mu(k+G_j) conj(e_a(mu)(j)): every basis function's transform, shifted to
  // its atom, once per plane wave. Each plane wave belongs to one thread, which alone
  // writes entry j of the shared harmonic caches.
  // Each distinct radial part is transformed once per plane wave, not once per function.
  const RadialTransformTable radial = radialTransformTable(basis, gPlusKLength);
  Eigen::MatrixXcd basisValues(numberOfPlanewaves, numberOfBasisFunctions);
  const long evaluations = static_cast<long>(numberOfPlanewaves) * static_cast<long>(numberOfBasisFunctions);
  ParallelRegionError error;
#pragma omp parallel for schedule(static) if (evaluations * operationsPerTransformEvaluation >= minimumOperationsForThreads)
  for (Eigen::Index j = 0; j < numberOfPlanewaves; ++j) {
    try {
      const std::size_t planewave = static_cast<std::size_t>(j);
      for (Eigen::Index mu = 0; mu < numberOfBasisFunctions; ++mu) {
        const BungeSTO& chi = *basis[static_cast<std::size_t>(mu)];
        const Eigen::VectorXcd& phase = kpoint->getExpIGPlusKDotR(static_cast<std::size_t>(chi.getAtom()->getIndex()));
        const std::complex<double> transform =
            chi.getMappedSphericalHarmonic()->value(gPlusK[planewave], static_cast<int>(j)) *
            radial.values(j, radial.column[static_cast<std::size_t>(mu)]);
        basisValues(j, mu) = transform * std::conj(phase(j));
      }
    } catch (...) {
      error.record();
    }
  }
  error.rethrow();

  const Eigen::MatrixXcd augmentationOverlaps = _augmentationOverlapsAtKpoint(kpoint);
  std::deque<Eigen::MatrixXcd> transfer;
  for (std::size_t s = 0; s < numberOfSpins; ++s) {
    // The coefficients of the kept bands as columns; a band without coefficients stays 0.
    Eigen::MatrixXcd coefficients = Eigen::MatrixXcd::Zero(numberOfPlanewaves, numberOfBands);
    Eigen::VectorXd normalization = Eigen::VectorXd::Zero(numberOfBands);
    for (Eigen::Index n = 0; n < numberOfBands; ++n) {
      const PWBand& band = bands[static_cast<std::size_t>(n)];
      const Eigen::VectorXcd& c = band.getCoefficients(static_cast<int>(s));
      if (c.size() == 0) continue;
      if (c.size() != numberOfPlanewaves) {
        throw std::logic_error("band " + std::to_string(n + 1) + " holds " + std::to_string(c.size()) +
                               " coefficients at a k-point of " + std::to_string(numberOfPlanewaves) + " plane waves");
      }
      coefficients.col(n) = c;
      normalization(n) = band.getNormalizationConstant();
    }
    // the dominant product: T_s = Phi^H C_s N, one matrix-matrix multiplication
    Eigen::MatrixXcd matrix(numberOfBasisFunctions, numberOfBands);
    matrix.noalias() = basisValues.adjoint() * coefficients;
    matrix = matrix * normalization.asDiagonal();
    if (augmentationOverlaps.cols() > 0 && numberOfBands > 0) {
      const Eigen::MatrixXcd& characters = kpoint->getWavefunctionCharacters(static_cast<int>(s));
      matrix.noalias() += augmentationOverlaps * characters.leftCols(numberOfBands);
    }
    transfer.push_back(std::move(matrix));
  }
  return transfer;
}
