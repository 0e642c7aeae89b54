// Transfer matrices T_s(mu, n) = <chi_mu | psi_n,s> of one PAW k-point:
//   T_s(mu, n) = N_n sum_j conj(F_mu(k+G_j)) exp(i (k+G_j).R_mu) c_n,s(j)
//              + sum_p O(mu, p) W_s(p, n),
// the plane-wave part from the basis functions' analytic Fourier transforms, the
// augmentation part from the radial overlaps O(mu, p) of the basis functions with the
// partial-wave differences, weighted by the projector characters W_s.

#include <stdexcept>

#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWKpoint.h"
#include "PAW/ParallelRegionError.h"
#include "PAW/Projector.h"
#include "Projection/Projection.h"
#include "math/numericalIntegration.h"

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
  const int numberOfSpins = static_cast<int>(_lcaoCrystal->getNumberOfSpins());
  const int numberOfBands = static_cast<int>(_lcaoCrystal->getNumberOfBands());
  const int numberOfBasisFunctions = static_cast<int>(basis.size());
  const int numberOfPlanewaves = static_cast<int>(kpoint->getNumberOfGvectors());
  const std::vector<Eigen::Vector3d>& gPlusK = kpoint->getGPlusKRec();
  const Eigen::VectorXd& gPlusKLength = kpoint->getGPlusKlength();
  const std::vector<ProjectorPtr>& projectors = kpoint->getAllProjectors();
  const std::deque<PWBand>& bands = kpoint->getBands();

  std::deque<Eigen::MatrixXcd> transfer(static_cast<std::size_t>(numberOfSpins),
                                        Eigen::MatrixXcd(numberOfBasisFunctions, numberOfBands));
  // The transform of the current basis function at every plane wave, shared by all threads.
  Eigen::VectorXcd transform(numberOfPlanewaves);
  const int pairs = numberOfBands * numberOfSpins;
  const long triples = static_cast<long>(numberOfBasisFunctions) * pairs;
  ParallelRegionError error;

#pragma omp parallel
  {
    for (int mu = 0; mu < numberOfBasisFunctions; ++mu) {
      BungeSTO* chi = basis[static_cast<std::size_t>(mu)].get();
#pragma omp for schedule(static)
      for (int j = 0; j < numberOfPlanewaves; ++j) {
        try {
          transform(j) = chi->FTValueAt(gPlusK[static_cast<std::size_t>(j)], gPlusKLength(j), j);
        } catch (...) {
          error.record();
        }
      }
      // (the loop's barrier: the transform is complete before any dot product reads it)
#pragma omp for schedule(dynamic, 1)
      for (int i = 0; i < pairs; ++i) {
        try {
          const int n = i / numberOfSpins;
          const int s = i % numberOfSpins;
          const PWBand& band = bands[static_cast<std::size_t>(n)];
          const Eigen::VectorXcd& phase = kpoint->getExpIGPlusKDotR(static_cast<std::size_t>(chi->getAtom()->getIndex()));
          const Eigen::VectorXcd shifted = phase.cwiseProduct(band.getCoefficients(s));
          // dot conjugates its left operand: sum_j conj(F(j)) v(j)
          transfer[static_cast<std::size_t>(s)](mu, n) =
              shifted.size() == 0 ? std::complex<double>(0.0, 0.0)
                                  : band.getNormalizationConstant() * transform.head(shifted.size()).dot(shifted);
        } catch (...) {
          error.record();
        }
      }
    }

#pragma omp for schedule(static)
    for (long t = 0; t < triples; ++t) {
      try {
        const int s = static_cast<int>(t % numberOfSpins);
        const int n = static_cast<int>((t / numberOfSpins) % numberOfBands);
        const int mu = static_cast<int>(t / pairs);
        BungeSTO* chi = basis[static_cast<std::size_t>(mu)].get();
        const Eigen::MatrixXcd& characters = kpoint->getWavefunctionCharacters(s);
        std::complex<double> augmentation(0.0, 0.0);
        for (std::size_t p = 0; p < projectors.size(); ++p) {
          const double overlap = _overlapBetweenBungeSTOandProjector(chi, projectors[p]);
          if (overlap != 0.0) augmentation += overlap * characters(static_cast<Eigen::Index>(p), n);
        }
        transfer[static_cast<std::size_t>(s)](mu, n) += augmentation;
      } catch (...) {
        error.record();
      }
    }
  }
  error.rethrow();
  return transfer;
}
