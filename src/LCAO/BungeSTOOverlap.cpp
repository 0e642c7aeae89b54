// Overlap integrals between Slater-type basis functions: a closed form on one
// centre; on two centres the classical expansion into the auxiliary integrals
// A_k and B_k in a frame whose z axis lies along the bond, rotated afterwards
// onto the real harmonics of the crystal frame. The bond-frame integrals depend
// only on the radial functions, the two l and the distance, so they are cached
// per group of functions (same element, shell and basis set).

#include <Eigen/Core>
#include <algorithm>
#include <array>
#include <boost/math/special_functions/binomial.hpp>
#include <boost/math/special_functions/factorials.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <stdexcept>
#include <string>

#include "LCAO/BungeSTO.h"
#include "math/factorial.h"
#include "math/power.h"

namespace {

//! beyond this p or |t| the auxiliary integrals are below double range and taken as 0
constexpr double auxiliaryArgumentLimit = 165.0;
//! |e^t - e^-t| below this is recomputed by its series, which does not cancel
constexpr double smallDifferenceLimit = 0.1;
//! the series of e^t - e^-t stops after a term of at most this magnitude
constexpr double sinhSeriesTermLimit = 1e-30;
//! the series of B_K stops before a term whose ratio to the sum is at most this
constexpr double bSeriesRelativeLimit = 1e-7;
//! at most this many terms of the series of B_K
constexpr int bSeriesMaximumTerms = 500;
//! values of B_k between two taken from their series come from the upward recurrence
constexpr int largestRecurrenceStep = 19;
//! a bond whose projection on the xy plane is shorter than this (Angstrom) lies along z
constexpr double alongZLimit = 1e-5;


//! Bin(n, k) for 0 <= k, n <= 7, zero for k > n: what primitives with n_i <= 7 and l <= 3 need
struct BinomialTable {
  double value[8][8];
  BinomialTable() {
    for (unsigned i = 0; i < 8; ++i) {
      for (unsigned j = 0; j < 8; ++j) value[i][j] = i > j ? 0.0 : boost::math::binomial_coefficient<double>(j, i);
    }
  }
  //! the binomial coefficient n over k
  double operator()(int n, int k) const { return value[k][n]; }
};
const BinomialTable bincoe;

typedef Eigen::Matrix<double, 5, 5> Matrix5d;
typedef Eigen::Matrix<double, 7, 7> Matrix7d;

//! Rotation of the real harmonics of one l: row m + l is the crystal-frame
//! harmonic of order m (lmNames order), column c the bond-frame function c
//! (sigma first; then pi x', pi y'; delta x'^2-y'^2 and x'y' for d, x'y'z' and
//! z'(x'^2-y'^2) for f; phi x'(x'^2-3y'^2), y'(3x'^2-y'^2)). The bond frame has z'
//! along the bond, x' = (cB cA, cB sA, -sB), y' = (-sA, cA, 0).
struct BondFrameAngles {
  double cA, sA, cB, sB;
};

Eigen::Matrix3d pRotation(const BondFrameAngles& a) {
  const double cA = a.cA, sA = a.sA, cB = a.cB, sB = a.sB;
  Eigen::Matrix3d P;
  P << sB * sA, cB * sA, cA,  //
      cB, -sB, 0.0,           //
      sB * cA, cB * cA, -sA;
  return P;
}

Matrix5d dRotation(const BondFrameAngles& a) {
  const double cA = a.cA, sA = a.sA, cB = a.cB, sB = a.sB;
  const double sqrt3 = std::sqrt(3.0);
  const double c2A = cA * cA - sA * sA;
  Matrix5d D;
  D << sqrt3 * cA * sA * sB * sB, 2 * cA * cB * sA * sB, c2A * sB, cA * sA * (1 + cB * cB), c2A * cB,
      sqrt3 * cB * sA * sB, sA * (cB * cB - sB * sB), cA * cB, -cB * sA * sB, -cA * sB,  //
      1 - 1.5 * sB * sB, -sqrt3 * cB * sB, 0.0, 0.5 * sqrt3 * sB * sB, 0.0,                //
      sqrt3 * cA * cB * sB, cA * (cB * cB - sB * sB), -cB * sA, -cA * cB * sB, sA * sB,    //
      0.5 * sqrt3 * c2A * sB * sB, c2A * cB * sB, -2 * cA * sA * sB, 0.5 * c2A * (1 + cB * cB), -2 * cA * cB * sA;
  return D;
}

Matrix7d fRotation(const BondFrameAngles& a) {
  const double cA = a.cA, sA = a.sA, cB = a.cB, sB = a.sB;
  const double s6 = std::sqrt(6.0), s10 = std::sqrt(10.0), s15 = std::sqrt(15.0);
  const double c2A = cA * cA - sA * sA;
  const double sin3A = (3 * cA * cA - sA * sA) * sA;  // sin 3A
  const double cos3A = cA * cA * cA - 3 * cA * sA * sA;
  const double cB2 = cB * cB, sB2 = sB * sB;
  Matrix7d F;
  F << s10 / 4 * sin3A * sB2 * sB, s15 / 4 * sin3A * cB * sB2, s15 / 4 * (4 * cA * cA * cA - 3 * cA) * sB2,
      s6 / 2 * (4 * cA * cA * cA - 3 * cA) * cB * sB, s6 / 4 * sin3A * (1 + cB2) * sB,
      0.25 * sin3A * (cB2 * cB + 3 * cB), 0.25 * cos3A * (1 + 3 * cB2),
      // f_xyz
      s15 * cA * sA * cB * sB2, s10 / 2 * cA * sA * (3 * cB2 - 1) * sB, s10 / 2 * c2A * cB * sB, c2A * (cB2 - sB2),
      cA * sA * (3 * cB2 * cB - cB), -s6 / 2 * cA * sA * (1 + cB2) * sB, -s6 / 2 * c2A * cB * sB,
      // f_yz^2
      s6 / 4 * (5 * cB2 - 1) * sA * sB, (15 * cB2 * cB - 11 * cB) * sA / 4, (5 * cB2 - 1) * cA / 4,
      -s10 / 2 * cA * cB * sB, -s10 / 4 * (3 * cB2 - 1) * sA * sB, s15 / 4 * cB * sA * sB2, s15 / 4 * cA * sB2,
      // f_z^3
      (5 * cB2 * cB - 3 * cB) / 2, -s6 / 4 * (5 * cB2 - 1) * sB, 0.0, 0.0, s15 / 2 * cB * sB2, s10 / 4 * (cB2 - 1) * sB,
      0.0,
      // f_xz^2
      s6 / 4 * (5 * cB2 - 1) * cA * sB, (15 * cB2 * cB - 11 * cB) * cA / 4, -(5 * cB2 - 1) * sA / 4,
      s10 / 2 * cB * sA * sB, -s10 / 4 * (3 * cB2 - 1) * cA * sB, s15 / 4 * cA * cB * sB2, -s15 / 4 * sA * sB2,
      // f_z(x^2-y^2)
      s15 / 2 * c2A * cB * sB2, s10 / 4 * c2A * (3 * cB2 - 1) * sB, -s10 * cA * sA * cB * sB,
      -2 * cA * sA * (cB2 - sB2), 0.5 * c2A * (3 * cB2 * cB - cB), -s6 / 4 * c2A * (1 + cB2) * sB,
      s6 * cA * sA * cB * sB,
      // f_x(x^2-3y^2)
      s10 / 4 * cos3A * sB2 * sB, s15 / 4 * cos3A * cB * sB2, -s15 / 4 * sin3A * sB2, -s6 / 2 * sin3A * cB * sB,
      s6 / 4 * cos3A * (1 + cB2) * sB, 0.25 * cos3A * (cB2 * cB + 3 * cB), -0.25 * sin3A * (1 + 3 * cB2);
  return F;
}

//! row `row` of the rotation matrix of angular momentum l (columns beyond 2l + 1 are 0)
std::array<double, 7> rotationRow(int l, int row, const BungeSTO::BondFrameRotation& rotation) {
  std::array<double, 7> entries{};
  switch (l) {
    case 0: entries[0] = 1.0; break;
    case 1: Eigen::Map<Eigen::RowVector3d>(entries.data()) = rotation.p.row(row); break;
    case 2: Eigen::Map<Eigen::Matrix<double, 1, 5>>(entries.data()) = rotation.d.row(row); break;
    case 3: Eigen::Map<Eigen::Matrix<double, 1, 7>>(entries.data()) = rotation.f.row(row); break;
    default: throw std::runtime_error("ERROR: No overlap rotation case was found. This is a bug.");
  }
  return entries;
}

//! the bond-frame functions: their |m| and their column in the matrices of l < 3
//! and l = 3 (the two delta functions sit in swapped columns for f)
struct BondFrameFunction {
  int absM;
  int columnUpToD;
  int columnF;
};
constexpr BondFrameFunction bondFrameFunctions[7] = {{0, 0, 0}, {1, 1, 1}, {1, 2, 2}, {2, 3, 4},
                                                     {2, 4, 3}, {3, 5, 5}, {3, 6, 6}};

}  // namespace

double BungeSTO::overlap(BungeSTO* other, const Eigen::Vector3d& translation) const {
  const Eigen::Vector3d d = _atom->getCoordinatesReal() - other->_atom->getCoordinatesReal() + translation;
  const double distNorm = d.norm();
  if (distNorm < oneCentreDistance) return _onsiteBungeOverlap(other);
  const StandardOverlaps standardOverlaps = _offsiteBungeOverlapCached(distNorm, other);
  return _rotateStandardOverlapIntegral(*other, d, distNorm, standardOverlaps);
}

double BungeSTO::_onsiteBungeOverlap(const BungeSTO* other) const {
  if (_l != other->_l || _m != other->_m) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < _numberOfCombinations; ++i) {
    const int n = _q[i];
    const double zeta = _alpha[i];
    for (size_t j = 0; j < other->_numberOfCombinations; ++j) {
      const int nOther = other->_q[j];
      const double zetaOther = other->_alpha[j];
      const int nSum = n + nOther;
      sum += _linearCombinationCoeff[i] * other->_linearCombinationCoeff[j] * optPosIntPow(2.0, nSum + 1) *
             optPosIntPlusHalfPow(zeta, n) * optPosIntPlusHalfPow(zetaOther, nOther) *
             boost::math::tgamma(nSum + 1.0) /
             (optPosIntPow(zeta + zetaOther, nSum + 1) *
              std::sqrt(boost::math::tgamma(2.0 * nOther + 1.0) * boost::math::tgamma(2.0 * n + 1.0)));
    }
  }
  return sum;
}

BungeSTO::StandardOverlaps BungeSTO::_offsiteBungeOverlapCached(double distNorm, BungeSTO* other) const {
  // Without an installed cache (a function used on its own) the integrals are
  // simply computed each time.
  if (!_overlapCache) return _offsiteBungeOverlap(distNorm, other);
  const std::pair<BungeSTO*, double> key(other, distNorm);
  std::vector<double> values;
  try {
    values = _overlapCache->getData(key);
  } catch (const std::runtime_error&) {
    const StandardOverlaps computed = _offsiteBungeOverlap(distNorm, other);
    values.assign(computed.begin(), computed.end());
    _overlapCache->setData(key, values);
  }
  StandardOverlaps standardOverlaps;
  for (size_t m = 0; m < standardOverlaps.size(); ++m) standardOverlaps[m] = values[m];
  return standardOverlaps;
}

BungeSTO::StandardOverlaps BungeSTO::_offsiteBungeOverlap(double distNorm, const BungeSTO* other) const {
  const int l1 = _l, l2 = other->_l;
  if (l1 < 0 || l1 > 3 || l2 < 0 || l2 > 3) {
    throw std::runtime_error("ERROR: No overlap rotation case was found. This is a bug.");
  }
  StandardOverlaps overlaps = {0.0, 0.0, 0.0, 0.0};
  AuxiliaryTable A{}, B{};
  for (size_t i = 0; i < _numberOfCombinations; ++i) {
    const int nA = _q[i];
    for (size_t j = 0; j < other->_numberOfCombinations; ++j) {
      const int nB = other->_q[j];
      // the binomial table and the auxiliary tables cover these primitives only
      if (nA < 1 || nA > largestPrimitiveQ || nB < 1 || nB > largestPrimitiveQ) {
        throw std::runtime_error("two-centre overlaps support Slater primitives with 1 <= n <= " +
                                 std::to_string(largestPrimitiveQ) + ", got " + std::to_string(nA) + " and " +
                                 std::to_string(nB));
      }
      _abfns(_alpha[i], other->_alpha[j], distNorm, nA + nB, A, B);
      const double coefficients = _linearCombinationCoeff[i] * other->_linearCombinationCoeff[j];
      for (int m = 0; m <= std::min(l1, l2); ++m) {
        overlaps[m] += coefficients * _lovlap(_alpha[i], other->_alpha[j], distNorm, l1, l2, m, nA, nB, A, B);
      }
    }
  }
  return overlaps;
}

void BungeSTO::_abfns(double zetaA, double zetaB, double R, int n, AuxiliaryTable& A, AuxiliaryTable& B) {
  const int J = n + 1;  // table length
  A.fill(0.0);
  B.fill(0.0);
  const double p = 0.5 * (zetaA + zetaB) * R;
  const double t = 0.5 * (zetaA - zetaB) * R;
  if (std::abs(p) > auxiliaryArgumentLimit || std::abs(t) > auxiliaryArgumentLimit) return;

  // A_k(p) = int_1^inf x^k e^(-px) dx by its upward recurrence
  const double w = std::exp(-p);
  A[0] = w / p;
  for (int k = 1; k < J; ++k) A[k] = (k * A[k - 1] + w) / p;

  // B_k(t) = int_-1^1 x^k e^(-tx) dx
  if (t == 0.0) {
    for (int i = 1; i <= J; i += 2) {
      B[i - 1] = 2.0 / i;
      B[i] = 0.0;
    }
    return;
  }
  const double u = std::exp(t);
  const double h = 1.0 / u;
  double r = u - h;
  if (std::abs(r) < smallDifferenceLimit) {
    double term = t;
    double sum = t;
    for (int i = 2; i <= 50; i += 2) {
      term *= t * t / (i * (i + 1.0));
      sum += term;
      if (std::abs(term) <= sinhSeriesTermLimit) break;
    }
    r = 2.0 * sum;
  }
  // The upward recurrence loses digits for small |t|, so every s-th value is
  // taken from its power series and only the values between come from it.
  const int ir = static_cast<int>(std::abs(2.0 * t));
  const int s = std::min(ir + 1, largestRecurrenceStep);
  B[0] = r / t;
  for (int i = 2; i <= J; i += s) {
    if (ir != 0) {
      for (int q = 1; q <= s - 1; ++q) {
        const int k = i + q - 2;
        B[k] = (k % 2 == 0) ? (r + k * B[k - 1]) / t : (k * B[k - 1] - (u + h)) / t;
      }
    }
    const int K = i + s - 2;
    if (K + 1 > J) break;
    if (K % 2 == 0) {
      B[K] = 2.0 / (K + 1.0);
      double tau = 1.0;
      for (int q = 1, terms = 0; terms < bSeriesMaximumTerms; q += 2, ++terms) {
        tau *= t * t / (q * (q + 1.0));
        if (std::abs(tau / B[K]) <= bSeriesRelativeLimit) break;
        B[K] += 2.0 * tau / (K + 2.0 + q);
      }
    } else {
      B[K] = -2.0 * t / (K + 2.0);
      double tau = t;
      for (int q = 2, terms = 0; terms < bSeriesMaximumTerms; q += 2, ++terms) {
        tau *= t * t / (q * (q + 1.0));
        if (std::abs(tau / B[K]) <= bSeriesRelativeLimit) break;
        B[K] -= 2.0 * tau / (K + 2.0 + q);
      }
    }
  }
}

double BungeSTO::_lovlap(double zetaA, double zetaB, double R, int l1, int l2, int m, int nA, int nB,
                         const AuxiliaryTable& A, const AuxiliaryTable& B) {
  const double rhoA = R * zetaA;
  const double rhoB = R * zetaB;
  const double prefactor =
      optPosIntPow(0.5, l1 + l2 + 1) *
      std::sqrt(optPosIntPow(rhoA, 2 * nA + 1) * optPosIntPow(rhoB, 2 * nB + 1) * (2 * l1 + 1) * (2 * l2 + 1) *
                factorialAsDouble(l1 - m) * factorialAsDouble(l2 - m) /
                (factorialAsDouble(2 * nA) * factorialAsDouble(2 * nB) * factorialAsDouble(l1 + m) * factorialAsDouble(l2 + m)));
  double sum = 0.0;
  for (int j = 0; j <= (l1 - m) / 2; ++j) {
    for (int k = 0; k <= (l2 - m) / 2; ++k) {
      double con = factorialAsDouble(2 * l1 - 2 * j) / (factorialAsDouble(l1 - m - 2 * j) * factorialAsDouble(j) * factorialAsDouble(l1 - j)) *
                   factorialAsDouble(2 * l2 - 2 * k) / (factorialAsDouble(l2 - m - 2 * k) * factorialAsDouble(k) * factorialAsDouble(l2 - k));
      if ((j + k + l2) % 2 == 1) con = -con;
      const int uA = nA - l1 + 2 * j, uB = nB - l2 + 2 * k;
      const int vA = l1 - m - 2 * j, vB = l2 - m - 2 * k;
      double value = 0.0;
      for (int i6 = 0; i6 <= m; ++i6) {
        for (int i5 = 0; i5 <= m; ++i5) {
          for (int i4 = 0; i4 <= vB; ++i4) {
            for (int i3 = 0; i3 <= vA; ++i3) {
              for (int i2 = 0; i2 <= uB; ++i2) {
                for (int i1 = 0; i1 <= uA; ++i1) {
                  const double sign = minusOnePow(i5 + i6 + i4 + i2);
                  value += sign * bincoe(m, i6) * bincoe(m, i5) * bincoe(vB, i4) * bincoe(vA, i3) * bincoe(uB, i2) *
                           bincoe(uA, i1) * A[nA + nB - 2 * i5 - i1 - i2 - i3 - i4] *
                           B[l1 + l2 - 2 * j - 2 * k - 2 * i6 - i3 - i4 + i1 + i2];
                }
              }
            }
          }
        }
      }
      sum += con * value;
    }
  }
  return prefactor * sum;
}

BungeSTO::BondFrameRotation BungeSTO::bondFrameRotation(const Eigen::Vector3d& d, double distNorm, unsigned lBits) {
  BondFrameAngles angles;
  const double xyLength = std::sqrt(d.x() * d.x() + d.y() * d.y());
  angles.cB = d.z() / distNorm;
  if (xyLength < alongZLimit) {
    angles.cA = 1.0;
    angles.sA = 0.0;
    angles.sB = 0.0;
  } else {
    angles.cA = d.x() / xyLength;
    angles.sA = d.y() / xyLength;
    angles.sB = xyLength / distNorm;
  }
  BondFrameRotation rotation;
  if (lBits & (1u << 1)) rotation.p = pRotation(angles);
  if (lBits & (1u << 2)) rotation.d = dRotation(angles);
  if (lBits & (1u << 3)) rotation.f = fRotation(angles);
  return rotation;
}

double BungeSTO::rotatedOverlap(const BungeSTO& other, const BondFrameRotation& rotation,
                                const StandardOverlaps& standardOverlaps) const {
  const int thisL = _l;
  const int otherL = other._l;
  if (thisL < 0 || thisL > 3 || otherL < 0 || otherL > 3) {
    throw std::runtime_error("ERROR: No overlap rotation case was found. This is a bug.");
  }
  const std::array<double, 7> thisRotation = rotationRow(thisL, _m + thisL, rotation);
  const std::array<double, 7> otherRotation = rotationRow(otherL, other._m + otherL, rotation);
  const int L = std::min(thisL, otherL);
  double value = 0.0;
  for (const BondFrameFunction& f : bondFrameFunctions) {
    if (f.absM > L) continue;
    const int thisColumn = thisL == 3 ? f.columnF : f.columnUpToD;
    const int otherColumn = otherL == 3 ? f.columnF : f.columnUpToD;
    value += minusOnePow(thisL + f.absM) * thisRotation[thisColumn] * otherRotation[otherColumn] *
             standardOverlaps[f.absM];
  }
  return value;
}

double BungeSTO::_rotateStandardOverlapIntegral(const BungeSTO& other, const Eigen::Vector3d& d, double distNorm,
                                                const StandardOverlaps& standardOverlaps) const {
  const unsigned lBits = (_l >= 0 && _l <= 3 ? 1u << _l : 0u) | (other._l >= 0 && other._l <= 3 ? 1u << other._l : 0u);
  return rotatedOverlap(other, bondFrameRotation(d, distNorm, lBits), standardOverlaps);
}
