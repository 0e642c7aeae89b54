#include "IO/ABINITSmearingTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <omp.h>

#include "math/differenceExps.h"

namespace {
//! points of the table on either side of 0
constexpr int halfPoints = 6000;
constexpr int pointCount = 2 * halfPoints + 1;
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

//! the terms of a sum from which on one exp of x to some 90 bits (about 40 library exps' time)
//! and one of each node's -t_k scale cost less than the library's exps of the terms
constexpr std::size_t termsThatRepayASplit = 256;

//! the nodes t_k = k / 600 (|k| <= 6000) of a re-smearing's sum, ascending, the smearing's delta
//! there and the magnitude that bounds it, with what bounds the terms a point's sum leaves out
struct ConvolutionNodes {
  ConvolutionNodes(int occopt, double scale);
  std::vector<double> t, smearing, magnitude;
  //! exp(x - t_k scale), the products t_k scale rounded as Fermi-Dirac's argument takes them
  DifferenceExps exps;
  //! the sum of the magnitudes before node k (k = 0 .. nodes), rounded as it is added up
  std::vector<double> magnitudeBefore;
  //! the largest magnitude at node k or after it (k = 0 .. nodes)
  std::vector<double> largestMagnitudeFrom;
};

std::vector<double> nodeProducts(double scale) {
  std::vector<double> products(2 * convolutionHalfNodes + 1);
  for (int k = -convolutionHalfNodes; k <= convolutionHalfNodes; ++k) {
    const double t = static_cast<double>(std::abs(k)) * ABINITSmearingTable::convolutionStep;
    products[static_cast<std::size_t>(k + convolutionHalfNodes)] = (k < 0 ? -t : t) * scale;
  }
  return products;
}

ConvolutionNodes::ConvolutionNodes(int occopt, double scale)
    : exps(nodeProducts(scale), 2.0 * fermiDiracArgumentReach / (scale * ABINITSmearingTable::convolutionStep) >=
                                    static_cast<double>(termsThatRepayASplit)) {
  const std::size_t nodes = 2 * convolutionHalfNodes + 1;
  t.resize(nodes);
  smearing.resize(nodes);
  magnitude.resize(nodes);
  for (int k = 0; k <= convolutionHalfNodes; ++k) {
    const std::size_t at = static_cast<std::size_t>(convolutionHalfNodes + k);
    const std::size_t mirrored = static_cast<std::size_t>(convolutionHalfNodes - k);
    t[at] = static_cast<double>(k) * ABINITSmearingTable::convolutionStep;
    t[mirrored] = -t[at];
    const std::pair<Delta, Delta> d = deltaAt(occopt, t[at]);
    smearing[at] = d.first.value;
    magnitude[at] = d.first.magnitude;
    smearing[mirrored] = d.second.value;
    magnitude[mirrored] = d.second.magnitude;
  }
  magnitudeBefore.assign(nodes + 1, 0.0);
  for (std::size_t k = 0; k < nodes; ++k) magnitudeBefore[k + 1] = magnitudeBefore[k] + magnitude[k];
  largestMagnitudeFrom.assign(nodes + 1, 0.0);
  for (std::size_t k = nodes; k-- > 0;) largestMagnitudeFrom[k] = std::max(largestMagnitudeFrom[k + 1], magnitude[k]);
}

//! how far below the sum of the terms' magnitudes met so far the bound of the terms left out must
//! lie before a point's sum stops widening: this sets only how soon the sum is shown to be the
//! full one, not whether it is (the sum widens further, or is taken in full, until it is shown)
constexpr double leadingMargin = 0x1p-60;
//! nodes a point's sum widens by between these checks
constexpr std::size_t widening = 64;

//! the possible values of a sum some of whose first terms are not added: rounding to nearest is
//! monotone, so adding a term to both ends keeps the sum between them; once they meet, it is known
struct Bracket {
  double low, high;
  void add(double term) {
    low = low + term;
    high = high + term;
  }
  bool known() const {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, &low, sizeof a);
    std::memcpy(&b, &high, sizeof b);
    return a == b;
  }
};

//! whether adding any terms of magnitude up to bound, one by one, leaves the double s as it is:
//! for |s| in [2^e, 2^(e+1)) its neighbours lie at least 2^(e-53) away, and a term below half of
//! that, which |s| 2^-55 is, rounds back to s (a sum -0 would turn into +0)
bool absorbs(double s, double bound) {
  if (s == 0.0 && std::signbit(s)) return false;
  // the product rounds as ldexp does, without its call
  return bound <= std::abs(s) * 0x1p-55;
}

//! the node nearest where the terms peak: Fermi-Dirac's delta falls as exp(-scale |t - x /
//! scale|) and the smearing's as exp(-t^2) (or ends at half a width): where only the speed
//! hangs on it
std::size_t peakNode(const ConvolutionNodes& nodes, double scale, bool boxed, double x, std::size_t from,
                     std::size_t to) {
  double t = std::min(std::max(x / scale, -0.5 * scale), 0.5 * scale);
  if (boxed) t = std::min(std::max(t, -0.5), 0.5);
  t = std::min(std::max(t, nodes.t[from]), nodes.t[to]);
  const double k = std::round(t / ABINITSmearingTable::convolutionStep) + convolutionHalfNodes;
  return std::min(std::max(static_cast<std::size_t>(std::max(k, 0.0)), from), to);
}

struct FullSums {
  double value, magnitude;
};

//! every term of nodes from .. to at x, in order
FullSums fullSums(const ConvolutionNodes& nodes, double scale, double x, std::size_t from, std::size_t to) {
  double sum = 0.0, magnitudes = 0.0;
  for (std::size_t k = from; k <= to; ++k) {
    const double e = std::exp(x - nodes.t[k] * scale);
    const double fermiDirac = e / ((1.0 + e) * (1.0 + e));
    sum = sum + fermiDirac * nodes.smearing[k];
    magnitudes += fermiDirac * nodes.magnitude[k];
  }
  return {sum, magnitudes};
}

// One point's sum of the terms Fermi-Dirac's delta at y = x - t_k scale times the smearing's delta
// (and times its magnitude), added from the first node on as ABINIT adds them, to the same
// doubles, with only the terms that can change them evaluated. Away from the peak of the terms
// both factors fall: the smearing's delta as exp(-t^2) times a polynomial (or it ends at half a
// width), Fermi-Dirac's as exp(-|y|). The bounds hold for the computed values (u half the spacing
// of the doubles near 1): no delta of the smearing exceeds its magnitude by more than 16 u of it;
// e = exp(y) lies within 2 u of the exact value; e / (1 + e)^2 is at most 8 u above the exact
// delta at the rounded y (0 where (1 + e)^2 overflows), which is at most 1/4 and exp(-|y|) and
// rises towards y = 0 from either side; y falls as k rises; a sum of n terms added one by one is
// at most (1 + u)^n times the sum of their magnitudes. Twice the bounds so taken covers all these
// factors (n u < 2e-12 here).
// - The terms before the first one evaluated add up, from 0, to some S with |S| at most twice
//   the largest Fermi-Dirac delta there times the sum of the magnitudes; from there the sum runs
//   on both ends of [-|S|, |S|] until the ends meet, or else the point is summed in full.
// - The terms after the last one evaluated are each at most twice the largest Fermi-Dirac delta
//   there times the largest magnitude left; once that is below what the sum absorbs, the sum
//   stays as it is.
class PointSum {
 public:
  struct Sums {
    double value, magnitude;
  };
  PointSum(const ConvolutionNodes& nodes, double scale, bool boxed)
      : _nodes(nodes), _scale(scale), _boxed(boxed), _exp(new double[nodes.t.size()]),
        _value(new double[nodes.t.size()]), _magnitude(new double[nodes.t.size()]) {}

  //! Fermi-Dirac's delta at x - t_k scale, as ABINIT computes it
  double fermiDirac(double x, std::size_t k) const {
    const double e = std::exp(x - _nodes.t[k] * _scale);
    return e / ((1.0 + e) * (1.0 + e));
  }

  //! the sums of the terms of nodes from .. to at x, as the sum of every term gives them
  Sums at(double x, std::size_t from, std::size_t to) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    _expX = to - from + 1 >= termsThatRepayASplit ? splitExp(x) : SplitExp{nan, nan, nan};
    _evaluate(x, from, from + 1);
    _evaluate(x, to, to + 1);
    const std::size_t peak = _peak(x, from, to);
    // Down from the peak until what lies below is far below what the sum met.
    std::size_t first = peak + 1;
    double met = 0.0;
    do {
      const std::size_t begin = first > from + widening ? first - widening : from;
      _evaluate(x, begin, first);
      // only how soon the sum stops hangs on met, not the order it is added in
#pragma omp simd reduction(+ : met)
      for (std::size_t k = begin; k < first; ++k) met += _magnitude[k];
      first = begin;
    } while (first > from && _before(first, from) > met * leadingMargin);
    const double before = _before(first, from);
    Bracket value{before > 0.0 ? -before : 0.0, before}, magnitude{0.0, before};
    _add(value, magnitude, first, peak + 1);
    // Up, adding, until what lies above cannot change the sums.
    std::size_t last = peak;
    for (;;) {
      if (value.known() && magnitude.known() &&
          (last == to || (absorbs(value.low, _after(last, to)) && absorbs(magnitude.low, _after(last, to))))) {
        return {value.low, magnitude.low};
      }
      if (last == to) return _full(x, from, to);
      const std::size_t end = std::min(last + 1 + widening, to + 1);
      _evaluate(x, last + 1, end);
      _add(value, magnitude, last + 1, end);
      last = end - 1;
    }
  }

 private:
  const ConvolutionNodes& _nodes;
  double _scale;
  //! uniform smearing, whose delta is 0 beyond half a width
  bool _boxed;
  //! at the nodes evaluated for the current point: the exp of Fermi-Dirac's argument, which is 1
  //! or more where the argument is 0 or more and 1 or less where it is 0 or less, and the terms
  //! (each written before it is read: a thread whose points all go in groups never touches them,
  //! and the system makes no pages for them)
  std::unique_ptr<double[]> _exp, _value, _magnitude;
  //! exp of the current point's x
  SplitExp _expX{};

  //! evaluates the terms of nodes begin .. end - 1, the exps first so that the rest runs in
  //! vector registers (each value rounds as alone)
  void _evaluate(double x, std::size_t begin, std::size_t end) {
    const double* smearing = _nodes.smearing.data();
    const double* magnitude = _nodes.magnitude.data();
    double* __restrict__ exps = _exp.get();
    double* __restrict__ value = _value.get();
    double* __restrict__ magnitudeTerm = _magnitude.get();
    _nodes.exps.evaluate(x, _expX, begin, end, exps);
    for (std::size_t k = begin; k < end; ++k) {
      const double e = exps[k];
      const double fermiDirac = e / ((1.0 + e) * (1.0 + e));
      value[k] = fermiDirac * smearing[k];
      magnitudeTerm[k] = fermiDirac * magnitude[k];
    }
  }
  //! adds the terms of nodes begin .. end - 1 in order
  void _add(Bracket& value, Bracket& magnitude, std::size_t begin, std::size_t end) const {
    if (value.known() && magnitude.known()) {
      double v = value.low, m = magnitude.low;
      for (std::size_t k = begin; k < end; ++k) {
        v = v + _value[k];
        m = m + _magnitude[k];
      }
      value = {v, v};
      magnitude = {m, m};
      return;
    }
    for (std::size_t k = begin; k < end; ++k) {
      value.add(_value[k]);
      magnitude.add(_magnitude[k]);
    }
  }
  //! twice the largest Fermi-Dirac delta at arguments beyond node k's, on its side of 0
  double _fermiDiracBeyond(std::size_t k) const { return 2.0 * std::min(0.25, std::min(_exp[k], 1.0 / _exp[k])); }
  //! a bound on the sum of the terms of nodes from .. first - 1 (0 where there are none)
  double _before(std::size_t first, std::size_t from) const {
    if (first == from) return 0.0;
    const double largest = _exp[first] >= 1.0  ? _fermiDiracBeyond(first)
                           : _exp[from] <= 1.0 ? _fermiDiracBeyond(from)
                                               : 0.5;
    return largest * _nodes.magnitudeBefore[first];
  }
  //! a bound on each term of nodes last + 1 .. to (0 where there are none)
  double _after(std::size_t last, std::size_t to) const {
    if (last == to) return 0.0;
    const double largest = _exp[last] <= 1.0 ? _fermiDiracBeyond(last)
                           : _exp[to] >= 1.0  ? _fermiDiracBeyond(to)
                                              : 0.5;
    return largest * _nodes.largestMagnitudeFrom[last + 1];
  }
  std::size_t _peak(double x, std::size_t from, std::size_t to) const {
    return peakNode(_nodes, _scale, _boxed, x, from, to);
  }
  Sums _full(double x, std::size_t from, std::size_t to) const {
    const FullSums sums = fullSums(_nodes, _scale, x, from, to);
    return {sums.value, sums.magnitude};
  }
};

// The sums of PointSum for neighbouring points that share their first and last node, one point
// per lane, side by side: each node's data is read once for all of them, and each lane's
// additions, one after the other in its own point's order, overlap with the other lanes' in one
// vector. The lanes widen together, so a lane may start below where its own point would have or
// stop later: that changes only how many terms are evaluated, not the sums (the brackets and
// bounds are PointSum's, per lane).
class GroupSum {
 public:
  static constexpr std::size_t lanes = DifferenceExps::lanes;
  using Lanes = std::array<double, lanes>;
  using Sums = PointSum::Sums;

  GroupSum(const ConvolutionNodes& nodes, double scale, bool boxed)
      : _nodes(nodes), _scale(scale), _boxed(boxed), _exp(new double[widening * lanes]),
        _fermiDirac(new double[nodes.t.size() * lanes]) {}

  //! the sums of the terms of nodes from .. to at each x, as the sum of every term gives them
  //! (from + 3 <= to)
  std::array<Sums, lanes> at(const Lanes& x, std::size_t from, std::size_t to) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (to - from + 1 >= termsThatRepayASplit) {
      splitExps(x.data(), _expX.data(), lanes);
    } else {
      _expX.fill(SplitExp{nan, nan, nan});
    }
    _evaluate(x, from, from + 1, _stored(from));
    _keepExp(_expFrom, 0);
    _evaluate(x, to, to + 1, _stored(to));
    _keepExp(_expTo, 0);
    const std::size_t peak = peakNode(_nodes, _scale, _boxed, x[lanes / 2], from, to);
    // Down from the peak until, in every lane, what lies below is far below what the sum met.
    // The terms below the peak are kept until the sum starts from the lowest of them.
    std::size_t first = peak + 1;
    alignas(64) Lanes met{};
    for (;;) {
      const std::size_t begin = first > from + widening ? first - widening : from;
      // only how soon the sum stops hangs on met, not the order it is added in
      _evaluate(x, begin, first, _stored(begin), &met);
      if (first == peak + 1) _keepExp(_expLast, peak - begin);
      _keepExp(_expFirst, 0);
      first = begin;
      if (first == from) break;
      bool far = true;
      for (std::size_t j = 0; j < lanes; ++j) far = far && !(_before(j, first, from) > met[j] * leadingMargin);
      if (far) break;
    }
    alignas(64) Lanes valueLow, valueHigh, magnitudeLow, magnitudeHigh;
    for (std::size_t j = 0; j < lanes; ++j) {
      const double before = _before(j, first, from);
      valueLow[j] = before > 0.0 ? -before : 0.0;
      valueHigh[j] = before;
      magnitudeLow[j] = 0.0;
      magnitudeHigh[j] = before;
    }
    _add<false>(valueLow, valueHigh, magnitudeLow, magnitudeHigh, _stored(first), first, peak + 1 - first);
    // Up, adding, until in every lane what lies above cannot change the sums. These terms are
    // added as soon as they are found, so a few nodes' worth of them is kept at a time.
    std::array<Sums, lanes> sums{};
    static_assert(lanes < 32, "a bit of open per lane");
    std::uint32_t open = (std::uint32_t{1} << lanes) - 1;
    std::size_t last = peak;
    for (;;) {
      for (std::size_t j = 0; j < lanes; ++j) {
        if (!(open >> j & 1u) || !same(valueLow[j], valueHigh[j]) || !same(magnitudeLow[j], magnitudeHigh[j])) {
          continue;
        }
        const double after = _after(j, last, to);
        if (last == to || (absorbs(valueLow[j], after) && absorbs(magnitudeLow[j], after))) {
          sums[j] = {valueLow[j], magnitudeLow[j]};
          open &= ~(std::uint32_t{1} << j);
        }
      }
      if (last == to) {
        for (std::size_t j = 0; j < lanes; ++j) {
          if (!(open >> j & 1u)) continue;
          const FullSums full = fullSums(_nodes, _scale, x[j], from, to);
          sums[j] = {full.value, full.magnitude};
        }
        open = 0;
      }
      if (open == 0) {
        // the terms of the end corrections, for term()
        _evaluate(x, from, from + 4, _stored(from));
        _evaluate(x, to - 3, to + 1, _stored(to - 3));
        return sums;
      }
      const std::size_t end = std::min(last + 1 + widening, to + 1);
      _evaluateExps(x, last + 1, end);
      _keepExp(_expLast, end - 1 - (last + 1));
      _add<true>(valueLow, valueHigh, magnitudeLow, magnitudeHigh, _exp.get(), last + 1, end - (last + 1));
      last = end - 1;
    }
  }

  //! the term of node k in lane j of the last points summed, for the four nodes at either end
  double term(std::size_t j, std::size_t k) const { return _fermiDirac[k * lanes + j] * _nodes.smearing[k]; }

 private:
  const ConvolutionNodes& _nodes;
  double _scale;
  bool _boxed;
  //! the exps of the nodes last evaluated, lane j of the n-th of them at n lanes + j
  std::unique_ptr<double[]> _exp;
  //! Fermi-Dirac's delta of node k in lane j at k lanes + j, each written before it is read:
  //! that of the nodes below the peak and of those of the end corrections. A term is this times
  //! the node's smearing (or its magnitude), multiplied where it is used: the same double as
  //! a stored product (the build fuses no multiplication into an addition), in half the memory
  std::unique_ptr<double[]> _fermiDirac;
  std::array<SplitExp, lanes> _expX{};
  //! the exps of Fermi-Dirac's argument at the first and the last node and at the lowest and
  //! the highest node evaluated so far, which bound the terms left out
  alignas(64) Lanes _expFrom{}, _expTo{}, _expFirst{}, _expLast{};

  static bool same(double a, double b) {
    std::uint64_t p = 0, q = 0;
    std::memcpy(&p, &a, sizeof p);
    std::memcpy(&q, &b, sizeof q);
    return p == q;
  }
  //! where node k's lanes lie in _fermiDirac
  double* _stored(std::size_t k) const { return _fermiDirac.get() + k * lanes; }
  //! the exps of the n-th node last evaluated, into kept
  void _keepExp(Lanes& kept, std::size_t n) const { std::copy(&_exp[n * lanes], &_exp[n * lanes] + lanes, kept.begin()); }
  //! evaluates the exps of Fermi-Dirac's argument at nodes begin .. end - 1 (at most widening
  //! of them) into _exp
  void _evaluateExps(const Lanes& x, std::size_t begin, std::size_t end) {
    _nodes.exps.evaluateLanes(x.data(), _expX.data(), begin, end, _exp.get(), [](std::size_t, std::size_t, double) {});
  }
  static double fermiDiracOf(double e) { return e / ((1.0 + e) * (1.0 + e)); }
  //! evaluates Fermi-Dirac's delta at nodes begin .. end - 1 (at most widening of them) into
  //! fermiDirac from node begin on, adding each term's magnitude to met where it is given: the
  //! additions then wait on the divisions, not the divisions on the additions
  void _evaluate(const Lanes& x, std::size_t begin, std::size_t end, double* __restrict__ fermiDirac,
                 Lanes* met = nullptr) {
    _evaluateExps(x, begin, end);
    const double* exps = _exp.get();
    const double* nodeMagnitude = _nodes.magnitude.data();
    alignas(64) Lanes sum{};
    if (met) sum = *met;
    for (std::size_t n = 0; n < end - begin; ++n) {
      const double* e = exps + n * lanes;
      double* __restrict__ f = fermiDirac + n * lanes;
      const double m = nodeMagnitude[begin + n];
#pragma omp simd
      for (std::size_t j = 0; j < lanes; ++j) {
        f[j] = fermiDiracOf(e[j]);
        sum[j] += f[j] * m;
      }
    }
    if (met) *met = sum;
  }
  //! adds the terms of nodes first .. first + nodes - 1, in order, to both ends of each lane's
  //! brackets, from their Fermi-Dirac deltas (fromExps: from the exps of their arguments, each
  //! divided in the loop that adds it, where the divisions overlap with the additions' waits)
  template <bool fromExps>
  void _add(Lanes& valueLow, Lanes& valueHigh, Lanes& magnitudeLow, Lanes& magnitudeHigh,
            const double* __restrict__ stored, std::size_t first, std::size_t nodes) const {
    const double* smearing = _nodes.smearing.data() + first;
    const double* magnitude = _nodes.magnitude.data() + first;
    alignas(64) Lanes vl = valueLow, vh = valueHigh, ml = magnitudeLow, mh = magnitudeHigh;
    for (std::size_t k = 0; k < nodes; ++k) {
      const double s = smearing[k], m = magnitude[k];
#pragma omp simd
      for (std::size_t j = 0; j < lanes; ++j) {
        const double fermiDirac = fromExps ? fermiDiracOf(stored[k * lanes + j]) : stored[k * lanes + j];
        const double value = fermiDirac * s;
        const double magnitudeTerm = fermiDirac * m;
        vl[j] = vl[j] + value;
        vh[j] = vh[j] + value;
        ml[j] = ml[j] + magnitudeTerm;
        mh[j] = mh[j] + magnitudeTerm;
      }
    }
    valueLow = vl;
    valueHigh = vh;
    magnitudeLow = ml;
    magnitudeHigh = mh;
  }
  static double _fermiDiracBeyond(double e) { return 2.0 * std::min(0.25, std::min(e, 1.0 / e)); }
  //! PointSum's bounds, for lane j
  double _before(std::size_t j, std::size_t first, std::size_t from) const {
    if (first == from) return 0.0;
    const double largest = _expFirst[j] >= 1.0  ? _fermiDiracBeyond(_expFirst[j])
                           : _expFrom[j] <= 1.0 ? _fermiDiracBeyond(_expFrom[j])
                                                : 0.5;
    return largest * _nodes.magnitudeBefore[first];
  }
  double _after(std::size_t j, std::size_t last, std::size_t to) const {
    if (last == to) return 0.0;
    const double largest = _expLast[j] <= 1.0 ? _fermiDiracBeyond(_expLast[j])
                           : _expTo[j] >= 1.0  ? _fermiDiracBeyond(_expTo[j])
                                               : 0.5;
    return largest * _nodes.largestMagnitudeFrom[last + 1];
  }
};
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

namespace {
// A run reads one re-smeared table; the last few are kept for a process that reads several.
struct KeptReSmearing {
  int occopt;
  double tsmear, tphysel;
  std::shared_ptr<const ABINITSmearingTable> table;
};
//! the tables kept, the latest last; guarded by keptGuard
std::vector<KeptReSmearing> keptReSmearingTables;
std::mutex keptGuard;

//! the table kept for these values, or null
std::shared_ptr<const ABINITSmearingTable> keptReSmearing(int occopt, double tsmear, double tphysel) {
  for (const KeptReSmearing& entry : keptReSmearingTables) {
    if (entry.occopt == occopt && entry.tsmear == tsmear && entry.tphysel == tphysel) return entry.table;
  }
  return nullptr;
}
}  // namespace

std::shared_ptr<const ABINITSmearingTable> ABINITSmearingTable::reSmearing(int occopt, double tsmear, double tphysel) {
  if (occopt < 4 || occopt > 8 || !(tsmear > 0.0) || !(tphysel > 0.0) || !std::isfinite(tsmear / tphysel)) {
    return nullptr;
  }
  const std::lock_guard<std::mutex> lock(keptGuard);
  if (std::shared_ptr<const ABINITSmearingTable> table = keptReSmearing(occopt, tsmear, tphysel)) return table;
  const std::shared_ptr<const ABINITSmearingTable> table(new ABINITSmearingTable(occopt, tsmear, tphysel));
  if (keptReSmearingTables.size() == keptReSmearings) keptReSmearingTables.erase(keptReSmearingTables.begin());
  keptReSmearingTables.push_back({occopt, tsmear, tphysel, table});
  return table;
}

namespace {
//! the points x_i = i h of a table whose points reach limit
std::vector<double> tablePoints(double limit) {
  const double step = limit / static_cast<double>(halfPoints);
  std::vector<double> x(pointCount);
  for (int i = -halfPoints; i <= halfPoints; ++i) x[static_cast<std::size_t>(i + halfPoints)] = static_cast<double>(i) * step;
  return x;
}

//! the points of a re-smearing's table, whose unit is scale widths of the smearing
std::vector<double> reSmearedPoints(double scale) { return tablePoints(reSmearedFermiDiracLimit + otherLimit * scale); }

// The sums of a re-smeared table's points, a few groups of neighbouring points at a time to
// each thread that asks for work, until none is left: any number of threads may sum at once,
// and each point's sum is its own, in ABINIT's order, whichever thread makes it.
class ReSmearingSums {
 public:
  //! with the scratch of users of the threads that sum (the others make their own)
  ReSmearingSums(int occopt, double scale, int users)
      : _occopt(occopt), _scale(scale), _x(reSmearedPoints(scale)), _nodes(occopt, scale),
        _groups((static_cast<std::ptrdiff_t>(_x.size()) + static_cast<std::ptrdiff_t>(GroupSum::lanes) - 1) /
                static_cast<std::ptrdiff_t>(GroupSum::lanes)),
        delta(_x.size(), 0.0), magnitude(_x.size(), 0.0), error(_x.size(), 0.0), summed(_x.size(), 1) {
    for (int user = 0; user < users; ++user) _scratch.push_back(std::make_unique<Scratch>(_nodes, _scale, _occopt == 8));
  }

  //! sums groups of points until every group is taken, or the sums are given up
  void sum();
  //! makes every later sum() return at its next group
  void giveUp() { _givenUp = true; }

 private:
  int _occopt;
  double _scale;
  std::vector<double> _x;
  const ConvolutionNodes _nodes;
  std::ptrdiff_t _groups;
  //! the first group not yet taken
  std::atomic<std::ptrdiff_t> _next{0};
  std::atomic<bool> _givenUp{false};
  //! what one thread sums with
  struct Scratch {
    Scratch(const ConvolutionNodes& nodes, double scale, bool boxed) : point(nodes, scale, boxed), group(nodes, scale, boxed) {}
    PointSum point;
    GroupSum group;
  };
  // Every thread's scratch is made with the sums, by the thread that makes them: a thread started
  // to sum ahead makes them on a heap of its own, where the system gave the fresh memory of the
  // sums in about a millisecond, and the run's own heap in some six (si_metal_tphysel).
  std::vector<std::unique_ptr<Scratch>> _scratch;
  //! the scratch handed out so far
  std::atomic<std::size_t> _scratchTaken{0};

 public:
  //! per point: the delta, the sum of the magnitudes of its terms, a bound on its rounding, and
  //! whether the sum reached it
  std::vector<double> delta, magnitude, error;
  std::vector<char> summed;
};

// The re-smeared delta at the table's points, as ABINIT sums it, with a bound on each value's
// rounding: Fermi-Dirac's delta is taken at an argument x - t tsmear / tphysel rounded twice from
// values up to |x| + 10 tsmear / tphysel, so its relative error is at most 2 u of that (its
// logarithmic slope is at most 1) and u for each of the four operations after the exp; the
// smearing's delta lies within 8 u of its magnitude m; the sum of n terms and the eight end
// corrections, whose weights add up to at most 2 times the terms', adds (n + 10) u of twice the
// sum of the terms' magnitudes.
void ReSmearingSums::sum() {
  const double u = 0.5 * std::numeric_limits<double>::epsilon();
  const ConvolutionNodes& nodes = _nodes;
  const double nodeStep = ABINITSmearingTable::convolutionStep;
  const double reachOfArgument = convolutionHalfNodes * nodeStep * _scale;
  // a point's first and last node, as ABINIT bounds its sum
  const auto nodeRange = [&](double x) {
    const int last = static_cast<int>(std::min(std::floor((fermiDiracArgumentReach + x) / _scale / nodeStep),
                                               static_cast<double>(convolutionHalfNodes)));
    const int first = static_cast<int>(std::max(std::ceil((-fermiDiracArgumentReach + x) / _scale / nodeStep),
                                                -static_cast<double>(convolutionHalfNodes)));
    return std::pair<int, int>{first, last};
  };
  // the end corrections, the scaling by the spacing and the bound of the rounding of point i
  const auto finish = [&](std::size_t i, std::size_t from, std::size_t to, const PointSum::Sums& sums,
                          const auto& term) {
    const double x = _x[i];
    double sum = sums.value;
    sum = sum - endWeights[0] * term(from) + endWeights[1] * term(from + 1) - endWeights[2] * term(from + 2) +
          endWeights[3] * term(from + 3);
    sum = sum - endWeights[0] * term(to) + endWeights[1] * term(to - 1) - endWeights[2] * term(to - 2) +
          endWeights[3] * term(to - 3);
    delta[i] = sum * nodeStep;
    magnitude[i] = 2.0 * sums.magnitude * nodeStep;
    const double terms = static_cast<double>(to - from + 1);
    error[i] = magnitude[i] * u * (2.0 * (std::abs(x) + reachOfArgument) + 4.0 + 8.0 + terms + 10.0);
  };
  constexpr std::size_t lanes = GroupSum::lanes;
  //! groups taken at a time: few enough that the threads finish together
  constexpr std::ptrdiff_t groupsAtATime = 2;
  // the scratch, made before any group is taken: the sums of the groups allocate nothing, so
  // a shortage leaves every group to the other threads
  std::unique_ptr<Scratch> own;
  const std::size_t slot = _scratchTaken.fetch_add(1);
  if (slot >= _scratch.size()) own = std::make_unique<Scratch>(nodes, _scale, _occopt == 8);
  PointSum& point = own ? own->point : _scratch[slot]->point;
  GroupSum& group = own ? own->group : _scratch[slot]->group;
  for (;;) {
    if (_givenUp) return;
    const std::ptrdiff_t taken = _next.fetch_add(groupsAtATime);
    if (taken >= _groups) return;
    for (std::ptrdiff_t g = taken; g < std::min(taken + groupsAtATime, _groups); ++g) {
      const std::size_t begin = static_cast<std::size_t>(g) * lanes;
      const std::size_t end = std::min(begin + lanes, _x.size());
      // Points whose sums share their nodes go side by side; any other point goes alone.
      const std::pair<int, int> range = nodeRange(_x[begin]);
      bool together = end - begin == lanes && range.second - range.first >= 3;
      for (std::size_t i = begin + 1; together && i < end; ++i) together = nodeRange(_x[i]) == range;
      if (together) {
        const std::size_t from = static_cast<std::size_t>(range.first + convolutionHalfNodes);
        const std::size_t to = static_cast<std::size_t>(range.second + convolutionHalfNodes);
        GroupSum::Lanes x{};
        std::copy(_x.begin() + static_cast<std::ptrdiff_t>(begin), _x.begin() + static_cast<std::ptrdiff_t>(end),
                  x.begin());
        const std::array<PointSum::Sums, lanes> sums = group.at(x, from, to);
        for (std::size_t j = 0; j < lanes; ++j) {
          finish(begin + j, from, to, sums[j], [&](std::size_t k) { return group.term(j, k); });
        }
        continue;
      }
      for (std::size_t i = begin; i < end; ++i) {
        const auto [first, last] = nodeRange(_x[i]);
        if (last - first < 3) {
          // Only a point whose terms all lie beyond the nodes' reach, where the smearing's delta is
          // below 1e-40, does without them.
          if (first > -convolutionHalfNodes && last < convolutionHalfNodes) summed[i] = 0;
          continue;
        }
        const std::size_t from = static_cast<std::size_t>(first + convolutionHalfNodes);
        const std::size_t to = static_cast<std::size_t>(last + convolutionHalfNodes);
        const double x = _x[i];
        finish(i, from, to, point.at(x, from, to), [&](std::size_t k) {
          const double e = std::exp(x - nodes.t[k] * _scale);
          return e / ((1.0 + e) * (1.0 + e)) * nodes.smearing[k];
        });
      }
    }
  }
}

// A re-smeared table started ahead of the run's asking for it, summed on a thread of its own.
// The reading asks for the table a few milliseconds after its header gives tsmear and tphysel, and
// the thread then sums beside the run's own threads, one fewer of them, so that no more threads
// run than the run was given.
class StartedReSmearing {
 public:
  StartedReSmearing(int occopt, double tsmear, double tphysel)
      : _occopt(occopt), _tsmear(tsmear), _tphysel(tphysel), _users(omp_get_max_threads()),
        _thread([this] { _run(); }) {}
  ~StartedReSmearing() {
    {
      const std::lock_guard<std::mutex> lock(_guard);
      _unwanted = true;
      if (_sums) _sums->giveUp();
    }
    if (_thread.joinable()) _thread.join();
  }
  bool sums(int occopt, double tsmear, double tphysel) const {
    return occopt == _occopt && tsmear == _tsmear && tphysel == _tphysel;
  }
  //! the sums, once the thread has set them up (null where it could not)
  std::shared_ptr<ReSmearingSums> setUp() {
    std::unique_lock<std::mutex> lock(_guard);
    _ready.wait(lock, [this] { return _setUp; });
    return _sums;
  }
  //! waits until the thread has summed its last group
  void finish() {
    if (_thread.joinable()) _thread.join();
  }

 private:
  int _occopt;
  double _tsmear, _tphysel;
  //! the threads that will sum: this one and the run's but one
  int _users;
  std::mutex _guard;
  std::condition_variable _ready;
  bool _setUp = false, _unwanted = false;
  std::shared_ptr<ReSmearingSums> _sums;
  std::thread _thread;

  void _run() {
    std::shared_ptr<ReSmearingSums> sums;
    try {
      sums = std::make_shared<ReSmearingSums>(_occopt, _tsmear / _tphysel, _users);
    } catch (...) {
      // the run's own threads then sum it all, and meet any shortage there
    }
    {
      const std::lock_guard<std::mutex> lock(_guard);
      _sums = sums;
      _setUp = true;
      if (_unwanted && _sums) _sums->giveUp();
    }
    _ready.notify_all();
    if (!sums) return;
    try {
      sums->sum();
    } catch (...) {
      // Only its scratch, made before it takes a group, can fail: the groups are left to the
      // run's own threads.
    }
  }
};

//! the table started ahead, if any; guarded by startedGuard
std::unique_ptr<StartedReSmearing> started;
std::mutex startedGuard;
}  // namespace

void ABINITSmearingTable::startReSmearing(int occopt, double tsmear, double tphysel) {
  if (occopt < 4 || occopt > 8 || !(tsmear > 0.0) || !(tphysel > 0.0) || !std::isfinite(tsmear / tphysel)) return;
  // A run of one thread sums on that one alone.
  if (omp_get_max_threads() < 2 || omp_in_parallel()) return;
  // (in the order reSmearing takes them)
  const std::lock_guard<std::mutex> keptLock(keptGuard);
  if (keptReSmearing(occopt, tsmear, tphysel)) return;
  const std::lock_guard<std::mutex> lock(startedGuard);
  if (started) return;
  try {
    started = std::make_unique<StartedReSmearing>(occopt, tsmear, tphysel);
  } catch (const std::system_error&) {
    // no thread to be had: the table is built when it is asked for
  }
}

bool ABINITSmearingTable::reSmearingStarted(int occopt, double tsmear, double tphysel) {
  const std::lock_guard<std::mutex> lock(startedGuard);
  return started && started->sums(occopt, tsmear, tphysel);
}

void ABINITSmearingTable::_convolve(int occopt, double tsmear, double tphysel, std::vector<double>& delta,
                                    std::vector<double>& magnitude, std::vector<double>& error) {
  std::unique_ptr<StartedReSmearing> ahead;
  {
    const std::lock_guard<std::mutex> lock(startedGuard);
    ahead = std::move(started);
  }
  std::shared_ptr<ReSmearingSums> sums = ahead && ahead->sums(occopt, tsmear, tphysel) ? ahead->setUp() : nullptr;
  // A table started for other values is not wanted: its thread gives up (on destruction).
  if (!sums) ahead.reset();
  const int threads = omp_get_max_threads();
  // (each thread then makes its own scratch, side by side)
  if (!sums) sums = std::make_shared<ReSmearingSums>(occopt, _scale, 0);
#pragma omp parallel num_threads(ahead ? std::max(1, threads - 1) : threads)
  sums->sum();
  if (ahead) ahead->finish();
  // every thread that summed is done with them
  delta = std::move(sums->delta);
  magnitude = std::move(sums->magnitude);
  error = std::move(sums->error);
  _sumsEveryPoint = std::all_of(sums->summed.begin(), sums->summed.end(), [](char s) { return s != 0; });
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
  _x = tablePoints(limit);

  // (the re-smeared sums are moved in: memory the system has made pages for already)
  std::vector<double> error;
  if (reSmeared) {
    _convolve(occopt, tsmear, tphysel, _delta, _deltaMagnitude, error);
  } else {
    _delta.assign(pointCount, 0.0);
    _deltaMagnitude.assign(pointCount, 0.0);
    error.assign(pointCount, 0.0);
    for (int i = halfPoints; i < pointCount; ++i) {
      const std::pair<Delta, Delta> d = deltaAt(occopt, _x[static_cast<std::size_t>(i)]);
      const std::size_t mirrored = static_cast<std::size_t>(2 * halfPoints - i);
      _delta[static_cast<std::size_t>(i)] = d.first.value;
      _deltaMagnitude[static_cast<std::size_t>(i)] = d.first.magnitude;
      _delta[mirrored] = d.second.value;
      _deltaMagnitude[mirrored] = d.second.magnitude;
    }
    for (int i = 0; i < pointCount; ++i) error[static_cast<std::size_t>(i)] = 8.0 * u * _deltaMagnitude[static_cast<std::size_t>(i)];
  }
  const std::vector<double>& delta = _delta;
  const std::vector<double>& magnitude = _deltaMagnitude;

  _occupation.assign(pointCount, 0.0);
  double sum = 0.0, stepErrors = 0.0, stepMagnitudes = 0.0;
  for (std::size_t k = 0; k + 4 < static_cast<std::size_t>(pointCount); ++k) {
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
