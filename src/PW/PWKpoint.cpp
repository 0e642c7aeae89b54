#include "PAW/ParallelRegionError.h"
#include "PW/PWKpoint.h"

#include <stdexcept>

namespace {

//! below this many complex multiply-adds a loop runs on the calling thread: waking the
//! thread team would cost more than it saves
constexpr long minimumOperationsForThreads = 100000;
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
  _listgPlusKRec.clear();
  _listgPlusKFrac.clear();
  _listgvectorsRec.clear();
  _listgvectorsFrac.clear();
  resetGvectors();
  _gPlusKlength.resize(0);
}

void PWKpoint::addGvectorToGrids(const Eigen::Vector3d& gFrac, const Eigen::Vector3d& gPlusKFrac,
                                 const Eigen::Matrix3d& recLattice, std::size_t totalGridIndex) {
  _listgvectorsFrac.push_back(gFrac);
  _listgPlusKFrac.push_back(gPlusKFrac);
  _listgvectorsRec.push_back(recLattice * gFrac);
  _listgPlusKRec.push_back(recLattice * gPlusKFrac);
  _totalGridIndex.push_back(totalGridIndex);
}

namespace {
void moveListIntoVector(std::list<Eigen::Vector3d>& list, std::vector<Eigen::Vector3d>& vector) {
  vector.assign(list.begin(), list.end());
  list.clear();
  vector.shrink_to_fit();
}
}  // namespace

void PWKpoint::finalizeGrids() {
  moveListIntoVector(_listgPlusKRec, _gPlusKRec);
  moveListIntoVector(_listgPlusKFrac, _gPlusKFrac);
  moveListIntoVector(_listgvectorsRec, _gvectorsRec);
  moveListIntoVector(_listgvectorsFrac, _gvectorsFrac);
  const std::size_t numberOfGvectors = _gvectorsFrac.size();
  for (std::size_t j = 0; j < numberOfGvectors; ++j) _gPlusKlengthstdVec.push_back(_gPlusKRec[j].norm());
  _gPlusKlengthstdVec.shrink_to_fit();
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
  Eigen::MatrixXcd overlaps(numberOfBands, numberOfBands);
  const Eigen::Index numberOfPairs = numberOfBands * numberOfBands;
  const long operations = static_cast<long>(numberOfPairs) * numberOfPlanewaves;
  // One entry per pair, each a whole dot product: the sums do not depend on the team size.
#pragma omp parallel for schedule(static) if (operations >= minimumOperationsForThreads)
  for (Eigen::Index pair = 0; pair < numberOfPairs; ++pair) {
    const Eigen::Index m = pair / numberOfBands;
    const Eigen::Index n = pair % numberOfBands;
    overlaps(m, n) = _bands[static_cast<std::size_t>(m)].getCoefficients(spin).dot(
        _bands[static_cast<std::size_t>(n)].getCoefficients(spin));
  }
  return overlaps;
}
