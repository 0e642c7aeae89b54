#include "math/factorial.h"

#include <boost/math/special_functions/factorials.hpp>
#include <string>

#include "utils/errors.h"

int factorial(int base) {
  if (base < 0 || base > largestIntFactorialArgument)
    throwWithErrorLine("factorial of " + std::to_string(base) + " requested; only 0 ... " +
                       std::to_string(largestIntFactorialArgument) + " fit a 32-bit integer");
  // Boost's table holds these values exactly as doubles.
  return static_cast<int>(boost::math::unchecked_factorial<double>(static_cast<unsigned>(base)));
}

namespace {
// Boost rebuilds its constexpr table on every call in this configuration,
// so the values are copied once into a plain array.
struct DoubleFactorialTable {
  static constexpr int size = 171;
  double values[size];
  DoubleFactorialTable() {
    for (int n = 0; n < size; ++n) values[n] = boost::math::factorial<double>(static_cast<unsigned>(n));
  }
};
}  // namespace

double factorialAsDouble(int n) {
  static const DoubleFactorialTable table;
  if (n < 0 || n >= DoubleFactorialTable::size)
    throwWithErrorLine("factorial of " + std::to_string(n) + " requested; only 0 ... 170 fit a double");
  return table.values[n];
}
