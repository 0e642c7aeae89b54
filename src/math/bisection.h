#pragma once
// Bisection to the last bit: a monotonic test on the real line narrowed until no double lies
// between the last point that passes it and the first that fails it.

#include <utility>

//! the neighbouring doubles (first, second) between which before turns from true to false,
//! narrowed from [low, high] where before(low) holds and before(high) does not; before is asked
//! only at points strictly between the ends
template <typename Before>
std::pair<double, double> bisectedStep(double low, double high, Before&& before) {
  for (;;) {
    const double middle = 0.5 * (low + high);
    if (!(middle > low && middle < high)) return {low, high};
    if (before(middle)) {
      low = middle;
    } else {
      high = middle;
    }
  }
}
