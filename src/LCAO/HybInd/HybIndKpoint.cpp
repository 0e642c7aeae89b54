/*
 * Builds a fat-band k-point from an LCAO k-point. It computes the orbital weights from the
 * source's coefficient and overlap matrices, read through the kept source pointer.
 */
#include "LCAO/HybInd/HybIndKpoint.h"

#include <string>

#include "LCAO/LCAOCrystal.h"
#include "utils/errors.h"

HybIndKpoint::HybIndKpoint(const LCAOKpointPtr& source) : LCAOKpoint(), _source(source) {
  _coordinatesFrac = source->getCoordinatesFrac();
  _weight = source->getWeight();
  _index = source->getIndex();
  _lcaoCrystal = source->getLCAOCrystal();
  if (_lcaoCrystal) _unitCell = _lcaoCrystal->getUnitCell();
  _numberOfBands = source->getNumberOfBands();
  _spilling = source->getSpilling();
  _chargeSpilling = source->getChargeSpilling();
  _eigenvalues = source->getEigenvalueLists();
  _occupationNumbers = source->getOccupationNumberLists();
}

void HybIndKpoint::normalizeCoefficientsforHybInd() {
  // The spin count comes from the crystal when the k-point has one, else from the number of
  // coefficient matrices the source holds.
  const size_t spins = _lcaoCrystal ? _lcaoCrystal->getNumberOfSpins() : _source->getNumberOfCoefficientMatrices();
  const Eigen::MatrixXcd& overlap = _source->getOverlapMatrix();
  for (size_t spin = 0; spin < spins; ++spin) {
    if (spin >= _source->getNumberOfCoefficientMatrices())
      throwWithErrorLine("fat bands: k-point " + std::to_string(_index + 1) + " holds no coefficients of spin " +
                         std::to_string(spin + 1));
    const Eigen::MatrixXcd& coefficients = _source->getCoefficientMatrix(static_cast<int>(spin));
    if (overlap.rows() != coefficients.rows() || overlap.cols() != coefficients.rows())
      throwWithErrorLine("fat bands: k-point " + std::to_string(_index + 1) + " has an overlap matrix of " +
                         std::to_string(overlap.rows()) + " x " + std::to_string(overlap.cols()) + " for " +
                         std::to_string(coefficients.rows()) + " basis functions");
    const Eigen::MatrixXcd overlapTimesCoefficients = overlap * coefficients;
    // Each call appends one matrix per spin after any already present. Example: one function with
    // S = 1 and C = 0.6 + 0.8i gives Re((0.6 - 0.8i)(0.6 + 0.8i)) = 1.
    _normalizedCoefficientMatrix.push_back(
        coefficients.conjugate().cwiseProduct(overlapTimesCoefficients).real());
  }
}
