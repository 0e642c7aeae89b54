#include "IO/OccupationScheme.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "IO/ABINITSmearingTable.h"
#include "IO/FermiLevelEvidence.h"
#include "IO/doubleSmearing.h"
#include "math/bisection.h"

namespace {
const double sqrtPi = 1.7724538509055160273;

//! a bound on |f''|, in units of the smearing's width, of a smearing ABINIT re-smears (Gaussian,
//! Methfessel-Paxton of order 1, cold smearing with |a| <= 1) convolved with Fermi-Dirac of width
//! ratio: f'' is delta' convolved with Fermi-Dirac's delta, and delta convolved with that delta's
//! derivative, so it is at most sup |delta'| (below 1.3) and at most the integral of |delta|
//! (below 1.2) times sup |w'| / ratio^2 = 1 / (6 sqrt(3) ratio^2)
double doubleSmearedCurvature(double ratio) { return std::min(2.0, 1.2 / (6.0 * std::sqrt(3.0) * ratio * ratio)); }

//! the Hermite polynomial H_n(x) of the physicists
double hermite(int n, double x) {
  double previous = 1.0;
  if (n == 0) return previous;
  double current = 2.0 * x;
  for (int k = 1; k < n; ++k) {
    const double next = 2.0 * x * current - 2.0 * k * previous;
    previous = current;
    current = next;
  }
  return current;
}

//! The delta of Methfessel-Paxton of order N is exp(-x^2) / sqrt(pi) times the even polynomial
//! Q(x) = sum_{n=0..N} A_n H_2n(x), A_n = (-1)^n / (n! 4^n). Its k-th derivative is
//! sum_n A_n 2^k (2n)! / (2n - k)! H_{2n-k}(x), evaluated here by the Hermite recursion, which
//! keeps the round-off of the alternating monomial sums away.
class MethfesselPaxtonPolynomial {
 public:
  explicit MethfesselPaxtonPolynomial(int order) : _order(order) {}
  int degree() const { return 2 * _order; }
  double derivative(int k, double x) const {
    double sum = 0.0;
    double a = 1.0;
    for (int n = 0; n <= _order; ++n) {
      if (n > 0) a *= -1.0 / (4.0 * n);
      if (2 * n < k) continue;
      double factor = a;
      for (int j = 0; j < k; ++j) factor *= 2.0 * (2 * n - j);
      sum += factor * hermite(2 * n - k, x);
    }
    // Within rootBound() every term is finite: a value that is not would be dropped by the sign
    // tests as if no root lay there.
    if (!std::isfinite(sum)) {
      throw std::logic_error("the Methfessel-Paxton polynomial of order " + std::to_string(_order) +
                             " is not finite at " + std::to_string(x));
    }
    return sum;
  }
  //! a radius beyond which Q has no root, real or complex, by Fujiwara's bound
  //! 2 max_k |c_{d-k} / c_d|^(1/k) on its monomial coefficients c_i; by Gauss-Lucas its
  //! derivatives have none there either. Each |c_i| is bounded by the sum of the magnitudes
  //! of its terms, which the bound only widens, and which adds no round-off by cancellation:
  //! the coefficients of each H_m alternate in sign, so their recursion adds magnitudes.
  //! The k-th roots keep the bound near the roots themselves (some 2N widths at order N), where
  //! the Hermite recursion stays finite; Cauchy's 1 + max |c_i / c_d| grows with the ratios
  //! themselves, past where it overflows.
  double rootBound() const {
    std::vector<double> previous(1, 1.0);
    std::vector<double> current = {0.0, 2.0};
    std::vector<double> magnitudes(degree() + 1, 0.0);
    magnitudes[0] = 1.0;
    double a = 1.0;
    for (int m = 1; m < degree(); ++m) {
      std::vector<double> next(m + 2, 0.0);
      for (int i = 0; i <= m; ++i) next[i + 1] += 2.0 * current[i];
      for (int i = 0; i < m; ++i) next[i] -= 2.0 * m * previous[i];
      previous = current;
      current = next;
      if ((m + 1) % 2 == 0) {
        const int n = (m + 1) / 2;
        a /= 4.0 * n;
        for (int i = 0; i <= m + 1; ++i) magnitudes[i] += a * std::abs(current[i]);
      }
    }
    // The leading coefficient comes from H_2N alone: A_N 2^2N.
    const double leading = magnitudes[degree()];
    double largest = 0.0;
    for (int k = 1; k <= degree(); ++k) {
      largest = std::max(largest, std::pow(magnitudes[degree() - k] / leading, 1.0 / k));
    }
    const double fujiwara = 2.0 * largest;
    // A generous factor keeps the bound a bound whatever the round-off of these sums and roots.
    return 2.0 * fujiwara;
  }

 private:
  int _order;
};

//! the root of the k-th derivative between low and high, where it has opposite signs, to the
//! last bit: of the two neighbouring doubles it lies between, the one where it is nearer 0
double bisectedRoot(const MethfesselPaxtonPolynomial& q, int k, double low, double high) {
  const bool risesThrough = q.derivative(k, low) < 0.0;
  const std::pair<double, double> ends =
      bisectedStep(low, high, [&](double x) { return (q.derivative(k, x) < 0.0) == risesThrough; });
  return std::abs(q.derivative(k, ends.first)) <= std::abs(q.derivative(k, ends.second)) ? ends.first : ends.second;
}

//! the x at which the delta of Methfessel-Paxton of the given order changes sign, ascending.
//! The real roots of each derivative of Q come from those of the next: between two roots of
//! the derivative a polynomial is monotonic, so it has at most one root there, found by
//! bisection where its ends differ in sign. A root at which Q does not change sign turns no
//! occupation and is dropped.
std::vector<double> methfesselPaxtonTurns(int order) {
  const MethfesselPaxtonPolynomial q(order);
  const double bound = q.rootBound();
  std::vector<double> roots;  // of the derivative one above the current
  for (int k = q.degree() - 1; k >= 0; --k) {
    std::vector<double> ends;
    ends.push_back(-bound);
    ends.insert(ends.end(), roots.begin(), roots.end());
    ends.push_back(bound);
    std::vector<double> found;
    for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
      const double low = q.derivative(k, ends[i]);
      const double high = q.derivative(k, ends[i + 1]);
      double root = 0.0;
      if (low == 0.0) {
        root = ends[i];
      } else if (high != 0.0 && (low < 0.0) != (high < 0.0)) {
        root = bisectedRoot(q, k, ends[i], ends[i + 1]);
      } else {
        continue;
      }
      if (found.empty() || root > found.back()) found.push_back(root);
    }
    roots = found;
  }
  std::vector<double> turns;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    // Q has no root between neighbouring roots, so its sign there is that of the whole stretch.
    const double before = i == 0 ? roots[i] - 1.0 : 0.5 * (roots[i - 1] + roots[i]);
    const double after = i + 1 == roots.size() ? roots[i] + 1.0 : 0.5 * (roots[i] + roots[i + 1]);
    if ((q.derivative(0, before) < 0.0) != (q.derivative(0, after) < 0.0)) turns.push_back(roots[i]);
  }
  return turns;
}
}  // namespace

OccupationScheme OccupationScheme::withoutWidth(Kind kind, const std::string& description) {
  OccupationScheme scheme;
  scheme._kind = kind;
  scheme._description = description;
  return scheme;
}

OccupationScheme OccupationScheme::linearTetrahedra(const std::string& description, bool bloechlCorrection) {
  OccupationScheme scheme = withoutWidth(Kind::tetrahedra, description);
  scheme._linearTetrahedra = true;
  scheme._bloechlCorrection = bloechlCorrection;
  return scheme;
}

OccupationScheme OccupationScheme::smearing(Kind kind, double width, const std::string& description, int order,
                                            double parameter) {
  OccupationScheme scheme;
  scheme._kind = kind;
  scheme._width = width;
  scheme._order = order;
  scheme._parameter = parameter;
  scheme._description = description;
  // A width that is no positive number leaves nothing to compare a level with.
  if (!scheme.smears() || !(width > 0.0) || !std::isfinite(width) || order < 1 || order > largestMethfesselPaxtonOrder) {
    scheme._kind = Kind::unknown;
    return scheme;
  }
  scheme._findTurns();
  return scheme;
}

OccupationScheme OccupationScheme::reSmearingFermiDirac(double width, const std::string& description) const {
  OccupationScheme scheme = *this;
  scheme._description = description;
  if (!scheme.smears() || !(width > 0.0) || !std::isfinite(width)) return scheme;
  // ABINIT tabulates a re-smeared occupation otherwise: the closed form of the convolution holds.
  scheme._table.reset();
  scheme._reSmearedWidth = width;
  scheme._findTurns();
  return scheme;
}

OccupationScheme OccupationScheme::tabulatedAsABINIT(int occopt, double tsmear, double tphysel) const {
  static const Kind kinds[] = {Kind::fermiDirac, Kind::coldSmearingWithParameter, Kind::coldSmearingWithParameter,
                               Kind::methfesselPaxton, Kind::gaussian, Kind::uniform};
  if (occopt < 3 || occopt > 8 || kinds[occopt - 3] != _kind || (_kind == Kind::methfesselPaxton && _order != 1)) {
    return *this;
  }
  OccupationScheme scheme = *this;
  scheme._table = _reSmearedWidth != 0.0 ? ABINITSmearingTable::reSmearing(occopt, tsmear, tphysel)
                                         : ABINITSmearingTable::forOccopt(occopt);
  if (!scheme._table) return *this;
  scheme._findTurns();
  return scheme;
}

double OccupationScheme::occupationAccuracy() const {
  if (_table) return _table->roundingBound();
  if (_reSmearedWidth > 0.0 && smears()) return doubleSmearing::accuracy;
  return 0.0;
}

std::string OccupationScheme::tabulationCaveat() const {
  if (!_table || (_table->resolvesFermiDirac() && _table->sumsEveryPoint())) return std::string();
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(3);
  text << "ABINIT's table of " << name() << " cannot resolve a Fermi-Dirac width of " << _reSmearedWidth
       << " eV beside a smearing of " << _width << " eV: it sums Fermi-Dirac's delta at points "
       << _table->argumentScale() * ABINITSmearingTable::convolutionStep << " of its widths apart, where the "
       << "occupations it writes follow neither the smearing nor, at every such tphysel, its table as rebuilt "
       << "here; unless a file is damaged, a run with tphysel of at least tsmear / "
       << 1.0 / ABINITSmearingTable::convolutionStep << ", or tphysel 0, is read";
  return text.str();
}

bool OccupationScheme::tabulationComplete() const { return !_table || _table->sumsEveryPoint(); }

double OccupationScheme::largestCurvature() const {
  // In widths of the smearing: a table in widths of Fermi-Dirac curves scale^2 times as much.
  if (_table) return _table->largestCurvature() * _table->argumentScale() * _table->argumentScale();
  if (_reSmearedWidth > 0.0 && smears()) return doubleSmearedCurvature(_reSmearedWidth / _width);
  return 2.0;
}

bool OccupationScheme::smears() const {
  switch (_kind) {
    case Kind::fermiDirac:
    case Kind::gaussian:
    case Kind::methfesselPaxton:
    case Kind::coldSmearing:
    case Kind::coldSmearingWithParameter:
    case Kind::uniform:
      return true;
    default:
      return false;
  }
}

std::string OccupationScheme::name() const {
  if (_reSmearedWidth != 0.0 && smears()) return _smearingName() + " re-smearing Fermi-Dirac";
  return _smearingName();
}

std::string OccupationScheme::_smearingName() const {
  switch (_kind) {
    case Kind::fixed:
      return "fixed occupations";
    case Kind::prescribed:
      return "prescribed occupations";
    case Kind::tetrahedra:
      return "tetrahedra";
    case Kind::fermiDirac:
      return "Fermi-Dirac smearing";
    case Kind::gaussian:
      return "Gaussian smearing";
    case Kind::methfesselPaxton:
      return "Methfessel-Paxton smearing of order " + std::to_string(_order);
    case Kind::coldSmearing:
    case Kind::coldSmearingWithParameter:
      return "cold smearing";
    case Kind::uniform:
      return "uniform smearing";
    default:
      return "occupations of an unknown kind";
  }
}

double OccupationScheme::occupation(double x) const {
  // ABINIT's table takes x the other way round (positive below the level), in its own unit.
  if (_table) return _table->occupation(-x * _table->argumentScale());
  if (_reSmearedWidth > 0.0) return _doubleSmeared(x, false);
  return _ownOccupation(x);
}

double OccupationScheme::_ownOccupation(double x) const {
  switch (_kind) {
    case Kind::fermiDirac:
      // Written so that neither exponential overflows.
      return x > 0.0 ? std::exp(-x) / (1.0 + std::exp(-x)) : 1.0 / (1.0 + std::exp(x));
    case Kind::gaussian:
      return 0.5 * std::erfc(x);
    case Kind::methfesselPaxton: {
      double sum = 0.5 * std::erfc(x);
      double factorial = 1.0;
      double fourToN = 1.0;
      for (int n = 1; n <= _order; ++n) {
        factorial *= n;
        fourToN *= 4.0;
        const double a = (n % 2 == 0 ? 1.0 : -1.0) / (factorial * fourToN * sqrtPi);
        sum += a * hermite(2 * n - 1, x) * std::exp(-x * x);
      }
      return sum;
    }
    case Kind::coldSmearing: {
      const double v = x + 1.0 / std::sqrt(2.0);
      return 0.5 * std::erfc(v) + std::exp(-v * v) / std::sqrt(2.0 * M_PI);
    }
    case Kind::coldSmearingWithParameter: {
      // The delta (3/2 - y^2)(1 - a y) exp(-y^2)/sqrt(pi), y = -x, integrated up to y.
      const double gaussian = std::exp(-x * x) / (2.0 * sqrtPi);
      return 0.5 * std::erfc(x) - x * gaussian - _parameter * (x * x - 0.5) * gaussian;
    }
    case Kind::uniform:
      return std::min(1.0, std::max(0.0, 0.5 - x));
    default:
      return x < 0.0 ? 1.0 : 0.0;
  }
}

std::vector<double> OccupationScheme::_turningPoints() const {
  if (_table) {
    std::vector<double> turns;
    const std::vector<double>& own = _table->turningPoints();
    for (auto turn = own.rbegin(); turn != own.rend(); ++turn) turns.push_back(-*turn / _table->argumentScale());
    return turns;
  }
  if (_reSmearedWidth > 0.0) return _doubleSmearedTurningPoints();
  switch (_kind) {
    case Kind::methfesselPaxton:
      return methfesselPaxtonTurns(_order);
    case Kind::coldSmearing:
      // The delta exp(-v^2) (1 + sqrt(2) v) / sqrt(pi), v = x + 1/sqrt(2), changes sign once.
      return {-std::sqrt(2.0)};
    case Kind::coldSmearingWithParameter: {
      // The delta (3/2 - x^2)(1 + a x) exp(-x^2) / sqrt(pi): its first factor changes sign at
      // -sqrt(3/2) and sqrt(3/2), its second at -1/a; a root met twice is no change of sign.
      std::vector<double> roots = {-std::sqrt(1.5), std::sqrt(1.5)};
      if (_parameter != 0.0) roots.push_back(-1.0 / _parameter);
      std::sort(roots.begin(), roots.end());
      std::vector<double> turns;
      for (std::size_t i = 0; i < roots.size(); ++i) {
        if (i + 1 < roots.size() && roots[i + 1] == roots[i]) {
          ++i;
        } else {
          turns.push_back(roots[i]);
        }
      }
      return turns;
    }
    case Kind::uniform:
      // The delta is one width wide: beyond it the occupation stays 1 or 0.
      return {-0.5, 0.5};
    default:
      // Fermi-Dirac and Gaussian fall over the whole line.
      return {};
  }
}

void OccupationScheme::_findTurns() {
  // Methfessel-Paxton and cold smearing overshoot beyond a few widths and turn back. Between
  // two turns of the occupation (where the delta changes sign) it is monotonic, so each such
  // piece takes every value between those at its ends once; beyond the outermost turns it
  // approaches 1 and 0 without reaching them.
  _turns = _turningPoints();
  _lowest = 0.0;
  _highest = 1.0;
  _turnValues.clear();
  for (double turn : _turns) {
    const double value = occupation(turn);
    _turnValues.push_back(value);
    _lowest = std::min(_lowest, value);
    _highest = std::max(_highest, value);
  }
}

bool OccupationScheme::offsetOfOccupation(double occupationValue, double& x, double rounding) const {
  if (!smears()) return false;
  // The one piece between turns whose values hold the given one: a value another piece takes
  // as well, or comes within the file's rounding of, may have been written for a state there.
  const double infinity = std::numeric_limits<double>::infinity();
  std::vector<double> ends = {-infinity};
  ends.insert(ends.end(), _turns.begin(), _turns.end());
  ends.push_back(infinity);
  std::vector<double> values = {1.0};
  values.insert(values.end(), _turnValues.begin(), _turnValues.end());
  values.push_back(0.0);
  int pieces = 0;
  std::size_t piece = 0;
  for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
    const double least = std::min(values[i], values[i + 1]);
    const double greatest = std::max(values[i], values[i + 1]);
    if (occupationValue >= least - rounding && occupationValue <= greatest + rounding) {
      ++pieces;
      piece = i;
    }
  }
  if (pieces != 1) return false;
  // Only a value strictly between the piece's ends is taken at one x of it.
  const bool falls = values[piece] > values[piece + 1];
  if (!(occupationValue > std::min(values[piece], values[piece + 1]) &&
        occupationValue < std::max(values[piece], values[piece + 1]))) {
    return false;
  }
  // An end at infinity is brought in to where the occupation lies beyond the value, which it
  // does within settledReach widths (of the wider of the two smearings, when re-smeared) wherever it says anything of the level.
  double low = ends[piece];
  double high = ends[piece + 1];
  const auto beyondLow = [&](double at) { return falls ? occupation(at) > occupationValue : occupation(at) < occupationValue; };
  const auto beyondHigh = [&](double at) { return falls ? occupation(at) < occupationValue : occupation(at) > occupationValue; };
  // Fermi-Dirac of a width beyond the smearing's settles as many of those widths out.
  const double reach = settledReach * std::max(1.0, _reSmearedWidth / _width);
  if (!std::isfinite(low)) {
    low = std::min(-1.0, high - 1.0);
    while (!beyondLow(low) && low > -reach) low = 2.0 * low;
  }
  if (!std::isfinite(high)) {
    high = std::max(1.0, low + 1.0);
    while (!beyondHigh(high) && high < reach) high = 2.0 * high;
  }
  if (!(beyondLow(low) && beyondHigh(high))) return false;
  const std::pair<double, double> step = bisectedStep(low, high, beyondLow);
  x = 0.5 * (step.first + step.second);
  return true;
}

bool OccupationScheme::occupationRange(double& lowest, double& highest) const {
  if (_kind == Kind::fixed) {
    lowest = 0.0;
    highest = 1.0;
    return true;
  }
  // A re-smeared occupation is the smearing's averaged with the positive, normalised weights of
  // the Fermi-Dirac delta, so it stays within the smearing's range.
  if (!smears()) return false;
  lowest = _lowest;
  highest = _highest;
  return true;
}

double OccupationScheme::bound() const {
  return _width + _reSmearedWidth + FermiLevelEvidence::fermiLevelTolerance;
}

// ---- Double smearing: this smearing convolved with Fermi-Dirac of width _reSmearedWidth ----

double OccupationScheme::_ownDelta(double x) const {
  const double gaussian = std::exp(-x * x) / sqrtPi;
  switch (_kind) {
    case Kind::fermiDirac: {
      const double e = std::exp(-std::abs(x));
      return e / ((1.0 + e) * (1.0 + e));
    }
    case Kind::gaussian:
      return gaussian;
    case Kind::methfesselPaxton:
      return MethfesselPaxtonPolynomial(_order).derivative(0, x) * gaussian;
    case Kind::coldSmearing: {
      const double v = x + 1.0 / std::sqrt(2.0);
      return std::exp(-v * v) * (1.0 + std::sqrt(2.0) * v) / sqrtPi;
    }
    case Kind::coldSmearingWithParameter:
      return (1.5 - x * x) * (1.0 + _parameter * x) * gaussian;
    case Kind::uniform:
      return std::abs(x) < 0.5 ? 1.0 : 0.0;
    default:
      return 0.0;
  }
}

double OccupationScheme::_doubleSmeared(double x, bool delta) const {
  const double ratio = _reSmearedWidth / _width;
  if (_kind == Kind::uniform) {
    return delta ? doubleSmearing::uniformDelta(ratio, x) : doubleSmearing::uniformOccupation(ratio, x);
  }
  const doubleSmearing::Smearing own{[this](double y) { return _ownOccupation(y); },
                                     [this](double y) { return _ownDelta(y); }};
  return delta ? doubleSmearing::delta(own, ratio, x) : doubleSmearing::occupation(own, ratio, x);
}

std::vector<double> OccupationScheme::_doubleSmearedTurningPoints() const {
  // Fermi-Dirac's delta is positive and diminishes variation: the convolution of a delta that
  // never changes sign (Fermi-Dirac, Gaussian, uniform) never does either.
  if (_kind == Kind::fermiDirac || _kind == Kind::gaussian || _kind == Kind::uniform) return {};
  // Beyond reach the occupation lies within 1e-17 of 1 or 0 (the smearing's within 1e-40 from 10
  // of its widths out, Fermi-Dirac's weight beyond 45 of its widths below 3e-20): a turn there
  // bounds nothing. Between, the sign of the convolved delta is followed on a fine grid, and each
  // change of it found to the last bit; a sign within the sums' accuracy of 0 is no sign.
  const double ratio = _reSmearedWidth / _width;
  const double reach = 10.0 + 45.0 * ratio;
  const double gridStep = 0.01 * std::max(1.0, ratio);
  const auto deltaAt = [&](double x) { return _doubleSmeared(x, true); };
  const auto signOf = [&](double value) { return std::abs(value) <= doubleSmearing::accuracy ? 0 : (value > 0.0 ? 1 : -1); };
  std::vector<double> turns;
  double previous = -reach;
  int previousSign = signOf(deltaAt(previous));
  const int steps = static_cast<int>(std::ceil(2.0 * reach / gridStep));
  for (int i = 1; i <= steps; ++i) {
    const double at = -reach + i * gridStep;
    const int sign = signOf(deltaAt(at));
    if (sign != 0 && previousSign != 0 && sign != previousSign) {
      double low = previous;
      double high = at;
      for (;;) {
        const double middle = low + 0.5 * (high - low);
        if (!(middle > low && middle < high)) break;
        if ((deltaAt(middle) > 0.0) == (previousSign > 0)) {
          low = middle;
        } else {
          high = middle;
        }
      }
      turns.push_back(0.5 * (low + high));
    }
    if (sign != 0) {
      previous = at;
      previousSign = sign;
    }
  }
  return turns;
}
