#include "math/differenceExps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__AVX__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace {
// glibc's exp (2.28 on) errs by less than 0.5 + 1.11/128 + 2e-4 units in the last place, 0.25/128
// more without a fused multiply-add: below 0.51083.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
constexpr bool libraryExpWithinBound = true;
#else
constexpr bool libraryExpWithinBound = false;
#endif

//! ln 2 as the sum of three doubles, each the nearest to what the ones before leave (to 2^-160)
constexpr double ln2First = 0x1.62e42fefa39efp-1;
constexpr double ln2Second = 0x1.abc9e3b39803fp-56;
constexpr double ln2Third = 0x1.7b57a079a1934p-111;
constexpr double invLn2 = 0x1.71547652b82fep0;
//! the largest |argument| split: n ln 2 is then exact in the first two parts' products
constexpr double largestSplitArgument = 0x1p40;
//! the reduced argument is halved this often before its series, the series squared back as often
constexpr int halvings = 5;
//! terms of the series of exp beyond 1: |r| 2^-5 <= 0.011 leaves below 2^-113 after the 12th
constexpr int seriesOrder = 12;

struct DoubleDouble {
  double hi, lo;
};

DoubleDouble twoSum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}
//! for |a| >= |b|
DoubleDouble fastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}
DoubleDouble twoProduct(double a, double b) {
  const double p = a * b;
  return {p, std::fma(a, b, -p)};
}
DoubleDouble add(const DoubleDouble& a, double b) {
  DoubleDouble s = twoSum(a.hi, b);
  return fastTwoSum(s.hi, s.lo + a.lo);
}
DoubleDouble add(const DoubleDouble& a, const DoubleDouble& b) {
  const DoubleDouble s = twoSum(a.hi, b.hi);
  const DoubleDouble t = twoSum(a.lo, b.lo);
  const DoubleDouble u = fastTwoSum(s.hi, s.lo + t.hi);
  return fastTwoSum(u.hi, u.lo + t.lo);
}
DoubleDouble multiply(const DoubleDouble& a, const DoubleDouble& b) {
  const DoubleDouble p = twoProduct(a.hi, b.hi);
  return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

//! 1 / j! for j = 0 .. seriesOrder, each as hi + lo: hi f - 1 is exact for f = j! of at most 33 bits
const std::array<DoubleDouble, seriesOrder + 1>& inverseFactorials() {
  static const std::array<DoubleDouble, seriesOrder + 1> table = [] {
    std::array<DoubleDouble, seriesOrder + 1> values{};
    double factorial = 1.0;
    for (int j = 0; j <= seriesOrder; ++j) {
      if (j > 0) factorial *= j;
      const double hi = 1.0 / factorial;
      values[static_cast<std::size_t>(j)] = {hi, -std::fma(hi, factorial, -1.0) / factorial};
    }
    return values;
  }();
  return table;
}

using differenceExpsBits::bitsAsDouble;
using differenceExpsBits::doubleAsBits;
}  // namespace

// exp(a) = 2^n exp(r), r = a - n ln 2 (|r| <= ln 2 / 2 and a little), exp(r) the 32nd power of the
// series of exp(r / 32). The reduction is exact but for the third part of ln 2 and some 2^-105
// of r; the series errs by 2^-113 and its Horner steps by some 13 times 2^-104; the five squarings
// double the relative error each and add 2^-104: in all below 2^-94.
namespace {
//! splitExp of an argument within largestSplitArgument, in the same operations wherever it is
//! inlined, so that the splits made side by side in vector lanes are those made one by one
inline __attribute__((always_inline)) SplitExp splitExpWithin(double a,
                                                              const std::array<DoubleDouble, seriesOrder + 1>& c) {
  // rounded to the nearest whole number, ties to even, as nearbyint rounds it (|a / ln 2| < 2^51)
  const double n = (a * invLn2 + 0x1.8p52) - 0x1.8p52;
  const DoubleDouble first = twoProduct(n, ln2First);
  const DoubleDouble second = twoProduct(n, ln2Second);
  DoubleDouble r = twoSum(a, -first.hi);
  r = add(r, -first.lo);
  r = add(r, -second.hi);
  r = add(r, -second.lo);
  r = add(r, -(n * ln2Third));
  const double shrink = std::ldexp(1.0, -halvings);
  const DoubleDouble reduced{r.hi * shrink, r.lo * shrink};
  DoubleDouble series = c[seriesOrder];
#pragma GCC unroll 16
  for (int j = seriesOrder - 1; j >= 0; --j) series = add(multiply(series, reduced), c[static_cast<std::size_t>(j)]);
#pragma GCC unroll 8
  for (int s = 0; s < halvings; ++s) series = multiply(series, series);
  return {n, series.hi, series.lo};
}
}  // namespace

SplitExp splitExp(double a) {
  if (!(std::abs(a) <= largestSplitArgument)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan, nan};
  }
  return splitExpWithin(a, inverseFactorials());
}

void splitExps(const double* a, SplitExp* out, std::size_t count) {
  const auto& c = inverseFactorials();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr std::size_t block = 8;
  for (std::size_t start = 0; start < count; start += block) {
    const std::size_t size = std::min(block, count - start);
    alignas(64) double argument[block], power[block], hi[block], lo[block];
    for (std::size_t i = 0; i < block; ++i) {
      argument[i] = i < size && std::abs(a[start + i]) <= largestSplitArgument ? a[start + i] : 0.0;
    }
#pragma omp simd aligned(argument, power, hi, lo : 64)
    for (std::size_t i = 0; i < block; ++i) {
      const SplitExp e = splitExpWithin(argument[i], c);
      power[i] = e.power;
      hi[i] = e.hi;
      lo[i] = e.lo;
    }
    for (std::size_t i = 0; i < size; ++i) {
      out[start + i] = std::abs(a[start + i]) <= largestSplitArgument ? SplitExp{power[i], hi[i], lo[i]}
                                                                      : SplitExp{nan, nan, nan};
    }
  }
}

DifferenceExps::DifferenceExps(const std::vector<double>& subtrahends, bool split) : _p(subtrahends) {
  for (double p : _p) _largestSubtrahend = std::max(_largestSubtrahend, std::abs(p));
  if (!split || !libraryExpWithinBound) return;
  _power.resize(_p.size());
  _hi.resize(_p.size());
  _lo.resize(_p.size());
  _powerBits.resize(_p.size());
  std::vector<double> negated(_p.size());
  for (std::size_t k = 0; k < _p.size(); ++k) negated[k] = -_p[k];
  std::vector<SplitExp> splits(_p.size());
  splitExps(negated.data(), splits.data(), splits.size());
  for (std::size_t k = 0; k < _p.size(); ++k) {
    const SplitExp& e = splits[k];
    _power[k] = e.power;
    _hi[k] = e.hi;
    _lo[k] = e.lo;
    // (a NaN split decides nothing: its bits are never used)
    _powerBits[k] = std::isnan(e.power) ? 0 : static_cast<std::uint64_t>(static_cast<std::int64_t>(e.power)) << 52;
  }
}

// exp(y), y = x - p_k rounded, is exp(x) exp(-p_k) exp(-d), d = (x - p_k) - y exact by the
// two-sum, |d| <= 2^-44 where |y| <= 700; exp(-d) is 1 - d to 2^-88. The product m = hi + lo of
// the two splits' values times 1 - d, taken as x_hi p_hi (1 + x_lo / x_hi + p_lo / p_hi - d) with
// products of two of the small terms (below 2^-96) left out and each rounding below 2^-96 of m,
// errs by less than 2^-87 relatively, and 2^n m with it. Where
// |lo| <= 125/256 of a unit in the last place of hi, and hi is no power of two (whose neighbours
// lie at two spacings), exp(y) lies farther than 131/256 - 2^-35 > 0.5117 units from any double
// but 2^n hi: the library's result, within 0.51083 units, is 2^n hi. The scaling by 2^n is exact: |n| <= 1011.
std::size_t DifferenceExps::evaluate(double x, const SplitExp& expX, std::size_t begin, std::size_t end,
                                     double* out) const {
  const double* p = _p.data();
  if (_hi.empty() || std::isnan(expX.hi)) {
    for (std::size_t k = begin; k < end; ++k) out[k] = std::exp(x - p[k]);
    return end - begin;
  }
  {
    const double* power = _power.data();
    const double* hi = _hi.data();
    const double* lo = _lo.data();
    const double xHi = expX.hi, xRatio = expX.lo / expX.hi, xPower = expX.power;
    for (std::size_t k = begin; k < end; ++k) {
      // 2^n from the low bits of n + 1.5 2^52, which hold n
      const std::uint64_t nBits = doubleAsBits((xPower + power[k]) + 0x1.8p52);
      out[k] = differenceExpsBits::decidedDifferenceExp(x, p[k], xHi, xRatio, hi[k], lo[k], bitsAsDouble((nBits + 1023) << 52));
    }
  }
  // The few terms left are found from a mask of up to 64 of them at a time.
  std::size_t left = 0;
  const auto leaveToLibrary = [&](std::size_t k) {
    out[k] = std::exp(x - p[k]);
    ++left;
  };
  std::size_t k = begin;
#if defined(__AVX__)
  constexpr std::size_t vectorLanes = 4, groupsPerMask = 16;
  while (k + vectorLanes <= end) {
    const std::size_t groups = std::min((end - k) / vectorLanes, groupsPerMask);
    std::uint64_t mask = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      const __m256d values = _mm256_loadu_pd(out + k + vectorLanes * g);
      const int undecided = _mm256_movemask_pd(_mm256_cmp_pd(values, _mm256_setzero_pd(), _CMP_NGT_UQ));
      mask |= static_cast<std::uint64_t>(undecided) << (vectorLanes * g);
    }
    for (; mask != 0; mask &= mask - 1) leaveToLibrary(k + static_cast<std::size_t>(__builtin_ctzll(mask)));
    k += vectorLanes * groups;
  }
#endif
  for (; k < end; ++k) {
    if (!(out[k] > 0.0)) leaveToLibrary(k);
  }
  return left;
}
