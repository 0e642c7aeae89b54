/*
 * Builds a rotation of space and the matching transformations of real spherical harmonics with l
 * up to maxRotatedAngularMomentum, and applies them to atoms' basis functions in LCAO overlap and
 * coefficient matrices. The constructor first fills the fixed A_l, which must exist before
 * setRotationParameters derives the axis and angle terms and the C_l and then the D_l from them.
 * _atomBlock checks an atom's functions and turns D_l into the atom's rotation block. The k-point
 * methods check the matrices, rotate them, and then write R into the shared harmonics on the
 * calling thread only.
 */
#include "LCAO/BasisRotation.h"

#include <cmath>
#include <string>

#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/realHarmonicRotation.h"
#include "PAW/ParallelRegionError.h"
#include "utils/errors.h"

namespace {

//! degrees in one radian, 180/pi as a double
constexpr double degreesPerRadian = 57.29577951308232;

}  // namespace

// _initBasisRotation must come first, since _calcDMatrices reads _AMats.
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
  // A non-zero axis is scaled to unit length, so (0, 0, 2) becomes (0, 0, 1).
  if (unitAxis.squaredNorm() > 0.0) unitAxis /= unitAxis.norm();

  _rotationAxis = unitAxis;
  // The angle is given in degrees, so 90 becomes 90 / 57.2957... = pi/2.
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
  // R is built from the stored components, sin and cos, not from _rotationAxis and _angleInRad.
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
  // D_l needs C_l of the current R, so _calcCMatrices runs first and D_l is built pairwise with
  // the same index l.
  for (size_t l = 0; l < _CMats.size(); ++l) _DMats.push_back(harmonicRotationMatrix(_AMats[l], _CMats[l]));
}

Eigen::MatrixXd BasisRotation::_atomBlock(const std::vector<AtomPtr>& atoms, Eigen::Index numberOfBasisFunctions,
                                          int atAtom, Eigen::Index& firstBasisIndex) const {
  if (atAtom < 0 || static_cast<size_t>(atAtom) >= atoms.size() || !atoms[static_cast<size_t>(atAtom)]) {
    throwWithErrorLine("basis rotation: there is no atom " + std::to_string(atAtom) + " among the " +
                       std::to_string(atoms.size()) + " atoms of the crystal");
  }

  // The atoms hold their functions in basis order, atom after atom, so the
  // atom's first basis index is the number of functions of the atoms before it.
  firstBasisIndex = 0;
  // A null atom before atAtom adds no functions to the offset.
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
  // Starting expectedM above shellL forces a new shell at the first function. For functions
  // s(0,0), then p(1,-1), (1,0), (1,1): shellL becomes 0 and m 0 passes. expectedM 1 > 0 opens the
  // p shell with expectedM -1, and after m = 1 expectedM 2 > 1 lets the next shell start.
  int expectedM = 1;
  for (size_t position = 0; position < functions.size(); ++position) {
    const BungeSTO* function = functions[position];
    const Eigen::Index expectedIndex = firstBasisIndex + static_cast<Eigen::Index>(position);
    if (!function || function->getIndex() != expectedIndex) {
      throwWithErrorLine("basis rotation: function " + std::to_string(position) + " of atom " + std::to_string(atAtom) +
                         " is not basis function " + std::to_string(expectedIndex) +
                         "; the basis is not in atom order");
    }
    // A new shell opens only after m reaches l. So p(1,-1), p(1,0) followed by s(0,0) expects (1,
    // 1) and throws.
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
  // angularMomenta holds one l per function, in basis order, for atomRotationBlock.
  return atomRotationBlock(numberOfBasisFunctions, firstBasisIndex, angularMomenta, _DMats);
}

void BasisRotation::rotateBasisfunctionsOfAtomInMatrices(const std::vector<AtomPtr>& atoms,
                                                         Eigen::Index numberOfBasisFunctions, int atAtom,
                                                         Eigen::MatrixXcd& overlap,
                                                         std::vector<Eigen::MatrixXcd>& coefficients) const {
  Eigen::Index firstBasisIndex = 0;
  // The block is built before the overlap shape is checked, so atom and basis-order errors come
  // first.
  const Eigen::MatrixXd block = _atomBlock(atoms, numberOfBasisFunctions, atAtom, firstBasisIndex);
  if (overlap.rows() != numberOfBasisFunctions) {
    throwWithErrorLine("basis rotation: the overlap matrix has " + std::to_string(overlap.rows()) + " rows for " +
                       std::to_string(numberOfBasisFunctions) + " basis functions");
  }
  // Nothing is changed before this call; every throw above comes first.
  rotateAtomBlockInMatrices(block, firstBasisIndex, overlap, coefficients);
}

void BasisRotation::recordRotationInHarmonics(const AtomPtr& atom) const {
  // A null atom or a function without a harmonic is skipped silently.
  if (!atom) return;
  const Eigen::Matrix3d rotation = getCartesianRotationMatrix();
  for (BungeSTO* function : atom->getLocalBasisFunctions()) {
    if (function && function->getMappedSphericalHarmonic()) {
      function->getMappedSphericalHarmonic()->setRotation(rotation);
    }
  }
}

namespace {

//! checks on the calling thread that kpoint holds S(k) and one coefficient matrix per spin
//! of the crystal's N rows, so that the rotation inside a parallel loop cannot fail on shapes
void checkKpointMatrices(const LCAOKpoint& kpoint, LCAOCrystal& crystal) {
  const size_t spins = crystal.getNumberOfSpins();
  const Eigen::Index n = static_cast<Eigen::Index>(crystal.getNumberOfBasisFunctions());
  // More coefficient matrices than spins are accepted; only the first spins matrices are rotated.
  bool fits = kpoint.getNumberOfCoefficientMatrices() >= spins && kpoint.getOverlapMatrix().rows() == n &&
              kpoint.getOverlapMatrix().cols() == n;
  // Each coefficient matrix's rows must equal N. Its column count (bands) is free.
  for (size_t s = 0; fits && s < spins; ++s) fits = kpoint.getCoefficientMatrix(static_cast<int>(s)).rows() == n;
  if (!fits) {
    // k-points are reported counting from 1.
    throwWithErrorLine("basis rotation: k-point " + std::to_string(kpoint.getIndex() + 1) +
                       " does not hold an overlap matrix and " + std::to_string(spins) +
                       " coefficient matrices of " + std::to_string(n) + " rows");
  }
}

//! the atoms' block rotation applied to the matrices of kpoint (checked before)
void rotateKpointMatrices(LCAOKpoint& kpoint, size_t spins, const Eigen::MatrixXd& block,
                          Eigen::Index firstBasisIndex) {
  // The matrices are rotated in copies and written back only after rotateAtomBlockInMatrices
  // returns.
  Eigen::MatrixXcd overlap = kpoint.getOverlapMatrix();
  std::vector<Eigen::MatrixXcd> coefficients;
  for (size_t s = 0; s < spins; ++s) coefficients.push_back(kpoint.getCoefficientMatrix(static_cast<int>(s)));
  rotateAtomBlockInMatrices(block, firstBasisIndex, overlap, coefficients);
  for (size_t s = 0; s < spins; ++s) kpoint.setCoefficientMatrix(coefficients[s], s);
  kpoint.setOverlapMatrix(overlap);
}

LCAOCrystal& crystalOf(const LCAOKpoint& kpoint) {
  if (!kpoint.getLCAOCrystal()) {
    throwWithErrorLine("basis rotation: k-point " + std::to_string(kpoint.getIndex() + 1) + " has no crystal");
  }
  return *kpoint.getLCAOCrystal();
}

}  // namespace

void BasisRotation::rotateBasisfunctionsOfKpointAtAtom(LCAOKpointPtr kpoint, int atAtom) const {
  // A k-point without a crystal throws before any rotation work.
  LCAOCrystal& crystal = crystalOf(*kpoint);
  Eigen::Index firstBasisIndex = 0;
  const Eigen::MatrixXd block = _atomBlock(
      crystal.getAtoms(), static_cast<Eigen::Index>(crystal.getNumberOfBasisFunctions()), atAtom, firstBasisIndex);
  // Checks come before the rotation, so a bad k-point leaves its matrices untouched.
  checkKpointMatrices(*kpoint, crystal);
  rotateKpointMatrices(*kpoint, crystal.getNumberOfSpins(), block, firstBasisIndex);
  // getAtom(atAtom) is reached only after _atomBlock has checked that atAtom names an existing
  // atom.
  recordRotationInHarmonics(crystal.getAtom(static_cast<size_t>(atAtom)));
}

void BasisRotation::rotateAllBasisfunctions(LCAOCrystal& crystal) const {
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) rotateAllBasisfunctionsOfKpoint(kpoint);
}

void BasisRotation::rotateAllBasisfunctionsOfKpoint(LCAOKpointPtr kpoint) const {
  const int atoms = crystalOf(*kpoint).getAtomSize();
  // Each atom goes through the full checks and records R in its own harmonics, one call per atom.
  for (int a = 0; a < atoms; ++a) rotateBasisfunctionsOfKpointAtAtom(kpoint, a);
}

void BasisRotation::rotateBasisfunctionsOfAllKpointsAtAtom(LCAOCrystal& crystal, int atAtom) const {
  // Everything that can be wrong is found here, on the calling thread, so that the loop
  // below neither reports nor leaves some k-points turned and others not.
  Eigen::Index firstBasisIndex = 0;
  const Eigen::MatrixXd block = _atomBlock(
      crystal.getAtoms(), static_cast<Eigen::Index>(crystal.getNumberOfBasisFunctions()), atAtom, firstBasisIndex);
  const std::vector<LCAOKpointPtr>& kpoints = crystal.getKpoints();
  for (const LCAOKpointPtr& kpoint : kpoints) checkKpointMatrices(*kpoint, crystal);
  const size_t spins = crystal.getNumberOfSpins();

  // The loop index is a signed long, as older OpenMP loops require.
  const long count = static_cast<long>(kpoints.size());
  ParallelRegionError error;
#pragma omp parallel for schedule(static)
  // Each iteration writes only its own k-point's matrices, so the iterations do not share what
  // they change.
  for (long k = 0; k < count; ++k) {
    try {
      const LCAOKpointPtr kpoint = kpoints[static_cast<size_t>(k)];
      rotateKpointMatrices(*kpoint, spins, block, firstBasisIndex);
    } catch (...) {
      // An exception must not leave an OpenMP parallel region, so each one is caught and kept for
      // after the loop.
      error.record();
    }
  }
  error.rethrow();
  // This runs only after rethrow returns, so the harmonics are left unchanged when any k-point
  // failed.
  recordRotationInHarmonics(crystal.getAtom(static_cast<size_t>(atAtom)));
}
