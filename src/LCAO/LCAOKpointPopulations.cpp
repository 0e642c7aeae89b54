// What a k-point contributes to the populations of the basis functions.

#include <string>

#include "LCAO/LCAOKpoint.h"
#include "utils/errors.h"

Eigen::MatrixXcd LCAOKpoint::calculateDSmatrix() const {
  // Both matrices must have the same shape; otherwise the error names the k-point by its 1-based
  // number and gives both sizes.
  if (_overlapMatrix.rows() != _densityMatrix.rows() || _overlapMatrix.cols() != _densityMatrix.cols()) {
    throwWithErrorLine("k-point " + std::to_string(_index + 1) + " holds a " + std::to_string(_overlapMatrix.rows()) +
                       " x " + std::to_string(_overlapMatrix.cols()) + " overlap matrix but a " +
                       std::to_string(_densityMatrix.rows()) + " x " + std::to_string(_densityMatrix.cols()) +
                       " density matrix.");
  }
  // This is an element-wise product, not a matrix product, so entry (i, j) is overlap(i, j) times
  // density(i, j).
  return _overlapMatrix.cwiseProduct(_densityMatrix);
}
