#pragma once
// exp(x - p_k) for one x and many fixed p_k, each the very double std::exp gives for the double
// x - p_k, at a fraction of its cost: exp(x) and every exp(-p_k) are taken once to some 90 bits,
// and each term is their product corrected for the rounding of x - p_k. That product decides the
// double unless the exact value lies within 1/64 of a unit in the last place of a point halfway
// between two doubles (about one term in thirty-two), or the result is a power of two; such a term
// is left to std::exp itself. The C library's exp (from glibc 2.28 on) is within 0.511 units in
// the last place, so wherever the product decides, the exact value is nearer to its double than
// any error of the library can carry it: both give that double. Built with another C library,
// every term is left to std::exp.

#include <cstddef>
#include <vector>

//! exp(a) = 2^power (hi + lo), hi + lo within [2^-1/2, 2^1/2] and within 2^-90 of it relatively;
//! all three NaN where |a| > 2^40
struct SplitExp {
  double power, hi, lo;
};

//! exp(a), split as above
SplitExp splitExp(double a);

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
  //! out[k lanes + j] = std::exp(x[j] - p_k) for k in [begin, end) and j < lanes, bit for bit as
  //! evaluate gives them, the p_k read once for all the lanes; expX[j] is splitExp(x[j]), or all
  //! NaN to leave every term of that lane to std::exp. Gives how many terms it left to std::exp.
  std::size_t evaluateLanes(const double* x, const SplitExp* expX, std::size_t begin, std::size_t end,
                            double* out) const;
  //! the p_k
  const std::vector<double>& subtrahends() const { return _p; }

 private:
  std::vector<double> _p;
  //! splitExp(-p_k), a member to an array
  std::vector<double> _power, _hi, _lo;
};
