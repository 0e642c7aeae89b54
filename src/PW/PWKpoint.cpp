#include "PAW/ParallelRegionError.h"
#include "PW/PWKpoint.h"

#include <algorithm>
#include <stdexcept>

namespace {

//! below this many bands their set-up (a few allocations each) runs on the calling thread
constexpr int minimumBandsForThreads = 512;

}  // namespace

PWKpoint::PWKpoint(const Eigen::Vector3d& coordinatesFrac, double weight, int index) : Kpoint() {
  _initPWKpoint();
  _coordinatesFrac = coordinatesFrac;
  _weight = weight;
  _index = index;
}

PWKpoint::~PWKpoint() {}

void PWKpoint::_initPWKpoint() {
  _numberOfBands = 0;
  _numberOfSpins = 0;
  _bands.clear();
  resetGvectors();
}

void PWKpoint::addGvectorToGrids(const Eigen::Vector3d& gFrac, const Eigen::Vector3d& gPlusKFrac,
                                 const Eigen::Matrix3d& recLattice, std::size_t totalGridIndex) {
  _gvectorsFrac.push_back(gFrac);
  _gPlusKFrac.push_back(gPlusKFrac);
  _gvectorsRec.push_back(recLattice * gFrac);
  _gPlusKRec.push_back(recLattice * gPlusKFrac);
  _totalGridIndex.push_back(totalGridIndex);
}

void PWKpoint::reserveGvectors(std::size_t count) {
  _gvectorsFrac.reserve(count);
  _gPlusKFrac.reserve(count);
  _gvectorsRec.reserve(count);
  _gPlusKRec.reserve(count);
  _totalGridIndex.reserve(count);
}

void PWKpoint::finalizeGrids() {
  // The vectors grew by doubling; they are kept for the whole run, so they give back the rest.
  _gPlusKRec.shrink_to_fit();
  _gPlusKFrac.shrink_to_fit();
  _gvectorsRec.shrink_to_fit();
  _gvectorsFrac.shrink_to_fit();
  _totalGridIndex.shrink_to_fit();
  const std::size_t numberOfGvectors = _gvectorsFrac.size();
  _gPlusKlengthstdVec.resize(numberOfGvectors);
  for (std::size_t j = 0; j < numberOfGvectors; ++j) _gPlusKlengthstdVec[j] = _gPlusKRec[j].norm();
  _gPlusKlength = Eigen::Map<const Eigen::VectorXd>(_gPlusKlengthstdVec.data(),
                                                    static_cast<Eigen::Index>(numberOfGvectors));
}

void PWKpoint::resetGvectors() {
  _gPlusKRec.clear();
  _gPlusKFrac.clear();
  _gvectorsRec.clear();
  _gvectorsFrac.clear();
  _gPlusKlengthstdVec.clear();
  _totalGridIndex.clear();
  _gPlusKlength.resize(0);
}

void PWKpoint::setupBands(int numberOfBands, int numberOfPlanewaves, int numberOfSpins,
                          double normalizationConstant) {
  _numberOfBands = static_cast<std::size_t>(numberOfBands);
  _bands.resize(_numberOfBands);
  const int bands = numberOfBands;
  ParallelRegionError error;
#pragma omp parallel for schedule(static) if (bands >= minimumBandsForThreads)
  for (int b = 0; b < bands; ++b) error.run([&] {
    PWBand& band = _bands[static_cast<std::size_t>(b)];
    band.setupCoefficients(numberOfSpins, numberOfPlanewaves);
    band.setPwKpoint(this);
    band.setNormalizationConstant(normalizationConstant);
  });
  error.rethrow();
}

void PWKpoint::loadCoefficientsToMemory() {
  for (auto& band : _bands) band.loadCoefficientsToMemory();
}

void PWKpoint::removeCoefficientsFromMemory() {
  for (auto& band : _bands) band.removeCoefficientsFromMemory();
}

Eigen::MatrixXcd PWKpoint::getBandOverlaps(int spin) const {
  const Eigen::Index numberOfPlanewaves = _bands.empty() ? 0 : _bands.front().getCoefficients(spin).size();
  for (const PWBand& band : _bands) {
    if (band.getCoefficients(spin).size() != numberOfPlanewaves) {
      throw std::logic_error("band overlaps need the coefficients of every band in memory");
    }
  }
  const auto numberOfBands = static_cast<Eigen::Index>(_numberOfBands);
  // One Hermitian rank update per block of plane waves, the blocks always added in the
  // same order; only the lower triangle is computed, half the work of a full product.
  Eigen::MatrixXcd overlaps = Eigen::MatrixXcd::Zero(numberOfBands, numberOfBands);
  Eigen::MatrixXcd coefficients;
  for (Eigen::Index first = 0; first < numberOfPlanewaves; first += planewaveBlockSize) {
    const Eigen::Index count = std::min(planewaveBlockSize, numberOfPlanewaves - first);
    gatherCoefficients(spin, first, count, numberOfBands, coefficients);
    overlaps.selfadjointView<Eigen::Lower>().rankUpdate(coefficients.adjoint());
  }
  const Eigen::MatrixXcd full = overlaps.selfadjointView<Eigen::Lower>();
  return full;
}

void PWKpoint::gatherSplitCoefficients(int spin, Eigen::Index firstPlanewave, Eigen::Index count,
                                       Eigen::Index numberOfBands, Eigen::MatrixXd& block) const {
  block.resize(2 * count, numberOfBands);
  for (Eigen::Index n = 0; n < numberOfBands; ++n) {
    const Eigen::VectorXcd& c = _bands[static_cast<std::size_t>(n)].getCoefficients(spin);
    if (c.size() == 0) {
      block.col(n).setZero();
    } else {
      block.col(n).head(count) = c.segment(firstPlanewave, count).real();
      block.col(n).tail(count) = c.segment(firstPlanewave, count).imag();
    }
  }
}

void PWKpoint::gatherCoefficients(int spin, Eigen::Index firstPlanewave, Eigen::Index count, Eigen::Index numberOfBands,
                                  Eigen::MatrixXcd& block) const {
  block.resize(count, numberOfBands);
  for (Eigen::Index n = 0; n < numberOfBands; ++n) {
    const Eigen::VectorXcd& c = _bands[static_cast<std::size_t>(n)].getCoefficients(spin);
    if (c.size() == 0) {
      block.col(n).setZero();
    } else {
      block.col(n) = c.segment(firstPlanewave, count);
    }
  }
}
