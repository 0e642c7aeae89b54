// The interval list keeps the largest error first, so that the driver always
// splits the interval that matters most.

#include "math/quadrature/interval_list.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The error e goes into both error fields, so the raw error and the sort key m_scaled_error agree.
// r is the estimate that sumOfEstimates adds up.
interval withError(double a, double b, double e, double r = 0.0) { return interval{a, b, r, e, e, {}}; }

// Reads the sort keys in slot order, so a whole ordering can be checked in one assertion.
std::vector<double> keys(const interval_list& list) {
  std::vector<double> k;
  for (std::size_t i = 0; i < list.size(); ++i) k.push_back(list[i].m_scaled_error);
  return k;
}

TEST(IntervalList, AllSlotsExistFromTheStartAndNoneIsHeld) {
  // Capacity is fixed at construction, while size counts only the intervals held.
  interval_list list(100);
  EXPECT_EQ(list.capacity(), 100u);
  EXPECT_EQ(list.size(), 0u);
  list.start(withError(-1.0, 2.0, 0.5, 7.0));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].a, -1.0);
  EXPECT_EQ(list[0].b, 2.0);
  EXPECT_EQ(list.sumOfEstimates(), 7.0);
}

TEST(IntervalList, HalvesAreInsertedInPlaceOfTheirErrors) {
  struct Case {
    const char* what;
    double leftError, rightError;
    std::vector<double> expected;
  };
  // The list before the split holds errors {10 (split), 8, 6, 4, 2}.
  const std::vector<Case> cases = {
      {"both halves stay largest", 9.0, 8.5, {9.0, 8.5, 8.0, 6.0, 4.0, 2.0}},
      {"left in the middle, right at the end", 5.0, 1.0, {8.0, 6.0, 5.0, 4.0, 2.0, 1.0}},
      {"right larger than everything", 3.0, 9.0, {9.0, 8.0, 6.0, 4.0, 3.0, 2.0}},
      {"left below all held intervals", 1.0, 7.0, {8.0, 7.0, 6.0, 4.0, 2.0, 1.0}},
      {"right in front of the left half", 5.0, 5.5, {8.0, 6.0, 5.5, 5.0, 4.0, 2.0}},
      {"equal keys put the newcomer first", 6.0, 4.0, {8.0, 6.0, 6.0, 4.0, 4.0, 2.0}},
  };
  // Each case rebuilds the same list: every split gives the left half error 10 again, pushing
  // right halves of 2, 4, 6 and 8, so the first slot always holds 10.
  for (const Case& c : cases) {
    interval_list list(100);
    list.start(withError(0.0, 1.0, 10.0));
    list.replaceFirstByHalves(withError(0.0, 0.5, 10.0), withError(0.5, 1.0, 2.0));
    list.replaceFirstByHalves(withError(0.0, 0.25, 10.0), withError(0.25, 0.5, 4.0));
    list.replaceFirstByHalves(withError(0.0, 0.125, 10.0), withError(0.125, 0.25, 6.0));
    list.replaceFirstByHalves(withError(0.0, 0.0625, 10.0), withError(0.0625, 0.125, 8.0));
    ASSERT_EQ(keys(list), (std::vector<double>{10.0, 8.0, 6.0, 4.0, 2.0}));
    // This split removes the 10 and inserts both halves, so size goes from 5 to 6.
    list.replaceFirstByHalves(withError(0.0, 0.03125, c.leftError), withError(0.03125, 0.0625, c.rightError));
    EXPECT_EQ(keys(list), c.expected) << c.what;
  }
}

// Trace: 4 splits into 3 and 1, giving {3, 1}. Splitting the 3 yields a left half of 1.0, which
// ties with [0.5, 1], and the left half must take the first slot.
TEST(IntervalList, LeftHalfWithTheSameErrorAsTheSecondStaysFirst) {
  interval_list list(10);
  list.start(withError(0.0, 1.0, 4.0));
  list.replaceFirstByHalves(withError(0.0, 0.5, 3.0), withError(0.5, 1.0, 1.0));
  list.replaceFirstByHalves(withError(0.0, 0.25, 1.0), withError(0.25, 0.5, 0.5));
  ASSERT_EQ(keys(list), (std::vector<double>{1.0, 1.0, 0.5}));
  EXPECT_EQ(list[0].b, 0.25);  // the left half, not the older [0.5, 1]
  EXPECT_EQ(list[1].a, 0.5);
}

TEST(IntervalList, FirstSplitKeepsTheLeftHalfFirstAndTheNextSplitRestoresTheOrder) {
  // With only the whole interval held, the right half is compared with
  // itself and the left half keeps the first slot whatever its error; the
  // order is repaired by the next split.
  interval_list list(10);
  list.start(withError(0.0, 1.0, 4.0));
  list.replaceFirstByHalves(withError(0.0, 0.5, 1.0), withError(0.5, 1.0, 3.0));
  EXPECT_EQ(keys(list), (std::vector<double>{1.0, 3.0}));
  // This split takes out the misplaced 1.0 from the first slot, so the remaining 3.0 and the new
  // halves come out sorted.
  list.replaceFirstByHalves(withError(0.0, 0.25, 0.25), withError(0.25, 0.5, 0.5));
  EXPECT_EQ(keys(list), (std::vector<double>{3.0, 0.5, 0.25}));
}

TEST(IntervalList, RandomSplitsKeepTheErrorsInNonIncreasingOrder) {
  // Fixed seed, so any failure reproduces. Shares up to 1.5 let a half carry more error than its
  // parent.
  std::mt19937 random(20240613);
  std::uniform_real_distribution<double> share(0.0, 1.5);
  for (int trial = 0; trial < 200; ++trial) {
    interval_list list(100);
    list.start(withError(0.0, 1.0, 1.0));
    // Whole-interval start: order is guaranteed from the second split on.
    while (list.size() < list.capacity()) {
      const interval first = list[0];
      const double m = 0.5 * (first.a + first.b);
      // Rounded keys make ties frequent; halves may also exceed their parent.
      const double e1 = std::round(share(random) * 8.0) / 8.0 * first.e;
      const double e2 = std::round(share(random) * 8.0) / 8.0 * first.e;
      const std::size_t before = list.size();
      list.replaceFirstByHalves(withError(first.a, m, e1, 1.0), withError(m, first.b, e2, 1.0));
      // Each split replaces one interval with two, so the list grows by exactly one.
      ASSERT_EQ(list.size(), before + 1);
      // The check is skipped right after the first split, whose order is only guaranteed after the
      // next one.
      if (before < 2) continue;
      for (std::size_t i = 1; i < list.size(); ++i)
        ASSERT_GE(list[i - 1].m_scaled_error, list[i].m_scaled_error) << "trial " << trial << " size " << list.size();
    }
    // By now the start interval, with estimate 0, has been replaced, and all 100 slots hold halves
    // with estimate 1. The total is exactly 100 only if a replaced interval's estimate leaves the
    // sum.
    EXPECT_EQ(list.sumOfEstimates(), 100.0);
  }
}

TEST(IntervalList, SplitsKeepEveryPieceOfTheIntervalExactlyOnce) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> error(0.0, 1.0);
  interval_list list(100);
  list.start(withError(-2.0, 3.0, 1.0));
  while (list.size() < list.capacity()) {
    const interval first = list[0];
    const double m = 0.5 * (first.a + first.b);
    list.replaceFirstByHalves(withError(first.a, m, error(random)), withError(m, first.b, error(random)));
  }
  double length = 0.0;
  for (std::size_t i = 0; i < list.size(); ++i) length += list[i].b - list[i].a;
  // The lengths must add up to 3 - (-2) = 5. A gap or overlap would show as a different total,
  // within the four-ulp slack of EXPECT_DOUBLE_EQ.
  EXPECT_DOUBLE_EQ(length, 5.0);
}

}  // namespace
