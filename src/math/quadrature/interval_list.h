#pragma once
// The intervals of one adaptive quadrature, largest error first. All slots
// are allocated once, so the refinement itself never allocates.

#include <cstddef>
#include <vector>

#include "math/quadrature/interval.h"

//! fixed-capacity list of intervals kept in non-increasing order of m_scaled_error
class interval_list {
 public:
  //! a list whose capacity slots all exist from the start, none held yet
  explicit interval_list(std::size_t capacity);

  //! holds only the whole interval
  void start(const interval& whole);
  //! replaces the first interval by its two halves and restores the order:
  //! the left half takes the first slot, the right half the next free one,
  //! then each is moved to its place by binary search
  void replaceFirstByHalves(const interval& left, const interval& right);

  //! number of intervals held
  std::size_t size() const { return _held; }
  //! number of slots
  std::size_t capacity() const { return _slots.size(); }
  //! the interval at position i of the order, 0 = largest error
  const interval& operator[](std::size_t i) const { return _slots[i]; }
  //! sum of the integral estimates of all intervals held, in list order
  double sumOfEstimates() const;

 private:
  //! all slots; the first _held are the list in order
  std::vector<interval> _slots;
  //! number of intervals held
  std::size_t _held = 0;
};
