#include "math/quadrature/interval_list.h"

#include <algorithm>
#include <cassert>

namespace {
// Lower bound with the larger key ordered first: the first interval whose key
// is not larger than the given one.
std::size_t firstNotLarger(const std::vector<interval>& slots, std::size_t from, std::size_t to,
                           double key) {
  const auto it = std::lower_bound(slots.begin() + from, slots.begin() + to, key,
                                   [](const interval& x, double k) { return x.m_scaled_error > k; });
  return static_cast<std::size_t>(it - slots.begin());
}
}  // namespace

interval_list::interval_list(std::size_t capacity) : _slots(capacity) {}

void interval_list::start(const interval& whole) {
  assert(!_slots.empty());
  _slots[0] = whole;
  _held = 1;
}

void interval_list::replaceFirstByHalves(const interval& left, const interval& right) {
  assert(_held >= 1 && _held < _slots.size());
  const std::size_t last = _held;
  _slots[0] = left;
  _slots[last] = right;
  _held = last + 1;

  // The interval that follows the left half once it has found its place.
  std::size_t following = 1;
  if (_slots[1].m_scaled_error > left.m_scaled_error) {
    const std::size_t place = firstNotLarger(_slots, 1, last, left.m_scaled_error);
    std::rotate(_slots.begin(), _slots.begin() + 1, _slots.begin() + place);
    if (place != last) following = place;
  }

  const double key = right.m_scaled_error;
  const std::size_t place = key > _slots[following].m_scaled_error
                                ? firstNotLarger(_slots, 0, following, key)
                                : firstNotLarger(_slots, following, last, key);
  std::rotate(_slots.begin() + place, _slots.begin() + last, _slots.begin() + last + 1);
}

double interval_list::sumOfEstimates() const {
  double sum = 0.0;
  for (std::size_t i = 0; i < _held; ++i) sum += _slots[i].r;
  return sum;
}
