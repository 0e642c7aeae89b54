#include "LCAO/LCAOKpoint.h"

#include <sstream>

#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWKpoint.h"
#include "math/blockedDenseAlgebra.h"

LCAOKpoint::LCAOKpoint(LCAOCrystal* lcaoCrystal, boost::shared_ptr<PAWKpoint> pawKpoint, UnitCellPtr unitCell,
                       int index)
    : Kpoint() {
  _LCAOKpointInit();
  _lcaoCrystal = lcaoCrystal;
  _unitCell = unitCell;
  _numberOfBands = lcaoCrystal->getNumberOfBands();
  _coordinatesFrac = pawKpoint->getCoordinatesFrac();
  _weight = pawKpoint->getWeight();
  _index = index;
}

LCAOKpoint::LCAOKpoint() : Kpoint() { _LCAOKpointInit(); }

void LCAOKpoint::_LCAOKpointInit() {
  _lcaoCrystal = nullptr;
  _unitCell.reset();
  _numberOfBands = 0;
  _spilling.resize(0);
  _chargeSpilling.resize(0);
  _bandwiseSpilling.resize(0, 0);
  _transferMatrix.clear();
  _coefficientMatrix.clear();
  _fockianMatrix.clear();
  _eigenvalues.clear();
  _occupationNumbers.clear();
  _overlapMatrix.resize(0, 0);
  _overlapDecomposition.reset();
  _bandOverlaps.clear();
  _energiesBeyondCut.clear();
  _bandsLeftOut.clear();
}

Eigen::Vector3d LCAOKpoint::getCoordinatesRec() {
  if (_coordinatesRec.isZero(unsetCoordinatesTolerance))
    _coordinatesRec = _unitCell->getLatticeRec() * _coordinatesFrac;
  return _coordinatesRec;
}

std::string LCAOKpoint::_matrixFileLabel() const {
  std::ostringstream label;
  label << _index + 1 << " at " << _coordinatesFrac.transpose();
  return label.str();
}

void LCAOKpoint::setNumberOfBands(size_t numberOfBands) {
  _numberOfBands = numberOfBands;
  const auto bands = static_cast<Eigen::Index>(numberOfBands);
  // Whether the cut splits a degenerate level is told by the first band it drops.
  if (!_eigenvalues.empty() && _eigenvalues.front().size() > bands) {
    _energiesBeyondCut.clear();
    for (const Eigen::VectorXd& energies : _eigenvalues) _energiesBeyondCut.push_back(energies(bands));
  }
  // Bands only ever get fewer; should the count grow, the new bands are zero
  // rather than undefined memory.
  for (Eigen::MatrixXcd& transfer : _transferMatrix)
    transfer.conservativeResizeLike(Eigen::MatrixXcd::Zero(transfer.rows(), bands));
  for (Eigen::MatrixXcd& coefficients : _coefficientMatrix)
    coefficients.conservativeResizeLike(Eigen::MatrixXcd::Zero(coefficients.rows(), bands));
  for (Eigen::VectorXd& energies : _eigenvalues) energies.conservativeResizeLike(Eigen::VectorXd::Zero(bands));
  for (Eigen::VectorXd& occupations : _occupationNumbers)
    occupations.conservativeResizeLike(Eigen::VectorXd::Zero(bands));
  for (Eigen::MatrixXcd& overlaps : _bandOverlaps)
    overlaps.conservativeResizeLike(Eigen::MatrixXcd::Zero(bands, bands));
}

void LCAOKpoint::calculateDensityMatrix() {
  const size_t spins = _lcaoCrystal->getNumberOfSpins();
  const auto n = static_cast<Eigen::Index>(_lcaoCrystal->getNumberOfBasisFunctions());
  _densityMatrix.setZero(n, n);
  const double spinFactor = 3.0 - static_cast<double>(spins);
  for (size_t s = 0; s < spins; ++s) {
    const Eigen::MatrixXcd& c = _coefficientMatrix[s];
    const Eigen::VectorXd weights = spinFactor * _occupationNumbers[s];
    // The row index carries the conjugate: P = (C diag(w) C^H)^T = conj(C diag(w) C^H).
    _densityMatrix += blockedHermitianProduct(c, weights).conjugate();
  }
}

size_t bandsOfLevelAtCut(const Eigen::VectorXd& energies, double nextEnergy, double tolerance) {
  size_t count = 0;
  double above = nextEnergy;
  for (Eigen::Index b = energies.size() - 1; b >= 0 && above - energies(b) <= tolerance; --b) {
    ++count;
    above = energies(b);
  }
  return count;
}

std::vector<size_t> degenerateLevels(const Eigen::VectorXd& energies, double tolerance) {
  std::vector<size_t> levels(static_cast<size_t>(energies.size()), 0);
  for (Eigen::Index b = 1; b < energies.size(); ++b)
    levels[static_cast<size_t>(b)] = levels[static_cast<size_t>(b - 1)] + (energies(b) - energies(b - 1) > tolerance ? 1 : 0);
  return levels;
}

const std::vector<size_t>& LCAOKpoint::leaveOutLevelAtCut() {
  _bandsLeftOut.assign(_coefficientMatrix.size(), 0);
  for (size_t s = 0; s < _coefficientMatrix.size() && s < _energiesBeyondCut.size() && s < _eigenvalues.size(); ++s) {
    const size_t level = bandsOfLevelAtCut(_eigenvalues[s], _energiesBeyondCut[s], degenerateLevelTolerance);
    // A level that fills every kept band is no split worth leaving the k-point empty for.
    if (level == 0 || level >= static_cast<size_t>(_coefficientMatrix[s].cols())) continue;
    _bandsLeftOut[s] = level;
    _coefficientMatrix[s].rightCols(static_cast<Eigen::Index>(level)).setZero();
  }
  return _bandsLeftOut;
}
