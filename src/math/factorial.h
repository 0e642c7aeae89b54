#pragma once
// Integer factorials for counting arrangements (multi-centre bonds).

//! largest argument whose factorial fits a 32-bit signed int (12! = 479001600)
constexpr int largestIntFactorialArgument = 12;

//! base! as an int, exact for 0 <= base <= 12; outside that range an
//! "ERROR: " line and a runtime error, since the value does not fit an int
int factorial(int base);

//! n! as a double for 0 <= n <= 170, from a table filled once; the analytic
//! Slater-type integrals call this in their innermost loops
double factorialAsDouble(int n);
