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
