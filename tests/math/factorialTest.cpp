// Integer factorials and the range in which an int can hold them.

#include "math/factorial.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Factorial, SmallFactorialsAreExact) {
  const int table[] = {1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880, 3628800, 39916800, 479001600};
  for (int n = 0; n <= 12; ++n) EXPECT_EQ(factorial(n), table[n]) << n << "!";
  EXPECT_EQ(factorial(9), 9 * 40320);
}

TEST(Factorial, EachFactorialIsTheProductOfItsPredecessorAndItsArgument) {
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(factorial(n), n * factorial(n - 1)) << n;
}

TEST(Factorial, ArgumentsWhoseFactorialDoesNotFitAnIntAreRefused) {
  // 13! = 6227020800 would overflow a 32-bit int; a negative argument has no factorial.
  EXPECT_THROW(factorial(13), std::runtime_error);
  EXPECT_THROW(factorial(-1), std::runtime_error);
}

}  // namespace

TEST(FactorialAsDouble, AgreesWithTheRunningProductAndRefusesOutOfRange) {
  double product = 1.0;
  for (int n = 0; n <= 170; ++n) {
    if (n > 0) product *= n;
    EXPECT_NEAR(factorialAsDouble(n), product, 1e-13 * product) << n;
  }
  EXPECT_THROW(factorialAsDouble(-1), std::runtime_error);
  EXPECT_THROW(factorialAsDouble(171), std::runtime_error);
}
