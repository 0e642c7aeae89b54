#include "IO/OccupationScheme.h"

#include <algorithm>
#include <cmath>

#include "IO/FermiLevelEvidence.h"

namespace {
const double sqrtPi = 1.7724538509055160273;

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
}  // namespace

OccupationScheme OccupationScheme::withoutWidth(Kind kind, const std::string& description) {
  OccupationScheme scheme;
  scheme._kind = kind;
  scheme._description = description;
  return scheme;
}

OccupationScheme OccupationScheme::linearTetrahedra(const std::string& description) {
  OccupationScheme scheme = withoutWidth(Kind::tetrahedra, description);
  scheme._linearTetrahedra = true;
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
  if (!scheme.isSmearing() || !(width > 0.0) || !std::isfinite(width) || order < 1 || order > 20) {
    scheme._kind = Kind::unknown;
    return scheme;
  }
  scheme._findFallingStretch();
  return scheme;
}

bool OccupationScheme::isSmearing() const {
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

void OccupationScheme::_findFallingStretch() {
  // Methfessel-Paxton and cold smearing overshoot beyond a few widths and turn back; only the
  // stretch between the turns can give an occupation one offset, and only where the tails
  // beyond the turns never take the same value.
  const double step = 1e-3;
  const double far = 40.0;
  double x = 0.0;
  while (x < far && occupation(x + step) < occupation(x)) x += step;
  _fallsTo = x;
  x = 0.0;
  while (x > -far && occupation(x - step) > occupation(x)) x -= step;
  _fallsFrom = x;
  // The tails tend to 1 and 0 far out, values they approach without reaching.
  _beforeLowest = _beforeHighest = 1.0;
  _afterLowest = _afterHighest = 0.0;
  for (x = _fallsFrom; x > -far; x -= step) {
    const double value = occupation(x);
    _beforeLowest = std::min(_beforeLowest, value);
    _beforeHighest = std::max(_beforeHighest, value);
  }
  for (x = _fallsTo; x < far; x += step) {
    const double value = occupation(x);
    _afterLowest = std::min(_afterLowest, value);
    _afterHighest = std::max(_afterHighest, value);
  }
  // The falling stretch lies between the tails' values, so they hold the extremes of the whole line.
  _lowest = _afterLowest;
  _highest = _beforeHighest;
}

bool OccupationScheme::offsetOfOccupation(double occupationValue, double& x) const {
  if (!isSmearing()) return false;
  // A value the tails take as well is taken at two x or more. The sampled tails may miss
  // their extremes by the square of the step times the curvature; the margin covers that.
  const double sampling = 1e-6;
  if (occupationValue >= _beforeLowest - sampling && occupationValue <= _beforeHighest + sampling) return false;
  if (occupationValue >= _afterLowest - sampling && occupationValue <= _afterHighest + sampling) return false;
  double low = _fallsFrom;
  double high = _fallsTo;
  if (!(occupation(high) < occupationValue && occupationValue < occupation(low))) return false;
  for (int i = 0; i < 200 && high - low > 1e-13; ++i) {
    const double middle = 0.5 * (low + high);
    if (occupation(middle) > occupationValue) {
      low = middle;
    } else {
      high = middle;
    }
  }
  x = 0.5 * (low + high);
  return true;
}

bool OccupationScheme::occupationRange(double& lowest, double& highest) const {
  if (_kind == Kind::fixed) {
    lowest = 0.0;
    highest = 1.0;
    return true;
  }
  if (!isSmearing()) return false;
  lowest = _lowest;
  highest = _highest;
  return true;
}

double OccupationScheme::bound() const { return _width + FermiLevelEvidence::fermiLevelTolerance; }
