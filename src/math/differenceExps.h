#pragma once
// exp(x - p_k) for one x and many fixed p_k, each the very double std::exp gives for the double
// x - p_k, at a fraction of its cost: exp(x) and every exp(-p_k) are taken once to some 90 bits,
// and each term is their product corrected for the rounding of x - p_k. That product decides the
// double unless the exact value lies within 3/256 of a unit in the last place of a point halfway
// between two doubles (about one term in forty-three), or the result is a power of two; such a term
// is left to std::exp itself. The C library's exp (from glibc 2.28 on) is within 0.51083 units in
// the last place, so wherever the product decides, the exact value is nearer to its double than
// any error of the library can carry it: both give that double. Built with another C library,
// every term is left to std::exp.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#if defined(__AVX512F__)
#include <immintrin.h>
#endif

//! exp(a) = 2^power (hi + lo), hi + lo within [2^-1/2, 2^1/2] and within 2^-90 of it relatively;
//! all three NaN where |a| > 2^40
struct SplitExp {
  double power, hi, lo;
};

//! exp(a), split as above
SplitExp splitExp(double a);
//! out[i] = splitExp(a[i]) for i < count, bit for bit, several side by side in vector lanes
void splitExps(const double* a, SplitExp* out, std::size_t count);

class DifferenceExps {
 public:
  //! the p_k, any finite doubles; without split, every exp is left to std::exp (where too few
  //! terms per x repay the splits of the p_k)
  explicit DifferenceExps(const std::vector<double>& subtrahends, bool split = true);

  //! out[k] = std::exp(x - p_k) (the difference rounded to a double) for k in [begin, end),
  //! bit for bit; expX is splitExp(x), or all NaN to leave every term to std::exp. Gives how
  //! many of them it left to std::exp.
  std::size_t evaluate(double x, const SplitExp& expX, std::size_t begin, std::size_t end, double* out) const;
  //! points evaluated side by side, one per vector lane
  static constexpr std::size_t lanes = 8;
  //! out[(k - begin) lanes + j] = std::exp(x[j] - p_k) for k in [begin, end) and j < lanes, bit
  //! for bit as evaluate gives them, each node's p_k and split read once for all the lanes; expX[j] is
  //! splitExp(x[j]), or all NaN to leave every term of that lane to std::exp. terms(k, j, e) is
  //! called with each of them as it is found, in the same vector loop where it can be: a term
  //! left to std::exp is first passed as -1, and then all the lanes of its node are passed again,
  //! with their values. Gives how many terms it left to std::exp.
  template <class Terms>
  std::size_t evaluateLanes(const double* x, const SplitExp* expX, std::size_t begin, std::size_t end, double* out,
                            Terms&& terms) const;

  //! a term is decided where its product lies within this many units in the last place of its
  //! double: 3/256 of a unit short of halfway, far more than the product's 2^-87 relative error,
  //! and more than the library's 0.0109 beyond half a unit
  static constexpr double decidingFraction = 125.0 / 256.0;
  //! the largest |x - p| decided: the result, 2^n times a value near 1, stays a normal double
  static constexpr double largestDecidedArgument = 700.0;
  //! the p_k
  const std::vector<double>& subtrahends() const { return _p; }

 private:
  std::vector<double> _p;
  //! splitExp(-p_k), a member to an array
  std::vector<double> _power, _hi, _lo;
  //! the power of 2 of each split in a double's exponent bits (two's complement, to add to a
  //! biased exponent)
  std::vector<std::uint64_t> _powerBits;
  //! the largest |p_k|
  double _largestSubtrahend = 0.0;
};

namespace differenceExpsBits {
inline double bitsAsDouble(std::uint64_t bits) {
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
inline std::uint64_t doubleAsBits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
//! a b + c, fused where the processor fuses it (a call where it does not, which would cost
//! more than the rounding it saves: either rounds within the bounds of the products below)
inline double multiplyAdd(double a, double b, double c) {
#if defined(__FMA__)
  return std::fma(a, b, c);
#else
  return a * b + c;
#endif
}
//! exp(x - p) from the splits of exp(x) (xHi (1 + xRatio), xRatio = xLo / xHi rounded) and of
//! exp(-p) (pHi + pLo), times scale (the power of two of both splits), where their product
//! corrected for the rounding of x - p decides the library's double (see DifferenceExps::evaluate);
//! -1 where it does not. Where the caller knows |x - p| <= largestDecidedArgument (withinReach),
//! that test is left out; where it knows |x| >= |p| (xLeads), the rounding of x - p takes the
//! shorter of the exact sums.
template <bool withinReach = false, bool xLeads = false>
inline double decidedDifferenceExp(double x, double p, double xHi, double xRatio, double pHi, double pLo,
                                   double scale) {
  const double y = x - p;
  const double v = y - x;
  // w = y - (x - p) exactly: |x| >= |p| leaves x - (y - v) = 0
  const double w = xLeads ? p + v : (p + v) - (x - (y - v));
  // xHi pHi (1 + xRatio + pLo / pHi + w) (see evaluate): the product xHi pHi rounded and its
  // error, the rest in one double
  const double productHi = xHi * pHi;
  const double productLo = multiplyAdd(xHi, multiplyAdd(pHi, xRatio + w, pLo), std::fma(xHi, pHi, -productHi));
  const double mHi = productHi + productLo;
  const double mLo = productLo - (mHi - productHi);
  const double unit = bitsAsDouble(doubleAsBits(mHi) & 0x7ff0000000000000ULL);
  constexpr double unitFraction = DifferenceExps::decidingFraction * 0x1p-52;
  // (mHi, positive, is a power of two where it equals its unit)
  const bool decided = mHi != unit && std::abs(mLo) <= unit * unitFraction &&
                       (withinReach || std::abs(y) <= DifferenceExps::largestDecidedArgument);
  return decided ? mHi * scale : -1.0;
}
}  // namespace differenceExpsBits

// The same terms as evaluate's, lane j of node k taking x[j] where evaluate takes x; the power
// of two of each term is added in the exponent bits of the lane's and of the node's splits, which
// gives the same bits as evaluate's sum of the two powers.
template <class Terms>
std::size_t DifferenceExps::evaluateLanes(const double* x, const SplitExp* expX, std::size_t begin, std::size_t end,
                                          double* out, Terms&& terms) const {
  using differenceExpsBits::bitsAsDouble;
  using differenceExpsBits::decidedDifferenceExp;
  const double* p = _p.data();
  // a lane without its split takes the library's exps, which are the same doubles
  bool split = !_hi.empty();
  for (std::size_t j = 0; j < lanes; ++j) split = split && !std::isnan(expX[j].hi);
  if (!split) {
    for (std::size_t k = begin; k < end; ++k) {
      for (std::size_t j = 0; j < lanes; ++j) {
        const double e = std::exp(x[j] - p[k]);
        out[(k - begin) * lanes + j] = e;
        terms(k, j, e);
      }
    }
    return (end - begin) * lanes;
  }
  alignas(64) double xs[lanes], xHi[lanes], xRatio[lanes];
  alignas(64) std::uint64_t xPowerBits[lanes];
  for (std::size_t j = 0; j < lanes; ++j) {
    xs[j] = x[j];
    xHi[j] = expX[j].hi;
    xRatio[j] = expX[j].lo / expX[j].hi;
    xPowerBits[j] = static_cast<std::uint64_t>(static_cast<std::int64_t>(expX[j].power) + 1023) << 52;
  }
  const double* hi = _hi.data();
  const double* lo = _lo.data();
  const std::uint64_t* powerBits = _powerBits.data();
  // |x - p_k| rounds to at most |x| + |p_k| rounded, rounding being monotone
  double largestX = 0.0, smallestX = std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j < lanes; ++j) {
    largestX = std::max(largestX, std::abs(xs[j]));
    smallestX = std::min(smallestX, std::abs(xs[j]));
  }
  const auto decideNodes = [&](auto withinReach, auto xLeads) {
    for (std::size_t k = begin; k < end; ++k) {
      const double pk = p[k], hiK = hi[k], loK = lo[k];
      const std::uint64_t powerK = powerBits[k];
      double* __restrict__ o = out + (k - begin) * lanes;
#pragma omp simd aligned(xs, xHi, xRatio, xPowerBits : 64)
      for (std::size_t j = 0; j < lanes; ++j) {
        const double e = decidedDifferenceExp<decltype(withinReach)::value, decltype(xLeads)::value>(
            xs[j], pk, xHi[j], xRatio[j], hiK, loK, bitsAsDouble(xPowerBits[j] + powerK));
        o[j] = e;
        terms(k, j, e);
      }
    }
  };
  using Yes = std::true_type;
  using No = std::false_type;
  const bool withinReach = largestX + _largestSubtrahend <= largestDecidedArgument;
  const bool xLeads = smallestX >= _largestSubtrahend;
  if (withinReach && xLeads) {
    decideNodes(Yes{}, Yes{});
  } else if (withinReach) {
    decideNodes(Yes{}, No{});
  } else if (xLeads) {
    decideNodes(No{}, Yes{});
  } else {
    decideNodes(No{}, No{});
  }
  // The few terms left are found from masks of 64 of them at a time and listed without a branch
  // on each mask: the library's exps of the list then run one after the other, and a branch the
  // processor cannot foresee ends each list rather than each mask.
  std::size_t left = 0;
  //! nodes listed at a time
  constexpr std::size_t listedNodes = 64;
  constexpr std::size_t maskTerms = 64;
  alignas(64) std::uint16_t listed[listedNodes * lanes + 32];
  for (std::size_t k = begin; k < end; k += listedNodes) {
    const std::size_t termCount = std::min(end - k, listedNodes) * lanes;
    double* o = out + (k - begin) * lanes;
    std::size_t count = 0;
    for (std::size_t n = 0; n < termCount; n += maskTerms) {
      const std::size_t here = std::min(termCount - n, maskTerms);
      std::uint64_t undecided = 0;
#if defined(__AVX512F__)
      static_assert(lanes % 8 == 0, "whole AVX-512 vectors per node");
      for (std::size_t g = 0; g < here; g += 8) {
        const __mmask8 m = _mm512_cmp_pd_mask(_mm512_loadu_pd(o + n + g), _mm512_setzero_pd(), _CMP_NGT_UQ);
        undecided |= static_cast<std::uint64_t>(m) << g;
      }
#else
      for (std::size_t g = 0; g < here; ++g) undecided |= static_cast<std::uint64_t>(!(o[n + g] > 0.0)) << g;
#endif
#if defined(__AVX512VBMI2__) && defined(__AVX512BW__)
      // the positions of the set bits, 32 at a time, packed to the front of a vector
      const __m512i ascending = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                                 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
      for (std::size_t half = 0; half < maskTerms; half += 32) {
        const auto m = static_cast<__mmask32>(undecided >> half);
        const __m512i positions = _mm512_add_epi16(ascending, _mm512_set1_epi16(static_cast<short>(n + half)));
        _mm512_storeu_si512(listed + count, _mm512_maskz_compress_epi16(m, positions));
        count += static_cast<std::size_t>(__builtin_popcount(m));
      }
#else
      for (; undecided != 0; undecided &= undecided - 1) {
        listed[count++] = static_cast<std::uint16_t>(n + static_cast<std::size_t>(__builtin_ctzll(undecided)));
      }
#endif
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t n = listed[i];
      o[n] = std::exp(xs[n % lanes] - p[k + n / lanes]);
    }
    left += count;
    // the nodes met, whose terms are then passed on anew for all their lanes at once, each once
    for (std::size_t i = 0; i < count;) {
      const std::size_t node = listed[i] / lanes;
      const double* __restrict__ e = o + node * lanes;
#pragma omp simd
      for (std::size_t j = 0; j < lanes; ++j) terms(k + node, j, e[j]);
      while (i < count && listed[i] / lanes == node) ++i;
    }
  }
  return left;
}
