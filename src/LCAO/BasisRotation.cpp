#include "LCAO/BasisRotation.h"

#include <cmath>
#include <string>

#include "LCAO/BungeSTO.h"
#include "LCAO/realHarmonicRotation.h"
#include "utils/errors.h"

namespace {

//! degrees in one radian, 180/pi as a double
constexpr double degreesPerRadian = 57.29577951308232;

}  // namespace

BasisRotation::BasisRotation(const Eigen::Vector3d& axis, double angle) {
  _initBasisRotation();
  setRotationParameters(axis, angle);
}

void BasisRotation::_initBasisRotation() {
  _angleInRad = 0.0;
  _rotationAxis = Eigen::Vector3d::Zero();
  _ux = _uy = _uz = 0.0;
  _ux2 = _uy2 = _uz2 = 0.0;
  _ca = _sa = 0.0;
  _initAMatrices();
}

void BasisRotation::setRotationParameters(const Eigen::Vector3d& axis, double angle) {
  // A zero axis stays zero: there is no direction to normalise it to.
  Eigen::Vector3d unitAxis = axis;
  if (unitAxis.squaredNorm() > 0.0) unitAxis /= unitAxis.norm();

  _rotationAxis = unitAxis;
  _angleInRad = angle / degreesPerRadian;
  _ux = unitAxis.x();
  _uy = unitAxis.y();
  _uz = unitAxis.z();
  _ux2 = _ux * _ux;
  _uy2 = _uy * _uy;
  _uz2 = _uz * _uz;
  _sa = std::sin(_angleInRad);
  _ca = std::cos(_angleInRad);
  _calcDMatrices();
}

Eigen::Matrix3d BasisRotation::getCartesianRotationMatrix() const {
  return cartesianRotationMatrix(Eigen::Vector3d(_ux, _uy, _uz), _ca, _sa);
}

void BasisRotation::_initAMatrices() {
  _AMats.clear();
  for (int l = 0; l <= maxRotatedAngularMomentum; ++l) _AMats.push_back(harmonicsToPolynomialsMatrix(l));
}

void BasisRotation::_calcCMatrices() {
  const Eigen::Matrix3d rotation = getCartesianRotationMatrix();
  _CMats.clear();
  for (int l = 0; l <= maxRotatedAngularMomentum; ++l) _CMats.push_back(polynomialRotationMatrix(l, rotation));
}

void BasisRotation::_calcDMatrices() {
  _calcCMatrices();
  _DMats.clear();
  for (size_t l = 0; l < _CMats.size(); ++l) _DMats.push_back(harmonicRotationMatrix(_AMats[l], _CMats[l]));
}

void BasisRotation::rotateBasisfunctionsOfAtomInMatrices(const std::vector<AtomPtr>& atoms,
                                                         Eigen::Index numberOfBasisFunctions, int atAtom,
                                                         Eigen::MatrixXcd& overlap,
                                                         std::vector<Eigen::MatrixXcd>& coefficients) const {
  if (atAtom < 0 || static_cast<size_t>(atAtom) >= atoms.size() || !atoms[static_cast<size_t>(atAtom)]) {
    throwWithErrorLine("basis rotation: there is no atom " + std::to_string(atAtom) + " among the " +
                       std::to_string(atoms.size()) + " atoms of the crystal");
  }

  // The atoms hold their functions in basis order, atom after atom, so the
  // atom's first basis index is the number of functions of the atoms before it.
  Eigen::Index firstBasisIndex = 0;
  for (int a = 0; a < atAtom; ++a) {
    if (atoms[static_cast<size_t>(a)]) {
      firstBasisIndex += static_cast<Eigen::Index>(atoms[static_cast<size_t>(a)]->getLocalBasisFunctions().size());
    }
  }

  // The blocks D_l are only right when every shell stands at the basis indices
  // it is taken for and in the harmonic order m = -l ... l.
  const std::vector<BungeSTO*> functions = atoms[static_cast<size_t>(atAtom)]->getLocalBasisFunctions();
  std::vector<int> angularMomenta;
  int shellL = 0;
  int expectedM = 1;
  for (size_t position = 0; position < functions.size(); ++position) {
    const BungeSTO* function = functions[position];
    const Eigen::Index expectedIndex = firstBasisIndex + static_cast<Eigen::Index>(position);
    if (!function || function->getIndex() != expectedIndex) {
      throwWithErrorLine("basis rotation: function " + std::to_string(position) + " of atom " + std::to_string(atAtom) +
                         " is not basis function " + std::to_string(expectedIndex) +
                         "; the basis is not in atom order");
    }
    if (expectedM > shellL) {
      shellL = function->getL();
      expectedM = -shellL;
    }
    if (function->getL() != shellL || function->getM() != expectedM) {
      throwWithErrorLine("basis rotation: basis function " + std::to_string(expectedIndex) + " has (l, m) = (" +
                         std::to_string(function->getL()) + ", " + std::to_string(function->getM()) + "), expected (" +
                         std::to_string(shellL) + ", " + std::to_string(expectedM) + ") in a shell of m = -l ... l");
    }
    ++expectedM;
    angularMomenta.push_back(function->getL());
  }

  const Eigen::MatrixXd transformation =
      atomRotationTransformation(numberOfBasisFunctions, firstBasisIndex, angularMomenta, _DMats);
  transformOverlapAndCoefficients(transformation, overlap, coefficients);
}

void BasisRotation::recordRotationInHarmonics(const AtomPtr& atom) const {
  if (!atom) return;
  const Eigen::Matrix3d rotation = getCartesianRotationMatrix();
  for (BungeSTO* function : atom->getLocalBasisFunctions()) {
    if (function && function->getMappedSphericalHarmonic()) {
      function->getMappedSphericalHarmonic()->setRotation(rotation);
    }
  }
}
