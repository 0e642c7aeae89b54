/*
 * A basis function on an atom, with quantum numbers n, l, m: a linear combination of normalised
 * Slater-type radial terms (exponent _alpha, power _q, coefficient) times a shared real spherical
 * harmonic. It gives the radial values in r, the radial Fourier transform in kappa, and the full
 * transform once the harmonic is installed. It keeps optional caches of overlaps with projectors.
 * It also defines an order over atom, l, n, m and basis-set name, so that pointers to functions
 * sort by those keys rather than by address.
 */
#include "LCAO/BungeSTO.h"

#include <cassert>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "math/factorial.h"
#include "common/constants.h"
#include "math/gegenbauer.h"
#include "math/power.h"

namespace {



}  // namespace

BungeSTO::BungeSTO() { _initBungeSTO(); }

BungeSTO::BungeSTO(AtomPtr atom, int n, int l, int m, std::string basisSetName) {
  _initBungeSTO();
  _atom = atom;
  _n = n;
  _l = l;
  _m = m;
  _basisSetName = basisSetName;
}

// Both caches are reset here, so a new function has none until one is installed. Until then,
// reading a projector overlap throws, while storing and freeing do nothing.
void BungeSTO::_initBungeSTO() {
  _numberOfCombinations = 0;
  _linearCombinationCoeff.clear();
  _alpha.clear();
  _q.clear();
  _basisSetName = "";
  _projOverlaps.reset();
  _overlapCache.reset();
}

double BungeSTO::radialValueAt(double r) const {
  double value = 0.0;
  for (size_t i = 0; i < _numberOfCombinations; ++i) {
    const double twoZeta = 2.0 * _alpha[i];
    const int n = _q[i];
    // Each term is c (2 zeta)^n sqrt(2 zeta) r^(n-1) e^(-zeta r) / sqrt((2n)!), normalised so that
    // the integral of r^2 R^2 is 1. For n = 1, zeta = 1 it is 2c e^(-r).
    value += _linearCombinationCoeff[i] * optPosIntPow(twoZeta, n) * std::sqrt(twoZeta) * optPosIntPow(r, n - 1) *
             std::exp(-_alpha[i] * r) / std::sqrt(factorialAsDouble(2 * n));
  }
  return value;
}

Eigen::ArrayXd BungeSTO::radialValuesAt(const Eigen::ArrayXd& r) const {
  // the same operations in the same order as radialValueAt, so that both agree to the bit
  Eigen::ArrayXd values = Eigen::ArrayXd::Zero(r.size());
  for (size_t i = 0; i < _numberOfCombinations; ++i) {
    const double twoZeta = 2.0 * _alpha[i];
    const int n = _q[i];
    // Factors that do not depend on r are hoisted out of the inner loop. The result stays equal to
    // radialValueAt because the per-point expression keeps its order.
    const double lead = _linearCombinationCoeff[i] * optPosIntPow(twoZeta, n) * std::sqrt(twoZeta);
    const double norm = std::sqrt(factorialAsDouble(2 * n));
    for (Eigen::Index a = 0; a < r.size(); ++a) {
      values(a) += lead * optPosIntPow(r(a), n - 1) * std::exp(-_alpha[i] * r(a)) / norm;
    }
  }
  return values;
}

std::complex<double> BungeSTO::radialFTValueAt(double kappa) const {
  // int_0^inf r^(n+1) e^(-zeta r) j_l(kappa r) dr
  //   = (n-l)! l! (2 kappa)^l / (zeta^2 + kappa^2)^((n+l)/2 + 1) C^(l+1)_(n-l)(zeta / sqrt(zeta^2 + kappa^2))
  const double kappaPart = optPosIntPow(2.0 * kappa, _l) * factorialAsDouble(_l);
  double sum = 0.0;
  for (size_t i = 0; i < _numberOfCombinations; ++i) {
    const int n = _q[i];
    const double zeta = _alpha[i];
    const double twoZeta = 2.0 * zeta;
    // The Gegenbauer degree n - l is taken as non-negative, so every term needs n >= l.
    const int degree = n - _l;
    double term = factorialAsDouble(degree) * kappaPart * optPosIntPow(twoZeta, n) * std::sqrt(twoZeta) /
                  std::sqrt(factorialAsDouble(2 * n));
    const double s = zeta * zeta + kappa * kappa;
    term /= optPosIntPow(s, (n + _l) / 2 + 1);
    // For odd n + l the exponent (n + l)/2 + 1 is a half-integer, and integer division drops the
    // half. For n = 2, l = 1: s^2 from the power, then / sqrt(s), gives s^2.5.
    if ((n + _l) % 2 == 1) term /= std::sqrt(s);
    term *= gegenbauer_polynomial(degree, _l + 1.0, zeta / std::sqrt(s));
    sum += _linearCombinationCoeff[i] * term;
  }
  // The sum is scaled by 4 pi (-i)^l to give the transform of the radial part for order l.
  return sum * fourPi * complexMinusIPow(static_cast<unsigned>(_l));
}

std::complex<double> BungeSTO::FTValueAt(const Eigen::Vector3d& cartesian, double kappa, int index) const {
  assert(_mappedSphericalHarmonic && "the crystal basis installs the shared harmonic before any transform");
  return _mappedSphericalHarmonic->value(cartesian, index) * radialFTValueAt(kappa);
}

double BungeSTO::getOverlapWithProjectorFromCache(ProjectorPtr proj) const {
  if (!_projOverlaps) throw std::runtime_error("value not yet cached");
  // This throws when no cache is installed.
  return _projOverlaps->getData(proj);
}

void BungeSTO::setOverlapWithProjectorToCache(ProjectorPtr proj, double overlap) {
  if (_projOverlaps) _projOverlaps->setData(proj, overlap);
}

void BungeSTO::freeProjectorOverlapCache() {
  if (_projOverlaps) _projOverlaps->clear();
}

void BungeSTO::freeSTOOverlapCache() {
  if (_overlapCache) _overlapCache->clear();
}

bool BungeSTO::operator<(const BungeSTO& other) const {
  // Both functions must have an atom, since the atom indices are compared first.
  if (_atom->getIndex() != other._atom->getIndex()) return _atom->getIndex() < other._atom->getIndex();
  if (_l != other._l) return _l < other._l;
  if (_n != other._n) return _n < other._n;
  if (_m != other._m) return _m < other._m;
  return _basisSetName < other._basisSetName;
}

bool operator<(const BungeSTOPtr& a, const BungeSTOPtr& b) { return *a < *b; }

std::string BungeSTO::getBasisFunctionDescription() const {
  std::ostringstream table;
  table << std::left << std::setw(2) << "q" << std::right << std::setw(12) << "alpha" << std::setw(12) << "coeff"
        << std::endl;
  for (size_t i = 0; i < _numberOfCombinations; ++i) {
    // alpha and coeff are printed in fixed notation (1.5 prints as "1.500000"). The float format
    // is reset after each row.
    table << std::left << std::setw(2) << _q[i] << std::right << std::fixed << std::setw(12) << _alpha[i]
          << std::setw(12) << _linearCombinationCoeff[i] << std::endl;
    table.unsetf(std::ios_base::floatfield);
  }
  return table.str();
}
