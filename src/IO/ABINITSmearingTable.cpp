#include "IO/ABINITSmearingTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

namespace {
//! points of the table on either side of 0
constexpr int halfPoints = 6000;
constexpr int points = 2 * halfPoints + 1;
//! widths from the level to the table's ends: Fermi-Dirac's delta falls as exp(-|x|), the
//! others as exp(-x^2) or end at 1/2
constexpr double fermiDiracLimit = 30.0;
constexpr double otherLimit = 6.0;
//! 1 / sqrt(pi), the double ABINIT multiplies with
constexpr double invSqrtPi = 0.56418958354775628695;
//! ABINIT's cold-smearing parameters a are single-precision constants (-0.5634 for occopt 4,
//! -0.8165 for 5); its delta takes 1.5 a in double precision, exact for them
constexpr float coldParameterOccopt4 = -0.5634f;
constexpr float coldParameterOccopt5 = -0.8165f;
//! the weights of the five-point rule that adds the integral from x_{k+3} to x_{k+4} from the
//! delta at x_k .. x_{k+4}, over 48; their magnitudes add up to 82 / 48
constexpr double ruleMagnitude = 82.0 / 48.0;
//! a value whose magnitude ABINIT's spline takes for 0 (1e5 times the smallest normal double)
constexpr double splineFloor = 2.2250738585072014e-303;

struct Delta {
  double value;
  //! the sum of the magnitudes of the terms it is computed from, which bounds its rounding
  double magnitude;
};

//! ABINIT's re-smearing sums the smearing's delta at t = k / 600 (|t| <= 10, k integer) times
//! Fermi-Dirac's delta at x - t tsmear / tphysel, over the nodes where that argument lies within
//! 500, with the end corrections of a rule of fourth order
constexpr int convolutionHalfNodes = 6000;
constexpr double fermiDiracArgumentReach = 500.0;
//! the physical temperature's own reach: a grid of 30 Fermi-Dirac widths beyond 6 widths of the
//! smearing
constexpr double reSmearedFermiDiracLimit = 30.0;
//! the corrections at either end, over 48, that make the sum of the products a rule of fourth order
constexpr double endWeights[4] = {31.0 / 48.0, 11.0 / 48.0, 5.0 / 48.0, 1.0 / 48.0};
//! re-smeared tables kept at once
constexpr std::size_t keptReSmearings = 4;

//! the delta ABINIT tabulates for occopt at x >= 0 (at.first) and at -x (at.second), computed
//! with the same operations in the same order
std::pair<Delta, Delta> deltaAt(int occopt, double x) {
  switch (occopt) {
    case 3: {
      const double c = std::cosh(0.5 * x);
      const Delta d{0.25 / (c * c), 0.25 / (c * c)};
      return {d, d};
    }
    case 4:
    case 5: {
      const float a = occopt == 4 ? coldParameterOccopt4 : coldParameterOccopt5;
      const double parameter = static_cast<double>(a);
      const double parameter15 = 1.5 * parameter;
      const double gaussian = std::exp(-(x * x)) * invSqrtPi;
      const double ax = parameter * x;
      const double magnitude =
          (std::abs(ax) * x * x + x * x + std::abs(parameter15) * x + 1.5) * gaussian;
      const double above = ((((ax - 1.0) * x) - parameter15) * x + 1.5) * gaussian;
      const double below = (((-1.0 - ax) * x + parameter15) * x + 1.5) * gaussian;
      return {{above, magnitude}, {below, magnitude}};
    }
    case 6: {
      const double xx = x * x;
      const Delta d{((1.5 - xx) * invSqrtPi) * std::exp(-xx), (1.5 + xx) * invSqrtPi * std::exp(-xx)};
      return {d, d};
    }
    case 7: {
      const double g = std::exp(-(x * x)) * invSqrtPi;
      return {{g, g}, {g, g}};
    }
    default: {
      // A box of height 1 whose edges, exactly on points of the table, hold half of it.
      const double value = x > 0.50000001 ? 0.0 : (x < 0.49999999 ? 1.0 : 0.5);
      return {{value, value}, {value, value}};
    }
  }
}
}  // namespace

std::shared_ptr<const ABINITSmearingTable> ABINITSmearingTable::forOccopt(int occopt) {
  if (occopt < 3 || occopt > 8) return nullptr;
  static std::array<std::shared_ptr<const ABINITSmearingTable>, 6> tables;
  static std::mutex guard;
  const std::lock_guard<std::mutex> lock(guard);
  std::shared_ptr<const ABINITSmearingTable>& table = tables[static_cast<std::size_t>(occopt - 3)];
  if (!table) table.reset(new ABINITSmearingTable(occopt, 0.0, 0.0));
  return table;
}

std::shared_ptr<const ABINITSmearingTable> ABINITSmearingTable::reSmearing(int occopt, double tsmear, double tphysel) {
  if (occopt < 4 || occopt > 8 || !(tsmear > 0.0) || !(tphysel > 0.0) || !std::isfinite(tsmear / tphysel)) {
    return nullptr;
  }
  // A run reads one; the last few are kept for a process that reads several.
  struct Kept {
    int occopt;
    double tsmear, tphysel;
    std::shared_ptr<const ABINITSmearingTable> table;
  };
  static std::vector<Kept> kept;
  static std::mutex guard;
  const std::lock_guard<std::mutex> lock(guard);
  for (const Kept& entry : kept) {
    if (entry.occopt == occopt && entry.tsmear == tsmear && entry.tphysel == tphysel) return entry.table;
  }
  const std::shared_ptr<const ABINITSmearingTable> table(new ABINITSmearingTable(occopt, tsmear, tphysel));
  if (kept.size() == keptReSmearings) kept.erase(kept.begin());
  kept.push_back({occopt, tsmear, tphysel, table});
  return table;
}

// The re-smeared delta at the table's points, as ABINIT sums it, with a bound on each value's
// rounding: Fermi-Dirac's delta is taken at an argument x - t tsmear / tphysel rounded twice from
// values up to |x| + 10 tsmear / tphysel, so its relative error is at most 2 u of that (its
// logarithmic slope is at most 1) and u for each of the four operations after the exp; the
// smearing's delta lies within 8 u of its magnitude m; the sum of n terms and the eight end
// corrections, whose weights add up to at most 2 times the terms', adds (n + 10) u of twice the
// sum of the terms' magnitudes.
void ABINITSmearingTable::_convolve(int occopt, std::vector<double>& delta, std::vector<double>& magnitude,
                                    std::vector<double>& error) {
  const double u = 0.5 * std::numeric_limits<double>::epsilon();
  const int nodes = 2 * convolutionHalfNodes + 1;
  const double nodeStep = convolutionStep;
  std::vector<double> t(nodes), smearing(nodes), smearingMagnitude(nodes);
  for (int k = 0; k <= convolutionHalfNodes; ++k) {
    const std::size_t at = static_cast<std::size_t>(convolutionHalfNodes + k);
    const std::size_t mirrored = static_cast<std::size_t>(convolutionHalfNodes - k);
    t[at] = static_cast<double>(k) * nodeStep;
    t[mirrored] = -t[at];
    const std::pair<Delta, Delta> d = deltaAt(occopt, t[at]);
    smearing[at] = d.first.value;
    smearingMagnitude[at] = d.first.magnitude;
    smearing[mirrored] = d.second.value;
    smearingMagnitude[mirrored] = d.second.magnitude;
  }
  const double reachOfArgument = convolutionHalfNodes * nodeStep * _scale;
  const auto fermiDiracDelta = [&](double x, std::size_t k) {
    const double e = std::exp(x - t[k] * _scale);
    return e / ((1.0 + e) * (1.0 + e));
  };
  // Each point's sum is its own, in ABINIT's order, whichever thread makes it.
  std::vector<char> summed(_x.size(), 1);
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(_x.size());
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t point = 0; point < count; ++point) {
    const std::size_t i = static_cast<std::size_t>(point);
    const double x = _x[i];
    const int last = static_cast<int>(std::min(std::floor((fermiDiracArgumentReach + x) / _scale / nodeStep),
                                               static_cast<double>(convolutionHalfNodes)));
    const int first = static_cast<int>(std::max(std::ceil((-fermiDiracArgumentReach + x) / _scale / nodeStep),
                                                -static_cast<double>(convolutionHalfNodes)));
    if (last - first < 3) {
      // Only a point whose terms all lie beyond the nodes' reach, where the smearing's delta is
      // below 1e-40, does without them.
      if (first > -convolutionHalfNodes && last < convolutionHalfNodes) summed[i] = 0;
      continue;
    }
    const std::size_t from = static_cast<std::size_t>(first + convolutionHalfNodes);
    const std::size_t to = static_cast<std::size_t>(last + convolutionHalfNodes);
    double sum = 0.0, magnitudes = 0.0;
    for (std::size_t k = from; k <= to; ++k) {
      const double fermiDirac = fermiDiracDelta(x, k);
      sum = sum + fermiDirac * smearing[k];
      magnitudes += fermiDirac * smearingMagnitude[k];
    }
    const auto term = [&](std::size_t k) { return fermiDiracDelta(x, k) * smearing[k]; };
    sum = sum - endWeights[0] * term(from) + endWeights[1] * term(from + 1) - endWeights[2] * term(from + 2) +
          endWeights[3] * term(from + 3);
    sum = sum - endWeights[0] * term(to) + endWeights[1] * term(to - 1) - endWeights[2] * term(to - 2) +
          endWeights[3] * term(to - 3);
    delta[i] = sum * nodeStep;
    magnitude[i] = 2.0 * magnitudes * nodeStep;
    const double terms = static_cast<double>(to - from + 1);
    error[i] = magnitude[i] * u * (2.0 * (std::abs(x) + reachOfArgument) + 4.0 + 8.0 + terms + 10.0);
  }
  _sumsEveryPoint = std::all_of(summed.begin(), summed.end(), [](char s) { return s != 0; });
}

// How far ABINIT's own table may lie from this one, when its compiler and mathematical library
// round otherwise (u is half the spacing of the doubles near 1, first order in u throughout):
// - each delta value of a single smearing, computed by at most six operations and one exp or
//   cosh (within a unit in the last place), lies within e_k = 8 u of the sum of the magnitudes of
//   its terms, m_k; a re-smeared one within the e_k that _convolve bounds;
// - each step of the rule, seven operations on five of them, within h (82/48) (max e + 8 u max m);
// - the running sum of the n steps, within the sum of those plus n u times the sum of the
//   steps' magnitudes (recursive summation), E;
// - the table, that sum scaled by its last value S and rounded once more, within
//   eta = E (1 + O) / S + 2 u O, O the largest magnitude in the table;
// - the spline, whose second derivatives M solve rows (1/2, 2, 1/2) (and (2, 1) at the clamped
//   ends) against right-hand sides of at most 12 eta / h^2 for a change of eta in the table:
//   each row keeps 1 of diagonal dominance, so M moves by at most 12 eta / h^2 and the
//   interpolant by at most eta + (h^2 / 6) 0.75 12 eta / h^2 = 2.5 eta; the elimination's own
//   rounding moves M as a relative 16 u of the rows' terms, 12 O / h^2 and 3 max |M| = 3 P,
//   and the interpolant by h^2 / 8 of that;
// - the interpolation, some twelve operations on terms up to 2 O + h^2 P / 8;
// - ABINIT's x = (level - energy) / width, three roundings of values up to the table's limit
//   (one more to spare), times the steepest slope of the spline, below
//   max |y_j+1 - y_j| / h + h (|M_j| + |M_j+1|) / 3.
ABINITSmearingTable::ABINITSmearingTable(int occopt, double tsmear, double tphysel) {
  const double u = 0.5 * std::numeric_limits<double>::epsilon();
  const bool reSmeared = tphysel != 0.0;
  if (reSmeared) _scale = tsmear / tphysel;
  const double limit = reSmeared ? reSmearedFermiDiracLimit + otherLimit * _scale
                                 : (occopt == 3 ? fermiDiracLimit : otherLimit);
  _step = limit / static_cast<double>(halfPoints);
  _x.resize(points);
  for (int i = -halfPoints; i <= halfPoints; ++i) _x[static_cast<std::size_t>(i + halfPoints)] = static_cast<double>(i) * _step;

  std::vector<double> delta(points, 0.0), magnitude(points, 0.0), error(points, 0.0);
  if (reSmeared) {
    _convolve(occopt, delta, magnitude, error);
  } else {
    for (int i = halfPoints; i < points; ++i) {
      const std::pair<Delta, Delta> d = deltaAt(occopt, _x[static_cast<std::size_t>(i)]);
      const std::size_t mirrored = static_cast<std::size_t>(2 * halfPoints - i);
      delta[static_cast<std::size_t>(i)] = d.first.value;
      magnitude[static_cast<std::size_t>(i)] = d.first.magnitude;
      delta[mirrored] = d.second.value;
      magnitude[mirrored] = d.second.magnitude;
    }
    for (int i = 0; i < points; ++i) error[static_cast<std::size_t>(i)] = 8.0 * u * magnitude[static_cast<std::size_t>(i)];
  }

  _occupation.assign(points, 0.0);
  double sum = 0.0, stepErrors = 0.0, stepMagnitudes = 0.0;
  for (std::size_t k = 0; k + 4 < static_cast<std::size_t>(points); ++k) {
    double step = ((17.0 * delta[k + 4] + 42.0 * delta[k + 3]) - 16.0 * delta[k + 2]) + 6.0 * delta[k + 1];
    step = step - delta[k];
    step = step * _step;
    step = step / 48.0;
    sum = sum + step;
    _occupation[k + 4] = sum;
    const auto from = static_cast<std::ptrdiff_t>(k), to = static_cast<std::ptrdiff_t>(k + 5);
    const double largest = *std::max_element(magnitude.begin() + from, magnitude.begin() + to);
    const double largestError = *std::max_element(error.begin() + from, error.begin() + to);
    stepErrors += _step * ruleMagnitude * (largestError + 8.0 * u * largest);
    stepMagnitudes += std::abs(step);
  }
  const double scale = 1.0 / _occupation.back();
  double largestValue = 0.0;
  for (double& value : _occupation) {
    value = value * scale;
    largestValue = std::max(largestValue, std::abs(value));
  }

  // The spline of ABINIT's m_splines, its slope 0 at both ends, in its order of operations.
  const std::size_t n = _x.size();
  std::vector<double>& ypp = _secondDerivative;
  ypp.assign(n, 0.0);
  std::vector<double> tmp(n, 0.0);
  const std::vector<double>& t = _x;
  const std::vector<double>& y = _occupation;
  ypp[0] = -0.5;
  tmp[0] = ((y[1] - y[0]) / (t[1] - t[0]) - 0.0) * (3.0 / (t[1] - t[0]));
  ypp[n - 1] = 0.5;
  const double lastStep = t[n - 1] - t[n - 2];
  tmp[n - 1] = (0.0 - (y[n - 1] - y[n - 2]) / lastStep) * (3.0 / lastStep);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double ratio = (t[i] - t[i - 1]) / (t[i + 1] - t[i - 1]);
    const double pivot = 1.0 / (ypp[i - 1] * ratio + 2.0);
    ypp[i] = (ratio - 1.0) * pivot;
    const double carried = ratio * tmp[i - 1];
    double value = ((y[i + 1] - y[i]) / (t[i + 1] - t[i]) - (y[i] - y[i - 1]) / (t[i] - t[i - 1])) * 6.0 /
                   (t[i + 1] - t[i - 1]);
    value = (value - carried) * pivot;
    tmp[i] = std::abs(value) >= splineFloor ? value : 0.0;
  }
  ypp[n - 1] = (tmp[n - 1] - ypp[n - 1] * tmp[n - 2]) / (1.0 + ypp[n - 1] * ypp[n - 2]);
  for (std::size_t k = n - 1; k-- > 0;) ypp[k] = ypp[k] * ypp[k + 1] + tmp[k];

  double largestSlope = 0.0;
  for (std::size_t j = 0; j + 1 < n; ++j) {
    _largestCurvature = std::max(_largestCurvature, std::abs(ypp[j]));
    largestSlope = std::max(largestSlope, std::abs(y[j + 1] - y[j]) / _step +
                                              _step * (std::abs(ypp[j]) + std::abs(ypp[j + 1])) / 3.0);
  }
  _largestCurvature = std::max(_largestCurvature, std::abs(ypp[n - 1]));

  const double h2 = _step * _step;
  const double P = _largestCurvature;
  const double O = largestValue;
  const double tableError =
      (stepErrors + static_cast<double>(n) * u * stepMagnitudes) * (1.0 + O) / std::abs(sum) + 2.0 * u * O;
  const double splineRounding = h2 / 8.0 * 16.0 * u * (12.0 * O / h2 + 3.0 * P);
  const double interpolation = 12.0 * u * (2.0 * O + h2 * P / 8.0);
  const double argument = largestSlope * 4.0 * u * limit;
  _roundingBound = 2.5 * tableError + splineRounding + interpolation + argument;
  _findTurns();
}

double ABINITSmearingTable::occupation(double x) const {
  // ABINIT's splfit: below the first point the first value, from the last point on the last one.
  const std::size_t n = _x.size();
  if (x >= _x[n - 1]) return _occupation[n - 1];
  if (!(_x[0] < x)) return _occupation[0];
  const double spacing = (_x[n - 1] - _x[0]) / static_cast<double>(n - 1);
  const double c = spacing * spacing / 6.0;
  const std::size_t j = std::min(static_cast<std::size_t>((x - _x[0]) / spacing), n - 2);
  const double bb = (x - _x[j]) / spacing;
  const double aa = 1.0 - bb;
  double value = ((aa * aa - 1.0) * aa * c) * _secondDerivative[j];
  value = value + (aa * _occupation[j] + bb * _occupation[j + 1]);
  value = value + ((bb * bb - 1.0) * bb * c) * _secondDerivative[j + 1];
  return value;
}

void ABINITSmearingTable::_findTurns() {
  // On [x_j, x_j+1] the spline's slope times h is the quadratic in b = (x - x_j) / h
  //   D(b) = (y_j+1 - y_j) - h^2 (2 M_j + M_j+1) / 6 + h^2 M_j b + h^2 (M_j+1 - M_j) b^2 / 2;
  // the slope is continuous, so it changes sign only at a root of D (or at a point where it
  // is 0). Each stretch between roots takes the sign D has at its middle; a stretch where D
  // is 0 (a flat run of the table) turns nothing.
  _turns.clear();
  int previousSign = 0;
  double lastRoot = _x[0];
  const double h2 = _step * _step;
  for (std::size_t j = 0; j + 1 < _x.size(); ++j) {
    const double mj = _secondDerivative[j], mk = _secondDerivative[j + 1];
    const double c = (_occupation[j + 1] - _occupation[j]) - h2 * (2.0 * mj + mk) / 6.0;
    const double b = h2 * mj;
    const double a = 0.5 * h2 * (mk - mj);
    const auto slope = [&](double s) { return c + s * (b + s * a); };
    std::vector<double> cuts = {0.0};
    if (a != 0.0) {
      const double discriminant = b * b - 4.0 * a * c;
      if (discriminant > 0.0) {
        const double q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
        for (double root : {q / a, q != 0.0 ? c / q : 0.0}) {
          if (root > 0.0 && root < 1.0) cuts.push_back(root);
        }
      }
    } else if (b != 0.0) {
      const double root = -c / b;
      if (root > 0.0 && root < 1.0) cuts.push_back(root);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(1.0);
    for (std::size_t s = 0; s + 1 < cuts.size(); ++s) {
      const double middle = slope(0.5 * (cuts[s] + cuts[s + 1]));
      const int sign = middle > 0.0 ? 1 : (middle < 0.0 ? -1 : 0);
      if (sign == 0) continue;
      if (previousSign != 0 && sign != previousSign) _turns.push_back(s == 0 ? lastRoot : _x[j] + cuts[s] * _step);
      previousSign = sign;
      lastRoot = _x[j] + cuts[s + 1] * _step;
    }
  }
}
