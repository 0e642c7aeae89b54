// Transfer matrices T_s(mu, n) = <chi_mu | psi_n,s> of one PAW k-point:
//   T_s(mu, n) = N_n sum_j conj(F_mu(k+G_j)) exp(i (k+G_j).R_mu) c_n,s(j)
//              + sum_p O_k(mu, p) W_s(p, n),
// the plane-wave part from the basis functions' analytic Fourier transforms, the
// augmentation part from the overlaps O_k of the basis functions with the partial-wave
// differences of the projectors on every atom (ProjectionAugmentation.cpp), weighted by
// the projector characters W_s.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/radialTransformTable.h"
#include "PAW/PAWKpoint.h"
#include "PAW/ParallelRegionError.h"
#include "PAW/Projector.h"
#include "Projection/Projection.h"
#include "common/SphericalHarmonic.h"
#include "math/numericalIntegration.h"
#include "math/splitComplexProduct.h"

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
  const Eigen::VectorXd& gPlusKLength = kpoint->getGPlusKlength();
  const std::deque<PWBand>& bands = kpoint->getBands();
  if (static_cast<std::size_t>(numberOfBands) > bands.size()) {
    throw std::logic_error("the k-point holds " + std::to_string(bands.size()) + " bands, the local basis crystal " +
                           std::to_string(numberOfBands));
  }
  for (std::size_t s = 0; s < numberOfSpins; ++s) {
    for (Eigen::Index n = 0; n < numberOfBands; ++n) {
      const Eigen::Index size = bands[static_cast<std::size_t>(n)].getCoefficients(static_cast<int>(s)).size();
      if (size != 0 && size != numberOfPlanewaves) {
        throw std::logic_error("band " + std::to_string(n + 1) + " holds " + std::to_string(size) +
                               " coefficients at a k-point of " + std::to_string(numberOfPlanewaves) + " plane waves");
      }
    }
  }

  std::vector<SphericalHarmonicPtr> harmonics;
  std::vector<const Eigen::VectorXcd*> phases;
  for (const BungeSTOPtr& chi : basis) {
    harmonics.push_back(chi->getMappedSphericalHarmonic());
    phases.push_back(&kpoint->getExpIGPlusKDotR(static_cast<std::size_t>(chi->getAtom()->getIndex())));
  }
  const std::vector<const SphericalHarmonic*> addedHarmonics = kpoint->tabulateHarmonics(harmonics);
  std::vector<const Eigen::VectorXd*> harmonicValues;
  for (const SphericalHarmonicPtr& harmonic : harmonics) harmonicValues.push_back(&kpoint->getTabulatedHarmonic(harmonic.get()));

  // T_s = (Phi^H C_s) N with Phi(j, mu) = F_mu(k+G_j) conj(e_a(mu)(j)), one product per block
  // of plane waves, the blocks added in a fixed order: the same sums whatever the number of
  // threads. Each block's table is filled by all threads, one plane wave each.
  // Each distinct radial part is transformed once per plane wave, not once per function.
  const RadialTransformTable radial = radialTransformTable(basis, gPlusKLength);
  std::vector<SplitComplexProductSum> sums(numberOfSpins,
                                           SplitComplexProductSum(numberOfBasisFunctions, numberOfBands));
  SplitComplexLeftFactor table;
  Eigen::MatrixXd coefficients;
  for (Eigen::Index first = 0; first < numberOfPlanewaves && numberOfBands > 0; first += PWKpoint::planewaveBlockSize) {
    const Eigen::Index count = std::min(PWKpoint::planewaveBlockSize, numberOfPlanewaves - first);
    table.resize(numberOfBasisFunctions, count);
    const long evaluations = static_cast<long>(count) * static_cast<long>(numberOfBasisFunctions);
    ParallelRegionError error;
#pragma omp parallel for schedule(static) if (evaluations * operationsPerTransformEvaluation >= minimumOperationsForThreads)
    for (Eigen::Index i = 0; i < count; ++i) {
      try {
        const Eigen::Index j = first + i;
        for (Eigen::Index mu = 0; mu < numberOfBasisFunctions; ++mu) {
          const auto m = static_cast<std::size_t>(mu);
          const std::complex<double> transform = (*harmonicValues[m])(j) * radial.values(j, radial.column[m]);
          table.set(mu, i, std::conj(transform * std::conj((*phases[m])(j))));
        }
      } catch (...) {
        error.record();
      }
    }
    error.rethrow();
    for (std::size_t s = 0; s < numberOfSpins; ++s) {
      kpoint->gatherSplitCoefficients(static_cast<int>(s), first, count, numberOfBands, coefficients);
      sums[s].add(table, coefficients);
    }
  }
  kpoint->freeTabulatedHarmonics(addedHarmonics);
  std::deque<Eigen::MatrixXcd> transfer;
  for (const SplitComplexProductSum& sum : sums) transfer.push_back(sum.sum());

  const Eigen::MatrixXcd augmentationOverlaps = _augmentationOverlapsAtKpoint(kpoint);
  for (std::size_t s = 0; s < numberOfSpins; ++s) {
    Eigen::VectorXd normalization = Eigen::VectorXd::Zero(numberOfBands);
    for (Eigen::Index n = 0; n < numberOfBands; ++n) {
      const PWBand& band = bands[static_cast<std::size_t>(n)];
      if (band.getCoefficients(static_cast<int>(s)).size() != 0) normalization(n) = band.getNormalizationConstant();
    }
    Eigen::MatrixXcd& matrix = transfer[s];
    matrix = matrix * normalization.asDiagonal();
    if (augmentationOverlaps.cols() > 0 && numberOfBands > 0) {
      const Eigen::MatrixXcd& characters = kpoint->getWavefunctionCharacters(static_cast<int>(s));
      matrix.noalias() += augmentationOverlaps * characters.leftCols(numberOfBands);
    }
  }
  return transfer;
}
