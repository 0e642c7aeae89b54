#include "common/SphericalHarmonic.h"

#include <algorithm>
#include <boost/math/special_functions/spherical_harmonic.hpp>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/constants.h"

static_assert(std::atomic<double>::is_always_lock_free,
              "the harmonic value cache relies on lock-free atomic doubles");
static_assert(SphericalHarmonic::notComputedMark == std::numeric_limits<double>::max(),
              "the unset mark is the largest finite double");

namespace {

//! sqrt(2), turning the complex harmonic's real or imaginary part into a unit-norm real one
constexpr double sqrtOfTwo = 1.4142135623730951;

}  // namespace

SphericalHarmonic::SphericalHarmonic() { initializeSphericalHarmonics(); }

SphericalHarmonic::SphericalHarmonic(int l, int m) {
  initializeSphericalHarmonics();
  _l = l;
  _m = m;
}

SphericalHarmonic::SphericalHarmonic(const SphericalHarmonic& other)
    : _l(other._l),
      _m(other._m),
      _isRotated(other._isRotated),
      _rotationMatrix(other._rotationMatrix),
      _ylmValuesCache(other._ylmValuesCache.size()) {
  for (size_t i = 0; i < _ylmValuesCache.size(); ++i) {
    _ylmValuesCache[i].store(other._ylmValuesCache[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
}

SphericalHarmonic& SphericalHarmonic::operator=(const SphericalHarmonic& other) {
  if (this != &other) {
    SphericalHarmonic copy(other);
    _l = copy._l;
    _m = copy._m;
    _isRotated = copy._isRotated;
    _rotationMatrix = copy._rotationMatrix;
    _ylmValuesCache = std::move(copy._ylmValuesCache);
  }
  return *this;
}

void SphericalHarmonic::initializeSphericalHarmonics() {
  _l = 0;
  _m = 0;
  _isRotated = false;
  _rotationMatrix = Eigen::Matrix3d::Identity();
  _ylmValuesCache = std::vector<std::atomic<double>>();
}

double SphericalHarmonic::value(Eigen::Vector3d r) const {
  if (std::abs(_m) > _l) return 0.0;
  if (_isRotated) r = _rotationMatrix * r;

  // hypot keeps very short and very long vectors from under- or overflowing.
  const double rho = std::hypot(r.x(), r.y(), r.z());
  if (rho == 0.0) {
    r = Eigen::Vector3d::UnitZ();
  } else {
    r /= rho;
  }
  const double x = r.x();
  const double y = r.y();
  const double z = r.z();
  const int l = _l;
  const int m = std::abs(_m);

  // High orders (never met by atomic functions) go through the library, whose
  // double factorials do not overflow.
  if (l > maximumRecursionOrder) return _libraryValue(x, y, z);

  // S_lm = sqrt(2) N_lm Q_l^m(z) Re/Im (x + i y)^m with Q_l^m the associated Legendre
  // function without the Condon-Shortley phase divided by sin^m(theta): the upward
  // recursion in l is stable, and (x + i y)^m needs no trigonometric function, which
  // matters because harmonics are evaluated at every plane wave of every k-point.
  double qmm = 1.0;
  for (int k = 1; k <= m; ++k) qmm *= static_cast<double>(2 * k - 1);
  double qPrevious = 0.0;
  double q = qmm;
  for (int n = m + 1; n <= l; ++n) {
    const double qNext =
        (static_cast<double>(2 * n - 1) * z * q - static_cast<double>(n + m - 1) * qPrevious) / static_cast<double>(n - m);
    qPrevious = q;
    q = qNext;
  }
  // N_lm^2 = (2l+1)/(4 pi) (l-m)!/(l+m)!
  double factorialRatio = 1.0;
  for (int k = l - m + 1; k <= l + m; ++k) factorialRatio *= static_cast<double>(k);
  const double normalisation = std::sqrt(static_cast<double>(2 * l + 1) / (4.0 * pi) / factorialRatio);
  if (m == 0) return normalisation * q;
  std::complex<double> power(1.0, 0.0);
  const std::complex<double> inPlane(x, y);
  for (int k = 0; k < m; ++k) power *= inPlane;
  const double angular = _m > 0 ? power.real() : power.imag();
  return sqrtOfTwo * normalisation * q * angular;
}

double SphericalHarmonic::_libraryValue(double x, double y, double z) const {
  const double phi = std::atan2(y, x);
  const double theta = std::acos(std::clamp(z, -1.0, 1.0));
  // The library's harmonics carry the Condon-Shortley phase (-1)^m; the
  // factors below cancel it, so every real harmonic is positive along the
  // axis its orbital name points to.
  const unsigned l = static_cast<unsigned>(_l);
  const long double thetaExtended = theta;
  const long double phiExtended = phi;
  if (_m == 0) {
    return static_cast<double>(boost::math::spherical_harmonic_r(l, 0, thetaExtended, phiExtended));
  }
  if (_m > 0) {
    const double realPart =
        static_cast<double>(boost::math::spherical_harmonic_r(l, _m, thetaExtended, phiExtended));
    return (_m % 2 == 0 ? sqrtOfTwo : -sqrtOfTwo) * realPart;
  }
  const double imaginaryPart =
      static_cast<double>(boost::math::spherical_harmonic_i(l, _m, thetaExtended, phiExtended));
  return -sqrtOfTwo * imaginaryPart;
}

double SphericalHarmonic::value(const Eigen::Vector3d& r, int planeWaveIndex) const {
  if (planeWaveIndex < 0 || static_cast<size_t>(planeWaveIndex) >= _ylmValuesCache.size()) return value(r);
  std::atomic<double>& entry = _ylmValuesCache[static_cast<size_t>(planeWaveIndex)];
  const double cached = entry.load(std::memory_order_relaxed);
  if (cached != notComputedMark) return cached;
  const double computed = value(r);
  entry.store(computed, std::memory_order_relaxed);
  return computed;
}

void SphericalHarmonic::prepareAndResetCache(int size) {
  if (size < 0) {
    throw std::invalid_argument("SphericalHarmonic: cache size " + std::to_string(size) + " is negative");
  }
  std::vector<std::atomic<double>> cache(static_cast<size_t>(size));
  for (std::atomic<double>& entry : cache) entry.store(notComputedMark, std::memory_order_relaxed);
  _ylmValuesCache = std::move(cache);
}

void SphericalHarmonic::clearCache() { _ylmValuesCache = std::vector<std::atomic<double>>(); }

void SphericalHarmonic::setRotation(Eigen::Matrix3d rotationMatrix) {
  _rotationMatrix = rotationMatrix;
  bool isIdentity = true;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      const double element = rotationMatrix(row, column);
      if (row == column) {
        isIdentity &= std::abs(element - 1.0) <= identityTolerance * std::min(std::abs(element), 1.0);
      } else {
        isIdentity &= std::abs(element) <= identityTolerance;
      }
    }
  }
  _isRotated = !isIdentity;
}
