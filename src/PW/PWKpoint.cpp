#include "PW/PWKpoint.h"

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
  _gPlusKRec.clear();
  _gPlusKFrac.clear();
  _gvectorsRec.clear();
  _gvectorsFrac.clear();
  _gPlusKlengthstdVec.clear();
  _totalGridIndex.clear();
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
#pragma omp parallel for schedule(static)
  for (int b = 0; b < bands; ++b) {
    PWBand& band = _bands[static_cast<std::size_t>(b)];
    band.setupCoefficients(numberOfSpins, numberOfPlanewaves);
    band.setPwKpoint(this);
    band.setNormalizationConstant(normalizationConstant);
  }
}

void PWKpoint::loadCoefficientsToMemory() {
  for (auto& band : _bands) band.loadCoefficientsToMemory();
}

void PWKpoint::removeCoefficientsFromMemory() {
  for (auto& band : _bands) band.removeCoefficientsFromMemory();
}

Eigen::MatrixXcd PWKpoint::getBandOverlaps(int spin) const {
  const auto numberOfBands = static_cast<Eigen::Index>(_numberOfBands);
  const Eigen::Index numberOfPlanewaves =
      numberOfBands > 0 ? _bands[0].getCoefficients(spin).size() : 0;
  Eigen::MatrixXcd coefficients(numberOfPlanewaves, numberOfBands);
  for (Eigen::Index b = 0; b < numberOfBands; ++b) {
    coefficients.col(b) = _bands[static_cast<std::size_t>(b)].getCoefficients(spin);
  }
  Eigen::MatrixXcd overlaps(numberOfBands, numberOfBands);
  overlaps.noalias() = coefficients.adjoint() * coefficients;
  return overlaps;
}
