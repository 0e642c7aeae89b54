// Transfer matrices T_s(mu, n) = <chi_mu | psi_n,s> of one PAW k-point:
//   T_s(mu, n) = N_n sum_j conj(F_mu(k+G_j)) exp(i (k+G_j).R_mu) c_n,s(j)
//              + sum_p O_k(mu, p) W_s(p, n),
// the plane-wave part from the basis functions' analytic Fourier transforms, the
// augmentation part from the overlaps O_k of the basis functions with the partial-wave
// differences of the projectors on every atom (ProjectionAugmentation.cpp), weighted by
// the projector characters W_s.

#include <algorithm>
#include <memory>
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
#include "math/blockedDenseAlgebra.h"
#include "math/numericalIntegration.h"
#include "math/splitComplexProduct.h"
#include "utils/hugePageHeap.h"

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

// T_s = (Phi^H C_s) N with Phi(j, mu) = F_mu(k+G_j) conj(e_a(mu)(j)), one product per block
// of plane waves, the blocks added in a fixed order: the same sums whatever the number of
// threads. Each block's table is filled by the threads that are free, one plane wave each.
namespace {

class TransferSums : public PlanewaveBlockConsumer {
 public:
  TransferSums(PAWKpoint& kpoint, const std::vector<BungeSTOPtr>& basis, std::size_t numberOfSpins,
               Eigen::Index numberOfBands)
      : _kpoint(kpoint),
        _numberOfBands(numberOfBands),
        // Each distinct radial part is transformed once per plane wave, not once per function.
        _radial(std::make_shared<const RadialTransformTable>(radialTransformTable(basis, kpoint.getGPlusKlength()))),
        _sums(numberOfSpins, SplitComplexProductSum(static_cast<Eigen::Index>(basis.size()), numberOfBands)) {
    std::vector<SphericalHarmonicPtr> harmonics;
    for (const BungeSTOPtr& chi : basis) {
      harmonics.push_back(chi->getMappedSphericalHarmonic());
      _phases.push_back(&kpoint.getExpIGPlusKDotR(static_cast<std::size_t>(chi->getAtom()->getIndex())));
    }
    _addedHarmonics = kpoint.tabulateHarmonics(harmonics);
    for (const SphericalHarmonicPtr& harmonic : harmonics) {
      _harmonicValues.push_back(&kpoint.getTabulatedHarmonic(harmonic.get()));
    }
  }

  void beginBlock(const PlanewaveRange& range) override {
    if (_numberOfBands == 0) return;
    const auto numberOfBasisFunctions = static_cast<Eigen::Index>(_phases.size());
    const Eigen::Index count = range.count;
    _table.resize(numberOfBasisFunctions, count, range.paired());
    const long evaluations = static_cast<long>(count) * static_cast<long>(numberOfBasisFunctions);
    ParallelRegionError error;
#pragma omp parallel for schedule(static) if (evaluations * operationsPerTransformEvaluation >= minimumOperationsForThreads)
    for (Eigen::Index i = 0; i < count; ++i) {
      try {
        const Eigen::Index j = range.planewave(i);
        for (Eigen::Index mu = 0; mu < numberOfBasisFunctions; ++mu) {
          const auto m = static_cast<std::size_t>(mu);
          const std::complex<double> transform = (*_harmonicValues[m])(j) * _radial->values(j, _radial->column[m]);
          _table.set(mu, i, std::conj(transform * std::conj((*_phases[m])(j))));
        }
      } catch (...) {
        error.record();
      }
    }
    error.rethrow();
  }

  void addBlock(int spin, const PlanewaveBlock& block) override {
    if (_numberOfBands == 0) return;
    SplitComplexProductSum& sum = _sums[static_cast<std::size_t>(spin)];
    // The sum takes the first columns of the pairs' real form itself.
    if (block.paired() || block.split().cols() == _numberOfBands) {
      sum.add(_table, block.split());
    } else {
      _fewerBands = block.split().leftCols(_numberOfBands);
      sum.add(_table, _fewerBands);
    }
  }

  // A basis function is real in real space: its values at k+G and -(k+G) are conjugates.
  bool takesPairs() const override { return true; }

  std::unique_ptr<PlanewaveBlockConsumer> newSlice() const override {
    auto slice = std::make_unique<TransferSums>(*this);
    // The harmonics stay this consumer's to forget.
    slice->_addedHarmonics.clear();
    for (SplitComplexProductSum& sum : slice->_sums) sum.setZero();
    return slice;
  }

  void addSlice(PlanewaveBlockConsumer& slice) override { takeSums(_sums, dynamic_cast<TransferSums&>(slice)._sums); }

  //! the plane-wave parts of every spin, each band's column times its normalisation constant
  //! (0 for a band source holds nothing of); forgets the harmonics it tabulated
  std::deque<Eigen::MatrixXcd> planewaveParts(const PlanewaveCoefficientSource& source) {
    _kpoint.freeTabulatedHarmonics(_addedHarmonics);
    _addedHarmonics.clear();
    std::deque<Eigen::MatrixXcd> parts;
    for (std::size_t s = 0; s < _sums.size(); ++s) {
      parts.push_back(_sums[s].sum() *
                      _kpoint.normalizationConstants(source, static_cast<int>(s), _numberOfBands).asDiagonal());
    }
    return parts;
  }

 private:
  PAWKpoint& _kpoint;
  Eigen::Index _numberOfBands;
  std::shared_ptr<const RadialTransformTable> _radial;
  std::vector<SplitComplexProductSum> _sums;
  std::vector<const Eigen::VectorXcd*> _phases;
  std::vector<const SphericalHarmonic*> _addedHarmonics;
  std::vector<const Eigen::VectorXd*> _harmonicValues;
  BlockLeftFactor _table;
  Eigen::MatrixXd _fewerBands;
};

}  // namespace

std::deque<Eigen::MatrixXcd> Projection::_projectPlanewaves(PAWKpoint* kpoint, PlanewaveCoefficientSource& source,
                                                           std::vector<Eigen::MatrixXcd>* planewaveOverlaps) {
  const std::size_t numberOfBands = _lcaoCrystal->getNumberOfBands();
  if (numberOfBands > kpoint->getBands().size()) {
    throw std::logic_error("the k-point holds " + std::to_string(kpoint->getBands().size()) +
                           " bands, the local basis crystal " + std::to_string(numberOfBands));
  }
  // The pass's sums and this thread's slices of them, and its slice of the coefficients:
  // made in memory all threads touched first.
  const std::size_t allBands = kpoint->getBands().size(), spins = _lcaoCrystal->getNumberOfSpins();
  const std::size_t sumRows = _lcaoCrystal->getBasisFunctions().size() + kpoint->getAllProjectors().size() + allBands;
  prefaultHeapTop(spins * allBands * sizeof(std::complex<double>) *
                  (2 * sumRows + 2 * static_cast<std::size_t>(PWKpoint::planewaveSliceSize)));
  TransferSums sums(*kpoint, _lcaoCrystal->getBasisFunctions(), _lcaoCrystal->getNumberOfSpins(),
                    static_cast<Eigen::Index>(numberOfBands));
  kpoint->projectCoefficients(source, planewaveOverlaps, {&sums});
  std::deque<Eigen::MatrixXcd> transfer = sums.planewaveParts(source);
  const Eigen::MatrixXcd augmentationOverlaps = _augmentationOverlapsAtKpoint(kpoint);
  for (std::size_t s = 0; s < transfer.size(); ++s) {
    Eigen::MatrixXcd& matrix = transfer[s];
    if (augmentationOverlaps.cols() > 0 && matrix.cols() > 0) {
      const Eigen::MatrixXcd& characters = kpoint->getWavefunctionCharacters(static_cast<int>(s));
      addProductInColumnGroups(matrix, augmentationOverlaps, characters.leftCols(matrix.cols()));
    }
  }
  return transfer;
}

std::deque<Eigen::MatrixXcd> Projection::_calculateTransferMatrix(PAWKpoint* kpoint,
                                                                 std::vector<Eigen::MatrixXcd>* planewaveOverlaps) {
  const std::size_t numberOfSpins = _lcaoCrystal->getNumberOfSpins();
  const Eigen::Index numberOfBands = static_cast<Eigen::Index>(_lcaoCrystal->getNumberOfBands());
  const Eigen::Index numberOfPlanewaves = static_cast<Eigen::Index>(kpoint->getNumberOfGvectors());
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
  CoefficientsInMemory source(*kpoint);
  return _projectPlanewaves(kpoint, source, planewaveOverlaps);
}
