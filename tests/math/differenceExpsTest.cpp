#include "math/differenceExps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

//! 2^power (hi + lo) - reference, relative to the reference, in long double
long double relativeError(const SplitExp& e, long double reference) {
  const long double value = std::ldexp(static_cast<long double>(e.hi) + static_cast<long double>(e.lo),
                                       static_cast<int>(e.power));
  return std::abs(value - reference) / reference;
}
}  // namespace

TEST(DifferenceExps, SplitExpIsExactWhereExpIsAPowerOfTwoAndHoldsTheProductRule) {
  // exp(0) = 1 exactly; exp(a) exp(-a) = 1 and exp(a) exp(b) = exp(a + b) (a + b exact) to the
  // split's 2^-90, far beyond a double's 2^-53.
  const SplitExp one = splitExp(0.0);
  EXPECT_EQ(one.power, 0.0);
  EXPECT_EQ(one.hi, 1.0);
  EXPECT_EQ(one.lo, 0.0);
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> argument(-600.0, 600.0);
  for (int trial = 0; trial < 2000; ++trial) {
    // multiples of 2^-20 below 2^10: their sum is exact
    const auto onGrid = [](double v) { return std::ldexp(std::round(std::ldexp(v, 20)), -20); };
    const double a = onGrid(argument(random)), b = onGrid(argument(random));
    const double sum = a + b;
    const SplitExp ea = splitExp(a), eb = splitExp(b), ec = splitExp(sum), em = splitExp(-a);
    const long double hiLo = static_cast<long double>(ea.hi) + ea.lo;
    const long double product = hiLo * (static_cast<long double>(eb.hi) + eb.lo);
    const long double direct = static_cast<long double>(ec.hi) + ec.lo;
    // in long double's 2^-64 each: the rule holds to a few of those, the double's unit is 2^-53
    EXPECT_NEAR(static_cast<double>((product / direct) *
                                    std::exp2(static_cast<long double>(ea.power + eb.power - ec.power)) - 1.0L),
                0.0, 0x1p-60)
        << "a " << a << ", b " << b;
    EXPECT_NEAR(static_cast<double>(hiLo * (static_cast<long double>(em.hi) + em.lo) *
                                        std::exp2(static_cast<long double>(ea.power + em.power)) - 1.0L),
                0.0, 0x1p-60)
        << "a " << a;
    EXPECT_LT(static_cast<double>(relativeError(ea, std::exp(static_cast<long double>(a)))), 0x1p-60) << "a " << a;
  }
  const SplitExp far = splitExp(1e13);
  EXPECT_TRUE(std::isnan(far.hi));
}

TEST(DifferenceExps, SplitsSideBySideAreTheSplitsOneByOne) {
  // The splits made in vector lanes must be the very doubles of those made alone, for counts that
  // fill no whole vector and for the arguments split into NaN (beyond 2^40, infinite, NaN).
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> argument(-800.0, 800.0);
  std::vector<double> a(1003);
  for (double& v : a) v = argument(random);
  const std::vector<double> special = {0.0, -0.0, 0x1p40, -0x1p40, 0x1.0000000000001p40, 1e13, -1e300,
                                       INFINITY, -INFINITY, NAN, 1e-300, 0.5 * std::log(2.0), 709.0, -745.0};
  std::copy(special.begin(), special.end(), a.begin() + 3);
  for (std::size_t count : {a.size(), std::size_t{1}, std::size_t{7}, std::size_t{9}, std::size_t{0}}) {
    std::vector<SplitExp> together(count);
    splitExps(a.data(), together.data(), count);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const SplitExp alone = splitExp(a[i]);
      differing += sameDouble(alone.power, together[i].power) && sameDouble(alone.hi, together[i].hi) &&
                           sameDouble(alone.lo, together[i].lo)
                       ? 0
                       : 1;
    }
    EXPECT_EQ(differing, 0u) << count << " arguments";
  }
}

TEST(DifferenceExps, GivesTheLibrarysDoubleForEveryDifference) {
  // Tables of x and p_k as the re-smeared smearing table meets them (a point x beside nodes
  // t_k scale) and far beyond: each result is compared bit for bit with std::exp of the rounded
  // difference, including differences where exp overflows, underflows or is 1.
  struct Case {
    std::string name;
    double xReach, pReach;
    bool withinReach;  //!< every |x - p_k| below 700
  };
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::size_t terms = 0, left = 0;
  for (const Case& c : {Case{"a table's reach", 31.0, 0.7, true}, Case{"wide", 90.0, 100.0, true},
                        Case{"past exp's range", 800.0, 800.0, false},
                        Case{"points past exp's range, nodes near 0", 800.0, 0.5, false}, Case{"far", 1e6, 1e6, false},
                        Case{"beyond the split", 1e14, 1e14, false}, Case{"tiny", 1e-17, 1e-17, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<double> p(4001);
    for (double& value : p) value = unit(random) * c.pReach;
    p[0] = 0.0;
    p[1] = -0.0;
    const DifferenceExps exps(p);
    std::vector<double> out(p.size());
    for (int point = 0; point < 200; ++point) {
      const double x = point == 0 ? 0.0 : unit(random) * c.xReach;
      const std::size_t begin = static_cast<std::size_t>(point % 7), end = p.size() - static_cast<std::size_t>(point % 5);
      const std::size_t leftHere = exps.evaluate(x, splitExp(x), begin, end, out.data());
      if (c.withinReach) {
        left += leftHere;
        terms += end - begin;
      }
      std::size_t differing = 0;
      for (std::size_t k = begin; k < end; ++k) differing += sameDouble(out[k], std::exp(x - p[k])) ? 0 : 1;
      ASSERT_EQ(differing, 0u) << "x " << x;
    }
    // side by side, one point per lane (a lane without its split among them), each term passed on
    // last with the library's double
    const std::size_t lanes = DifferenceExps::lanes;
    std::vector<double> laneOut(p.size() * lanes), passed(p.size() * lanes);
    for (int group = 0; group < 12; ++group) {
      std::vector<double> xs(lanes);
      std::vector<SplitExp> splits(lanes);
      for (std::size_t j = 0; j < lanes; ++j) {
        xs[j] = group == 0 && j == 0 ? 0.0 : unit(random) * c.xReach;
        splits[j] = splitExp(xs[j]);
      }
      if (group == 11) splits[3] = SplitExp{std::nan(""), std::nan(""), std::nan("")};
      const std::size_t begin = static_cast<std::size_t>(group % 7), end = p.size() - static_cast<std::size_t>(group % 5);
      exps.evaluateLanes(xs.data(), splits.data(), begin, end, laneOut.data(),
                         [&](std::size_t k, std::size_t j, double e) { passed[k * lanes + j] = e; });
      std::size_t differing = 0;
      for (std::size_t k = begin; k < end; ++k) {
        for (std::size_t j = 0; j < lanes; ++j) {
          const double expected = std::exp(xs[j] - p[k]);
          differing += sameDouble(laneOut[(k - begin) * lanes + j], expected) && sameDouble(passed[k * lanes + j], expected) ? 0 : 1;
        }
      }
      ASSERT_EQ(differing, 0u) << "group " << group;
    }
    // without the splits of the p_k, every term is the library's own
    const DifferenceExps unsplit(p, false);
    EXPECT_EQ(unsplit.evaluate(0.5, splitExp(0.5), 0, p.size(), out.data()), p.size());
    for (std::size_t k = 0; k < p.size(); ++k) ASSERT_TRUE(sameDouble(out[k], std::exp(0.5 - p[k])));
  }
#if defined(__GLIBC__)
  // With glibc the product decides all but those within 3/256 of a unit of halfway, 3 in 128.
  EXPECT_LT(static_cast<double>(left), 0.035 * static_cast<double>(terms));
#endif
}
