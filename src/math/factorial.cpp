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
